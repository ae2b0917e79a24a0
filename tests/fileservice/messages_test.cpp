/*
 * Checks the messages and the client base class that carry notifications, without opening a socket
 * connection for them. Messages are built by factory functions, written to JSON and read back. A
 * client passes events to its bound callbacks and shares its guid with the rest of the process,
 * where file service requests pick it up as a header. That shared guid is why each test ends by
 * clearing it.
 */
#include <gtest/gtest.h>

#include "app/fileservice/fs_client.h"
#include "app/fileservice/ws_shared.h"
#include "foundation/json/xjops.h"
#include "foundation/log/remotelog.h"
#include "fs_fixture.h"

using namespace mirels;
using namespace fstest;

namespace {

class MessagesTest : public FileServiceTest {
 protected:
  // The shared state is ended before the base fixture goes, so a guid set by one test doesn't
  // reach the next one's requests.
  void TearDown() override {
    WsSharedEnd();
    FileServiceTest::TearDown();
  }
};

// Records calls as text so that a test can compare both order and target. OnEvent writes the
// event's number, so ceMsg with "x" gives "3:x", while Other writes a fixed prefix to tell the two
// methods apart.
struct Listener {
  std::vector<std::string> got;
  void OnEvent(twcEventType t, twsMessage*, const std::string& s) { got.push_back(std::to_string(t) + ":" + s); }
  void Other(twcEventType, twsMessage*, const std::string& s) { got.push_back("other:" + s); }
  void OnMessage(twsMessage*) { got.push_back("message"); }
};

TEST_F(MessagesTest, MessageJsonRoundTrip) {
  // The backslashes in the file name must be escaped in the JSON and restored on reading for the
  // comparison below to hold.
  auto m = twsMessage::newFN("C:\\x\\cfg.json", nullptr, "payload");
  m->FReplyGuid = "r-1";
  EXPECT_EQ(m->FKind, "mkfn");
  std::string text = m->GetJson();
  SCOPED_TRACE(text);
  twsMessage back(text);
  EXPECT_EQ(back.FKind, "mkfn");
  EXPECT_EQ(back.Ffn, "C:\\x\\cfg.json");
  EXPECT_EQ(back.FDataString, "payload");
  EXPECT_EQ(back.FReplyGuid, "r-1");
  // A new message gets its MsgGuid from the clock, so reading one from JSON has to take over the
  // stored value for replies to match.
  EXPECT_EQ(back.FMsgGuid, m->FMsgGuid);

  auto t = twsMessage::newText("hello", nullptr);
  EXPECT_EQ(t->FKind, "mktext");
  EXPECT_EQ(t->Ffn, "");
  EXPECT_EQ(t->FDataString, "hello");
  auto k = twsMessage::New("ping");
  EXPECT_EQ(k->FKind, "ping");
  EXPECT_EQ(k->Fdata, nullptr);
}

TEST_F(MessagesTest, MsgGuidIsTheClockAsADecimalNumber) {
  TFormatSettings saved = FormatSettings();
  FormatSettings().DecimalSeparator = ",";
  twsMessage a;
  // The separator is changed only while the message is constructed and is put back before the
  // first assertion, so a failure can't leave the comma in force for other tests.
  FormatSettings() = saved;
  ASSERT_NE(a.FMsgGuid.find(','), std::string::npos) << a.FMsgGuid;
  double days = std::stod(ReplaceStr(a.FMsgGuid, ",", "."));
  // The number counts days, so 1.0 / 86400 allows one second between the two clock readings.
  EXPECT_NEAR(days, Now(), 1.0 / 86400);
}

TEST_F(MessagesTest, EventBusKeepsOneOfEachCallback) {
  twsClientBase c;
  Listener a, b;
  auto ea = twcEvent::Bind(&a, &Listener::OnEvent);
  c.EventWatch(ea);
  // This is a separate Bind result, but it has the same object and method as ea and so isn't added
  // again. A different method or a different object makes a new entry, which gives three.
  c.EventWatch(twcEvent::Bind(&a, &Listener::OnEvent));
  c.EventWatch(twcEvent::Bind(&a, &Listener::Other));
  c.EventWatch(twcEvent::Bind(&b, &Listener::OnEvent));
  EXPECT_EQ(c.EventBus.size(), 3u);
  // Both b and Other occur in the bus, but not together. Removal must match the pair, otherwise it
  // would drop somebody else's callback.
  c.EventRemove(twcEvent::Bind(&b, &Listener::Other));  // never added
  EXPECT_EQ(c.EventBus.size(), 3u);
  c.DoEvent(ceMsg, nullptr, "x");
  EXPECT_EQ(a.got, (std::vector<std::string>{"3:x", "other:x"}));
  EXPECT_EQ(b.got, (std::vector<std::string>{"3:x"}));
  c.EventRemove(ea);
  c.DoEvent(ceGotGuid, nullptr, "y");
  EXPECT_EQ(a.got.back(), "other:y");
  EXPECT_EQ(a.got.size(), 3u);
}

TEST_F(MessagesTest, GuidShortAndTheWsgHeader) {
  struct Case {
    const char* guid;
    const char* shortForm;
  } cases[] = {{"abcdef", "abcd"},
               {"ab", "ab"},
               {"", ""},
               // Characters, as the runtime counts them (a character beyond
               // U+FFFF counts twice), and never half of one.
               {"äöüßx", "äöüß"},
               {"a😀bc", "a😀b"},
               {"abc😀", "abc"}};
  twsClientBase c;
  for (const auto& k : cases) {
    c.setGuid(k.guid);
    // The limit is four UTF-16 units. "a😀b" uses 1 + 2 + 1 = 4 and fits, while "abc😀" would need
    // 5, so the whole character is dropped and "abc" remains.
    EXPECT_EQ(c.guidShort(), k.shortForm);
  }
  c.setGuid("client-7");
  // The file service is created without any reference to c, so the guid in its wsg header can only
  // have come through the shared state.
  auto fsc = txDataService::Create<txFS>(server->fsBase());
  fsc->GetIP();
  EXPECT_EQ(server->seen().back().headers.find("wsg")->second, "client-7");

  struct Auto : twsClientBase {
    int connects = 0;
    void connect() override { ++connects; }
  } a;
  a.setGuid("auto-1");
  a.FAutoConnect = true;
  auto m = twsMessage::New("k");
  // With FAutoConnect set, Send calls connect once and stamps the client's guid on the message,
  // which had been created without one.
  a.Send(m.get());
  EXPECT_EQ(a.connects, 1);
  EXPECT_EQ(m->Fguid, "auto-1");

  WsSharedEnd();
  EXPECT_EQ(WsCurGuid(), "");
}

TEST_F(MessagesTest, MessageAndClientTables) {
  using K = MemberKind;
  using T = TypeKind;
  const K P = K::Property;
  ExpectOwnMembers(twsMessage::staticClassInfo(), {
                                                      {"guid", P, T::UString, "string"},
                                                      {"Kind", P, T::UString, "string"},
                                                      {"data", P, T::Class, "TObject"},
                                                      {"fn", P, T::UString, "string"},
                                                      {"DataString", P, T::UString, "string"},
                                                      {"MsgGuid", P, T::UString, "string"},
                                                      {"ReplyGuid", P, T::UString, "string"},
                                                  });
  ExpectOwnMembers(twsClientBase::staticClassInfo(), {
                                                         {"guid", P, T::UString, "string"},
                                                         {"onMsgIn", P, T::Method, "twsClientMessageEvent"},
                                                         {"AutoConnect", P, T::Enumeration, "Boolean"},
                                                         {"AutoDisConnect", P, T::Enumeration, "Boolean"},
                                                         {"guidShort", P, T::UString, "string"},
                                                     });
}

// The handler shows in a dump with no name, stays out of object-to-JSON, and
// can only be set to none through the table (no handler is known by name).
TEST_F(MessagesTest, ClientHandlerInDumpsAndJson) {
  twsClientBase c;
  Listener l;
  c.setGuid("abcdef");
  c.FonMsgIn = twsClientMessageEvent::Bind(&l, &Listener::OnMessage);
  EXPECT_EQ(RemoteLog::ObjectToJson(&c, Visibility::Published, 5),
            R"J({ "@Class" : "twsClientBase", "guid" : "abcdef", "onMsgIn" : "", "AutoConnect" : "False", )J"
            R"J("AutoDisConnect" : "False", "guidShort" : "abcd" })J");
  // The JSON lists its names alphabetically, whereas the dump above follows the order of the
  // member table.
  EXPECT_EQ(xj(&c, true), R"J({"AutoConnect":false,"AutoDisConnect":false,"guid":"abcdef","guidShort":"abcd"})J");

  const MemberInfo* m = twsClientBase::staticClassInfo()->findProperty("onMsgIn");
  ASSERT_TRUE(m && m->set);
  // Making sure the handler is set first gives the check after the empty Variant its meaning.
  ASSERT_TRUE(c.FonMsgIn);
  m->set(&c, Variant());
  EXPECT_FALSE(c.FonMsgIn);
}

}  // namespace

/*
 * Runs the file service client against a local test server and checks what goes over the wire and
 * what comes back. Tests read the received requests from server->seen(), and server->On replaces
 * the answer for one route before the call is made. The address tests need no traffic: they use a
 * service whose init records the state it finds, which exposes the order of steps inside SetURI.
 * The last tests cover the member tables, which dumps, JSON writing and JSON reading work from.
 */
#include <gtest/gtest.h>

#include "app/fileservice/fs_client.h"
#include "app/fileservice/xdata_connect.h"
#include "foundation/json/xjops.h"
#include "foundation/log/remotelog.h"
#include "fs_fixture.h"

using namespace mirels;
using namespace fstest;

namespace {

class XDataTest : public FileServiceTest {};

// A service that records the order of what its creation runs.
class Recording : public txDataService {
 public:
  // Owned by the test and assigned after construction. While it is null, init records nothing.
  std::vector<std::string>* steps = nullptr;
  void init() override {
    // Captures three copies of the address at the moment init runs: the service's, the
    // connection's and the REST client's. They differ during a change of address, and that
    // difference is what the tests compare.
    if (steps)
      steps->push_back("init uri=" + FURI + " conn=" + FConnection->FURI + " client=" + FConnection->xdclient->Uri);
  }
};

TEST_F(XDataTest, EmptyAddressSendsNothingAndHasNoProxyUntilSet) {
  auto fsc = txDataService::Create<txFS>("");
  EXPECT_EQ(fsc->svc, nullptr);
  EXPECT_EQ(fsc->PathMap(), nullptr);
  EXPECT_TRUE(server->seen().empty());
  // Without an address the call must fail before anything is sent, so the list of requests is
  // checked again afterwards.
  EXPECT_THROW(fsc->GetIP(), std::logic_error);
  EXPECT_TRUE(server->seen().empty());

  fsc->SetURI(server->fsBase());
  ASSERT_NE(fsc->svc, nullptr);
  EXPECT_EQ(fsc->GetIP(), "127.0.0.1");
}

TEST_F(XDataTest, SettingTheAddressRunsInitThenReadyBeforeTheConnectionKeepsIt) {
  std::vector<std::string> steps;
  auto s = std::make_unique<Recording>();
  s->steps = &steps;
  s->FonReady = [&](TObject* sender) { steps.push_back(sender == s.get() ? "ready" : "ready from other"); };
  s->SetURI("http://a/fs2");
  s->SetURI("http://b/fs2");
  EXPECT_EQ(steps, (std::vector<std::string>{"init uri=http://a/fs2 conn= client=http://a/fs2", "ready",
                                             "init uri=http://b/fs2 conn=http://a/fs2 client=http://b/fs2", "ready"}));
  EXPECT_EQ(s->Connection()->URI(), "http://b/fs2");
  EXPECT_TRUE(s->Connection()->UseWS());
}

TEST_F(XDataTest, EveryRequestCarriesCpuAndWsg) {
  platform.device->device = "testbox-7";
  auto fsc = txDataService::Create<txFS>(server->fsBase());
  // The identifier is set outside the client object and read for each request: the client made
  // here sends "guid-42" once it changes, without being rebuilt.
  SetWsCurGuid("");
  fsc->GetIP();
  SetWsCurGuid("guid-42");
  fsc->GetServerDir();
  // Cleared again so that the value does not carry over into later tests.
  SetWsCurGuid("");
  auto seen = server->seen();
  ASSERT_EQ(seen.size(), 2u);
  // The device name was given in small letters, so this also shows that the header is sent in
  // capitals.
  for (auto& r : seen) EXPECT_EQ(r.headers.find("CPU")->second, "TESTBOX-7");
  // An empty "wsg" goes out as an empty header line, which the server may drop.
  if (seen[0].headers.count("wsg")) {
    EXPECT_EQ(seen[0].headers.find("wsg")->second, "");
  }
  EXPECT_EQ(seen[1].headers.find("wsg")->second, "guid-42");

  // With UseWS off the header is left out altogether, which differs from sending it empty.
  fsc->Connection()->SetUseWS(false);
  fsc->GetIP();
  EXPECT_EQ(server->seen().back().headers.count("wsg"), 0u);
}

TEST_F(XDataTest, RoutesAndVerbsFollowTheContract) {
  // The table is pinned by count and by position: 31 entries make 30 the last index. Adding or
  // moving an operation means updating these lines.
  EXPECT_EQ(FSOperationCount(), 31);
  EXPECT_STREQ(FSOperations()[4].name, "GetServerDir");
  EXPECT_STREQ(FSOperations()[4].verb, "GET");
  EXPECT_STREQ(FSOperations()[30].name, "MyIP");
  auto fsc = txDataService::Create<txFS>(server->fsBase());
  EXPECT_EQ(fsc->GetServerDir(), "D:\\data");
  fsc->GetPathMap();
  auto seen = server->seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "GET");
  // The path is the base path of the address, then the service name, then the operation name.
  EXPECT_EQ(seen[0].path, "/fs2/iFS/GetServerDir");
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].path, "/fs2/iFS/GetPathMap");
}

// The log gets a bounded part of each answer; the parse gets all of it.
TEST_F(XDataTest, EveryJsonAnswerIsLoggedBeforeItIsParsedALongOneCutShort) {
  // Three mebibytes is far above the 64 KiB kept in the log, so the log entry is cut while the
  // returned value must have its full length.
  std::string big(3 * 1024 * 1024, 'x');
  server->On("/fs2/iFS/MyIP", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"value\":\"" + big + "\"}", "application/json");
  });
  server->On("/fs2/iFS/GetServerDir", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"value\": not json", "application/json");
  });
  auto fsc = txDataService::Create<txFS>(server->fsBase());
  EXPECT_EQ(fsc->GetIP().size(), big.size());
  // The parse fails, yet a second log entry is expected below. That holds only if the answer is
  // logged before it is parsed.
  EXPECT_ANY_THROW(fsc->GetServerDir());
  auto got = logs.of("TJsonReader");
  ASSERT_EQ(got.size(), 2u);
  const std::string whole = "{\"value\":\"" + big + "\"}";
  // The JSON around the text adds 12 characters, so the entry holds the first 65536 characters
  // followed by "... (3145740 bytes)".
  EXPECT_EQ(got[0].value, whole.substr(0, 64 * 1024) + "... (" + std::to_string(whole.size()) + " bytes)");
  EXPECT_EQ(got[0].level, xNormal);
  EXPECT_EQ(got[1].value, "{\"value\": not json");
}

TEST_F(XDataTest, ErrorStatusRaisesWithThePayloadMessageAndTransportFailuresRaise) {
  server->On("/fs2/iFS/MyIP", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content(R"({"error":{"code":"Boom","message":"disk on fire"}})", "application/json");
  });
  auto fsc = txDataService::Create<txFS>(server->fsBase());
  const std::string address = "127.0.0.1:" + std::to_string(server->port());
  // Caught by hand rather than with EXPECT_THROW because the fields and the full message are
  // compared. The message names the route, MyIP, not the C++ method GetIP.
  try {
    fsc->GetIP();
    FAIL() << "no error";
  } catch (const EXDataClientError& e) {
    EXPECT_EQ(e.StatusCode, 500);
    EXPECT_EQ(e.ErrorCode, "Boom");
    EXPECT_EQ(std::string(e.what()),
              "File server " + address + " answered MyIP with 500 Internal Server Error: disk on fire");
  }
  // The port must be read before the reset, as the server object is gone afterwards.
  int port = server->port();
  server.reset();  // nothing listens there now
  fsc->SetURI("http://127.0.0.1:" + std::to_string(port) + "/fs2");
  try {
    fsc->GetIP();
    FAIL() << "no error";
  } catch (const platform::EHttpError& e) {
    // No answer arrived, so there is no status to report and a different exception type is raised,
    // with the cause in its kind.
    EXPECT_EQ(e.kind(), platform::EHttpError::Kind::Refused);
    EXPECT_EQ(std::string(e.what()), "File server " + address + " refused the connection for MyIP");
  }
}

TEST_F(XDataTest, NonAsciiTextSurvivesBothWays) {
  auto fsc = txDataService::Create<txFS>(server->fsBase());
  // Covers UTF-8 sequences of two, three and four bytes. The musical sign lies outside the basic
  // plane, so a UTF-16 or JSON escape needs a surrogate pair for it.
  const std::string text = "Grüße — 日本 𝄞";
  ASSERT_TRUE(fsc->NewFile("D:\\data\\u.txt", text));
  // Reading the stored file directly checks the upload alone; otherwise two opposite conversion
  // errors could cancel out.
  EXPECT_EQ(ReadFile(server->Local("D:\\data\\u.txt")), text);
  EXPECT_EQ(fsc->DownloadText("D:\\data\\u.txt", false), text);
}

TEST_F(XDataTest, ConnectionAndServiceTables) {
  using K = MemberKind;
  using T = TypeKind;
  // As in Delphi's run-time type information, Boolean counts as an enumeration and an event
  // handler as a method.
  ExpectOwnMembers(txDataConnection::staticClassInfo(), {
                                                            {"xdclient", K::Field, T::Class, "TXDataClient"},
                                                            {"UseWS", K::Property, T::Enumeration, "Boolean"},
                                                            {"onConnected", K::Property, T::Method, "TNotifyEvent"},
                                                            {"onError", K::Property, T::Method, "TNotifyEvent"},
                                                            {"URI", K::Property, T::UString, "string"},
                                                        });
  ExpectOwnMembers(txDataService::staticClassInfo(), {
                                                         {"URI", K::Property, T::UString, "string"},
                                                         {"Connection", K::Property, T::Class, "txDataConnection"},
                                                         {"onReady", K::Property, T::Method, "TNotifyEvent"},
                                                     });
}

// An object dump shows the handlers (with no name to show) and the REST
// client; object-to-JSON leaves the handlers out; an address read from JSON
// goes through SetURI, so the service's init and onReady run.
TEST_F(XDataTest, HandlersAndTheRestClientInDumpsAndJson) {
  std::vector<std::string> steps;
  auto s = std::make_unique<Recording>();
  s->steps = &steps;
  s->FonReady = [&](TObject*) { steps.push_back("ready"); };
  s->SetURI("http://a/fs2");
  // Drops the steps of the first SetURI, so the comparisons below see only what reading JSON sets
  // off.
  steps.clear();

  EXPECT_EQ(
      RemoteLog::ObjectToJson(s.get(), Visibility::Published, 5),
      R"J({ "@Class" : "txDataService", "URI" : "http://a/fs2", "Connection" : { "@Class" : "txDataConnection", )J"
      R"J("xdclient" : { "@Class" : "TXDataClient" }, "UseWS" : "True", "onConnected" : "", "onError" : "", )J"
      R"J("URI" : "http://a/fs2" }, "onReady" : "" })J");

  const std::string j = xj(s.get(), true);
  // Unlike the dump, this form also omits the REST client and the class names, and writes UseWS as
  // a real boolean instead of the text "True".
  EXPECT_EQ(j, R"J({"Connection":{"URI":"http://a/fs2","UseWS":true},"URI":"http://a/fs2"})J");

  ASSERT_TRUE(xjtoObject(R"J({"URI":"http://b/fs2"})J", s.get(), true));
  EXPECT_EQ(steps, (std::vector<std::string>{"init uri=http://b/fs2 conn=http://a/fs2 client=http://b/fs2", "ready"}));
  EXPECT_EQ(s->Connection()->URI(), "http://b/fs2");
  ASSERT_TRUE(xjtoObject(R"J({"URI":"http://c/fs2"})J", s->Connection(), true));
  EXPECT_EQ(s->Connection()->xdclient->Uri, "http://c/fs2");
  EXPECT_EQ(steps, (std::vector<std::string>{"init uri=http://b/fs2 conn=http://a/fs2 client=http://b/fs2", "ready",
                                             "init uri=http://b/fs2 conn=http://b/fs2 client=http://c/fs2", "ready"}));

  // No handler is known by name: setting one through the table leaves none.
  const MemberInfo* ready = txDataService::staticClassInfo()->findProperty("onReady");
  ASSERT_TRUE(ready && ready->set);
  ready->set(s.get(), Variant());
  EXPECT_FALSE(s->FonReady);
  txDataConnection* conn = s->Connection();
  // Both handlers are filled first, so that finding them empty afterwards proves the setters
  // cleared them.
  conn->FonConnected = [](TObject*) {};
  conn->FonError = [](TObject*) {};
  for (const char* name : {"onConnected", "onError"}) {
    const MemberInfo* m = txDataConnection::staticClassInfo()->findProperty(name);
    ASSERT_TRUE(m && m->set) << name;
    m->set(conn, Variant());
  }
  EXPECT_FALSE(conn->FonConnected);
  EXPECT_FALSE(conn->FonError);
}

}  // namespace

// The loggers and the transport against a real ZeroMQ ROUTER as the viewer.
#include <unistd.h>
#ifndef _WIN32
#include <signal.h>
#endif

#include <algorithm>
#include <atomic>
#include <barrier>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/stringlist.h"
#include "foundation/log/logbus.h"
#include "foundation/log/zcompress.h"
#include "logfixture.h"
#include "tests/portable.h"

using namespace mirels;
using namespace mirels::testing;

namespace {

// Sends records through quern() and RemoteLog and checks what a local viewer receives: level,
// service, text, data and routing id. A test starts with InitOnViewer, whose information text then
// waits in the viewer, or with ConnectOnly, which leaves the threshold at Warning, or it connects
// by itself. Until closes a batch with a marker text and returns the records before it, so a
// filtered record shows up as a smaller count. The sent-record hook outlives a logger call, so
// tests that install one take it off before their captured locals go.
class TWireItem : public TObject {
  MIRELS_CLASS(TWireItem)
 public:
  std::string FName = "leaf";
  std::int32_t FSize = 7;
  std::string GetName() const { return FName; }
};

}  // namespace

MIRELS_DEFINE_CLASS(TWireItem, "wire.test", TObject) {
  // The two dump forms differ in what they list: Send with an object gives Name alone, while vo
  // adds FName and the Protected FSize, the latter as the text "7".
  c.field("FName", &TWireItem::FName);
  c.field("FSize", &TWireItem::FSize, Visibility::Protected);
  c.property("Name", &TWireItem::GetName);
}

TEST_F(LogTest, InitAnnouncesConnectedThenSendsTheInformationText) {
  ViewerMsg a = InitOnViewer("test");
  EXPECT_EQ(a.command, 5);
  EXPECT_EQ(a.service, "test");
  EXPECT_EQ(a.rec.Level, 3);
  EXPECT_EQ(a.rec.DataFormat, -1);
  EXPECT_EQ(a.rec.Data, "");
  EXPECT_EQ(a.rec.LogClass, "");
  EXPECT_EQ(a.rec.AppName, "tests_log");
  EXPECT_EQ(a.rec.ProcessId, static_cast<std::uint32_t>(getpid()));
  EXPECT_GT(a.rec.TimeStamp, 46000);
  EXPECT_DOUBLE_EQ(a.rec.ClientID, RemoteLog::GetClientID());
  EXPECT_GT(a.rec.ClientID, a.rec.TimeStamp);  // plus the process id

  auto info = viewer->Next();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->rec.Level, 1);
  EXPECT_EQ(info->rec.DataFormat, 0);
  // rfind with position 0 can match at the start alone, so a result of 0 means that the text
  // begins with "!n=".
  EXPECT_EQ(info->rec.MessageText.rfind("!n=", 0), 0u);
  EXPECT_EQ(info->rec.MessageText, LoggerInfoStr());
  EXPECT_EQ(quern().LogURI(), "tcp://127.0.0.1:" + std::to_string(viewer->port()));
  EXPECT_EQ(quern().server(), "127.0.0.1");
  EXPECT_EQ(quern().service(), "test");
}

TEST_F(LogTest, ThresholdBeforeAndAfterInit) {
  ConnectOnly("svc");
  std::int64_t before = quern().msgcount();
  quern().Send(Variant("normal before"), xNormal);
  quern().Send(Variant("error before"), xError);
  quern().info(Variant("info before"));
  auto got = Until("m1");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rec.MessageText, "error before");
  EXPECT_EQ(got[0].rec.Level, 3);
  EXPECT_EQ(got[0].service, "svc");
  // Filtered records count too: one for each Send, two for info and two for the marker make 6,
  // although just "error before" came through.
  EXPECT_EQ(quern().msgcount() - before, 1 + 1 + 2 + 2);  // the marker counts too

  // Init lowers the threshold: xNormal (1), xWarn (2) and info (0) now arrive in the order sent,
  // where ConnectOnly alone held back levels 1 and 0.
  InitOnViewer("test");
  viewer->Next();  // the information text
  quern().Send(Variant("normal after"), xNormal);
  quern().Send(Variant("warn after"), xWarn);
  quern().info(Variant("info after"));
  got = Until("m2");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].rec.Level, 1);
  EXPECT_EQ(got[1].rec.Level, 2);
  EXPECT_EQ(got[2].rec.Level, 0);
  EXPECT_EQ(got[2].rec.MessageText, "info after");
}

TEST_F(LogTest, ServiceRules) {
  EXPECT_EQ(RemoteLog::Service(), "Default");
  ConnectOnly("first");
  // A service given with a record holds for that record; an empty one falls back to the service of
  // the last Connect, here "first".
  RemoteLog::Send("named", Error, "other", 0, {}, {}, {});
  RemoteLog::Send("unnamed", Error, {}, 0, {}, {}, {});
  auto got = Until("m");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].service, "other");
  EXPECT_EQ(got[1].service, "first");

  // Same address again: no reconnect (same routing id); the service changes.
  std::string id = got[1].id;
  RemoteLog::Connect(viewer->address(), "second");
  auto c = viewer->WaitForText("connected");
  ASSERT_TRUE(c);
  // A ROUTER tells its peers apart by routing id, so an equal id shows that the old connection was
  // kept, even though a fresh "connected" was sent.
  EXPECT_EQ(c->id, id);
  EXPECT_EQ(c->service, "second");

  // A different address: the transport reconnects there.
  Viewer other;
  RemoteLog::Connect(other.address(), "third");
  auto moved = other.WaitForText("connected");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->service, "third");
}

TEST_F(LogTest, PerClassRecordsCarryTheClassName) {
  InitOnViewer();
  viewer->Next();
  TWireItem item;
  item.quern().Send(Variant("from item"), xNormal);
  auto m = viewer->WaitForText("from item");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->rec.LogClass, "TWireItem");
  // Name and value travel as one message text, joined by " = ".
  item.quern().Send("size", Variant(3), xNormal);
  m = viewer->WaitForText("size = 3");
  ASSERT_TRUE(m);
}

TEST_F(LogTest, ListRecords) {
  TStringList list;
  list.Add("one");
  list.Add("two words");
  list.Add("th\"ree");
  ConnectOnly();
  std::int64_t before = quern().msgcount();
  quern().Send("names", &list);  // threshold Warning: counted, not sent
  quern().Send("none", static_cast<const TStringList*>(nullptr));
  // Read before Until, whose marker would add two more. The null list counts like the real one.
  EXPECT_EQ(quern().msgcount() - before, 2);
  EXPECT_TRUE(Until("m1").empty());

  RemoteLog::SetLogLevel(Info);
  quern().Send("names", &list);
  // Even with the threshold at Info a null list yields no record, which is why got holds a single
  // entry.
  quern().Send("none", static_cast<const TStringList*>(nullptr));
  auto got = Until("m2");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rec.MessageText, "names (3)");
  EXPECT_EQ(got[0].rec.Level, 0);
  EXPECT_EQ(got[0].rec.DataFormat, 1);
  // An item with a space or a quote is put in quotes and its inner quotes are doubled: th"ree
  // becomes "th""ree", while one stays bare.
  EXPECT_EQ(got[0].rec.Data, "one,\"two words\",\"th\"\"ree\"");
}

TEST_F(LogTest, ObjectDumpsInflateToTheExpectedJson) {
  TWireItem item;
  ConnectOnly();
  quern().Send(Variant("published"), &item, xError);
  quern().Send(Variant("no object"), nullptr, xError);
  // vo sends at level 0, so the threshold has to come down first. Of the four calls, the two with
  // a null object leave no record, not even at xError.
  RemoteLog::SetLogLevel(Info);
  quern().vo(&item);
  quern().vo(nullptr);
  auto got = Until("m");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].rec.MessageText, "published");
  EXPECT_EQ(got[0].rec.DataFormat, 3);
  EXPECT_EQ(ZDecompress(got[0].rec.Data), R"({ "@Class" : "TWireItem", "Name" : "leaf" })");
  EXPECT_EQ(got[1].rec.MessageText, "TWireItem");
  EXPECT_EQ(got[1].rec.Level, 0);
  EXPECT_EQ(ZDecompress(got[1].rec.Data),
            R"({ "@Class" : "TWireItem", "FName" : "leaf", "FSize" : "7", "Name" : "leaf" })");
}

TEST_F(LogTest, RecordsQueuedWhileNoViewerIsBoundArriveInOrder) {
  int port;
  {
    Viewer probe;  // finds a free port, then lets it go
    port = probe.port();
  }
  // Frees the fixture's viewer, so that nothing listens while the transport starts and the 20
  // records pile up.
  viewer.reset();
  quern().InitNoInfo("127.0.0.1", "test", port);
  for (int i = 0; i < 20; ++i) quern().Send(Variant("queued " + std::to_string(i)), xNormal);
  // Binding the port that the transport is already trying lets its connection succeed. The
  // announcement and the information text must still come ahead of the queued records.
  viewer = std::make_unique<Viewer>(port);
  auto a = viewer->Next();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->rec.MessageText, "connected");
  auto info = viewer->Next();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->rec.MessageText.rfind("!n=", 0), 0u);
  for (int i = 0; i < 20; ++i) {
    auto m = viewer->Next();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->rec.MessageText, "queued " + std::to_string(i));
  }
}

TEST_F(LogTest, ViewerDisconnectLeadsToAReconnectFromANewRoutingId) {
  ViewerMsg a = InitOnViewer();
  viewer->SendFrames(a.id, {std::string(), std::string(1, '\x03')});
  // Waits at most 400 x 5 ms = 2 s for the state to leave Connected. Logging sooner could put
  // "after" on the old connection, and the routing id would then not differ.
  for (int i = 0; i < 400 && RemoteLog::State() == TZMQState::Connected; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  quern().Send(Variant("after"), xNormal);
  auto m = viewer->WaitForText("after", 8000);
  ASSERT_TRUE(m);
  EXPECT_NE(m->id, a.id);
  EXPECT_EQ(RemoteLog::State(), TZMQState::Connected);
}

TEST_F(LogTest, DisconnectForgetsTheTransportAndTheNextRecordMakesANewOne) {
  ViewerMsg a = InitOnViewer();
  double first = RemoteLog::GetClientID();
  EXPECT_NE(first, 0);
  quern().disConnect();
  EXPECT_EQ(RemoteLog::GetClientID(), 0);
  EXPECT_FALSE(quern().Connected());
  EXPECT_FALSE(quern().Enabled());
  // disConnect also switches the logger off, so it has to be enabled again before a record can
  // bring up a new transport.
  quern().setenabled(true);
  quern().error(Variant("again"), xError);
  auto m = viewer->WaitForText("again");
  ASSERT_TRUE(m);
  EXPECT_NE(m->id, a.id);
  EXPECT_NE(RemoteLog::GetClientID(), 0);
  EXPECT_DOUBLE_EQ(m->rec.ClientID, RemoteLog::GetClientID());
}

TEST_F(LogTest, TransportIsMadeOnceWhenThreadsLogFirstTogether) {
  constexpr int kThreads = 8;
  // The barrier releases the eight threads together, so that their first Connect calls overlap and
  // compete to make the transport.
  std::barrier sync(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&] {
      sync.arrive_and_wait();
      RemoteLog::Connect(viewer->address(), "svc");
    });
  for (auto& t : threads) t.join();
  std::vector<double> ids;
  std::vector<std::string> routes;
  for (int i = 0; i < kThreads; ++i) {
    auto m = viewer->WaitForText("connected");
    ASSERT_TRUE(m);
    ids.push_back(m->rec.ClientID);
    routes.push_back(m->id);
  }
  // Each Connect announces itself, hence eight messages. One shared client id means one transport,
  // and one shared routing id means one socket.
  EXPECT_EQ(std::count(ids.begin(), ids.end(), ids[0]), kThreads);
  EXPECT_EQ(std::count(routes.begin(), routes.end(), routes[0]), kThreads);
}

TEST_F(LogTest, FailingSentRecordHandlerDoesNotRecurse) {
  ConnectOnly();
  std::atomic<int> calls{0};
  quern().setOnLogSent(
      [&](const std::string&, const std::string&, const std::string&, std::int32_t, const std::string&) {
        ++calls;
        throw std::runtime_error("boom");
      });
  quern().error(Variant("x"), xError);
  auto got = Until("m");
  // The handler refers to the local calls, so it is removed before an assertion can leave the
  // test.
  RemoteLog::SetOnSend(nullptr);
  // The second entry is the report about the handler's exception. It goes out as a record of its
  // own but does not call the handler again.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].rec.MessageText, "x");
  EXPECT_EQ(got[1].rec.MessageText, "gsent = boom");
  EXPECT_EQ(got[1].rec.LogClass, "tLogTest");
  EXPECT_EQ(calls.load(), 2);  // "x" and the marker; never the report itself
}

TEST_F(LogTest, SentRecordHookGetsLevelTexts) {
  ConnectOnly();
  std::vector<std::pair<std::string, std::string>> seen;
  std::mutex m;
  quern().SetOnLogSentSimples([&](const std::string& msg, const std::string& level) {
    std::lock_guard<std::mutex> lock(m);
    seen.emplace_back(msg, level);
  });
  RemoteLog::SetLogLevel(Info);
  quern().Send(Variant("a"), xinfo);
  quern().Send(Variant("b"), xNormal);
  quern().Send(Variant("c"), xWarn);
  Until("m");
  RemoteLog::SetOnSend(nullptr);
  std::lock_guard<std::mutex> lock(m);
  // The marker may have reached the hook as well, so there can be more than three entries.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0], (std::pair<std::string, std::string>{"a", "Info"}));
  // A normal record has an empty level text; just the other levels tested here have a word.
  EXPECT_EQ(seen[1], (std::pair<std::string, std::string>{"b", ""}));
  EXPECT_EQ(seen[2], (std::pair<std::string, std::string>{"c", "Warning"}));
}

TEST_F(LogTest, LogColoursAndDoesNotCount) {
  ConnectOnly();
  std::int64_t before = quern().msgcount();
  // The colour name picks the level, and its case matters: "red" gives 3, "blue" 2 and "Red" 0.
  quern().Log("red one", Variant(1), "red");
  quern().Log("blue one", Variant(2), "blue");
  quern().Log("Red one", Variant(3), "Red");  // Info: stays back at Warning
  auto got = Until("m");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].rec.MessageText, "red one = 1");
  EXPECT_EQ(got[0].rec.Level, 3);
  EXPECT_EQ(got[1].rec.Level, 2);
  EXPECT_EQ(quern().msgcount() - before, 2);  // only the marker
  RemoteLog::SetLogLevel(Info);
  quern().Log("Red one", Variant(3), "Red");
  got = Until("m2");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rec.Level, 0);
}

TEST_F(LogTest, FrontSendForms) {
  ConnectOnly();
  RemoteLog::SetLogLevel(Info);
  RemoteLog::SendBool("flag", true, Info);
  // The decimal separator is a shared setting, so it is put back after the two calls that must
  // ignore it.
  FormatSettings().DecimalSeparator = ",";  // the user's settings do not matter here
  RemoteLog::SendFloat("pi", 3.5, Info);
  // 2.25 is exact in binary, so one decimal is a true tie. The expected 2.3 rounds it away from
  // zero, where glibc's printf would give 2.2.
  RemoteLog::SendFmt("%d items at %.1f", {3, 2.25}, Info);
  FormatSettings().DecimalSeparator = ".";
  RemoteLog::Send("n", 12, Info);
  RemoteLog::SendBytes("raw", "\x01\x02", 2, Info);
  RemoteLog::SendBytes("none", static_cast<const void*>(nullptr), 4, Info);
  RemoteLog::Send("below", 1, Info - 0);
  RemoteLog::SetLogLevel(Warning);
  RemoteLog::Send("filtered", 1, Info);
  RemoteLog::EnterMethod("Go");
  auto got = Until("m");
  // Nine calls give seven records: "none" has a null pointer and is dropped despite its size of 4,
  // and "filtered" is below Warning. EnterMethod passes because its level is 4.
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[0].rec.MessageText, "flag = True");
  EXPECT_EQ(got[1].rec.MessageText, "pi = 3.5");
  EXPECT_EQ(got[2].rec.MessageText, "3 items at 2.3");
  EXPECT_EQ(got[3].rec.MessageText, "n = 12");
  EXPECT_EQ(got[4].rec.DataFormat, 2);
  EXPECT_EQ(got[4].rec.Data, "\x01\x02");
  EXPECT_EQ(got[5].rec.MessageText, "below = 1");
  EXPECT_EQ(got[6].rec.MessageText, "Go");
  EXPECT_EQ(got[6].rec.Level, 4);
}

TEST_F(LogTest, RejectedAddressLeavesTheTransportIdleUntilAnotherIsApplied) {
  auto t0 = std::chrono::steady_clock::now();
  RemoteLog::Connect("no-such-transport://x", "svc");
  // Connect has to return within 4 s although the address can never lead to a connection.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));
  EXPECT_EQ(RemoteLog::State(), TZMQState::Idle);
  SetQuernDebugMode(true);
  // Logged while the transport is idle, so the record has to be kept until a usable address comes.
  // Debug mode also puts its text into QuernLog.
  quern().error(Variant("waiting"), xError);
  SetQuernDebugMode(false);
  EXPECT_EQ(QuernLog().back(), "waiting");
  RemoteLog::Connect(viewer->address(), "svc");
  std::vector<std::string> texts;
  for (int i = 0; i < 3; ++i) {
    auto m = viewer->Next();
    ASSERT_TRUE(m);
    texts.push_back(m->rec.MessageText);
  }
  // "waiting" stands between the two announcements, just as it was logged between the two Connect
  // calls.
  EXPECT_EQ(texts, (std::vector<std::string>{"connected", "waiting", "connected"}));
}

TEST_F(LogTest, AfterTheModulesEndRecordsAreDropped) {
  // The module's end stops its watch thread for good: it runs in a process
  // of its own, so that the tests that follow keep a module that works.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Checks made in the child would not count in the parent, so the three findings are folded into
  // the exit code: 0 when the transport is gone, stays gone after another record, and the viewer
  // receives nothing.
  EXPECT_EXIT(
      {
        ConnectOnly();
        StopLogModule();
        bool gone = !RemoteLog::HasTransport();
        quern().error(Variant("too late"), xError);
        bool stillGone = !RemoteLog::HasTransport();
        bool nothing = !viewer->Next(200);
        std::_Exit(gone && stillGone && nothing ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

#ifndef _WIN32
namespace {
// The kernel's id of the thread that gave itself this name; 0 when none did.
pid_t ThreadNamed(const std::string& name) {
  // With an error code the iterator becomes the end iterator when the folder cannot be opened, so
  // the result is 0 instead of an exception.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::string comm;
    std::getline(std::ifstream(e.path() / "comm"), comm);
    // The entries of the task folder are named after thread ids, so the file name is the number to
    // return.
    if (comm == name) return static_cast<pid_t>(std::stol(e.path().filename().string()));
  }
  return 0;
}
}  // namespace
#endif

// A receive that fails (here the transport's wait for the viewer, cut short
// by a signal) is told on the message bus, and the transport goes on.
TEST_F(LogTest, FailedReceiveIsReportedOnTheMessageBus) {
  MIRELS_POSIX_ONLY("interrupts the transport's thread with a POSIX signal");
#ifndef _WIN32
  std::mutex m;
  std::vector<std::string> texts;
  // The handler can run on the transport's thread while the test reads texts, hence the lock on
  // both sides.
  int id = DefaultMessageBus().Subscribe(MessageBus::TextHandler([&](TObject*, const TxTextMessage& msg) {
    std::lock_guard<std::mutex> lock(m);
    texts.push_back(msg.Text);
  }));
  auto reported = [&] {
    std::lock_guard<std::mutex> lock(m);
    return !texts.empty();
  };
  ConnectOnly();
  struct sigaction sa {
  }, old{};
  // An empty handler is needed: by default SIGUSR2 ends the process, and an ignored signal would
  // not interrupt the wait.
  sa.sa_handler = [](int) {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // a wait that the signal cuts short fails with EINTR
  ASSERT_EQ(sigaction(SIGUSR2, &sa, &old), 0);
  pid_t tid = ThreadNamed("TZmqThread");
  // Not an ASSERT, because leaving here would skip restoring the signal action and unsubscribing
  // the handler that refers to locals.
  EXPECT_NE(tid, 0);
  // A signal that lands outside the wait has no effect, so it is repeated every 10 ms, up to 500
  // times or about 5 s, until a report arrives.
  for (int i = 0; tid != 0 && i < 500 && !reported(); ++i) {
    // Aims at the one thread; a signal to the whole process could be taken by another.
    tgkill(getpid(), tid, SIGUSR2);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  sigaction(SIGUSR2, &old, nullptr);
  DefaultMessageBus().Unsubscribe(id);
  {
    std::lock_guard<std::mutex> lock(m);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0].rfind("Error! Recv exception", 0), 0u) << texts[0];
  }
  quern().error(Variant("still sending"), xError);
  EXPECT_TRUE(viewer->WaitForText("still sending").has_value());
#endif
}

// Viewer commands sent by a real ROUTER and answered on the transport's thread.
#include <thread>

#include "foundation/log/dispatch.h"
#include "foundation/log/logbus.h"
#include "foundation/log/watch.h"
#include "foundation/log/zcompress.h"
#include "logfixture.h"
#include "zbomb.h"

using namespace mirels;
using namespace mirels::testing;

namespace {

std::atomic<TLogTransport*> gMadeTransport{nullptr};

class CommandTest : public LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    // The transport takes its command handler from the logger constructed
    // last, which in a whole run is whatever class logger an earlier test
    // made; these tests are about the main logger's handling.
    // The hook outlives the test: it keeps nothing of the fixture.
    RemoteLog::SetOnLoggerCreate([](TObject* sender, TLogTransport* t) {
      gMadeTransport.store(t);
      quern().AfterLoggerCreate(sender, t);
    });
    gMadeTransport.store(nullptr);
    id = InitOnViewer("test").id;
    transport = gMadeTransport.load();
    viewer->Next();  // the information text
  }
  std::optional<ViewerMsg> Answer(std::int32_t cmd, int timeoutMs = 5000) {
    return viewer->WaitFor([cmd](const ViewerMsg& m) { return m.rec.DataFormat == cmd; }, timeoutMs);
  }
  // Pings and collects everything that arrives before the ping's answer.
  std::vector<ViewerMsg> UntilPingAnswered() {
    viewer->Command(id, -6, "");
    std::vector<ViewerMsg> got;
    for (;;) {
      auto m = viewer->Next();
      if (!m) {
        ADD_FAILURE() << "ping not answered";
        return got;
      }
      if (m->rec.DataFormat == -6) return got;
      got.push_back(*m);
    }
  }
  std::string id;
  TLogTransport* transport = nullptr;  // valid while the test's front keeps it
};

}  // namespace

TEST_F(CommandTest, PingAnswersAllGood) {
  viewer->Command(id, -6, "", "asker");
  auto a = Answer(-6);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->rec.MessageText, "");
  EXPECT_EQ(a->rec.Level, 3);
  EXPECT_EQ(a->rec.Data, "AllGood");
  EXPECT_EQ(a->rec.LogClass, "");
  EXPECT_EQ(a->service, "asker");
}

TEST_F(CommandTest, AnswerWithoutServiceGoesToTheProcessService) {
  viewer->Command(id, -6, "", "");
  auto a = Answer(-6);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->service, "test");
}

TEST_F(CommandTest, InformationText) {
  viewer->Command(id, -5, "");
  auto a = Answer(-5);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->rec.Data, quern().getInfoStr());
  EXPECT_EQ(a->rec.Data.rfind("!n=", 0), 0u);
}

TEST_F(CommandTest, InitCommandTextResendsTheInformationText) {
  viewer->Command(id, -4, ZCompress("Init"));
  auto in = viewer->WaitForText("CommandIn Init");
  ASSERT_TRUE(in);
  EXPECT_EQ(in->rec.Level, 1);
  auto info = viewer->Next();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->rec.MessageText, quern().getInfoStr());
  auto a = Answer(-4);
  ASSERT_TRUE(a);
  EXPECT_EQ(ZDecompress(a->rec.Data), "All Good");
}

TEST_F(CommandTest, OtherCommandTextIsOnlyLogged) {
  viewer->Command(id, -4, ZCompress("hello there"));
  auto got = UntilPingAnswered();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].rec.MessageText, "CommandIn hello there");
  EXPECT_EQ(got[1].rec.DataFormat, -4);
  EXPECT_EQ(ZDecompress(got[1].rec.Data), "All Good");
}

TEST_F(CommandTest, GarbageIsAnsweredByNothingAndTheLoopGoesOn) {
  viewer->Command(id, -4, "not a zlib stream");
  viewer->Command(id, -4, "");
  viewer->Command(id, -2, "\x0A\x09garbage");
  viewer->Command(id, 7, "");
  viewer->Command(id, 0, "");
  viewer->SendFrames(id, {std::string(), std::string(1, '\x05'), "svc", "\xFF\xFF"});  // undecodable command
  viewer->SendFrames(id, {std::string(), std::string(1, '\x05'), "svc"});              // no command frame
  viewer->SendFrames(id, {std::string()});                                             // too short
  viewer->SendFrames(id, {std::string(), std::string(1, '\x02')});                     // heartbeat
  EXPECT_TRUE(UntilPingAnswered().empty());
  EXPECT_TRUE(UntilPingAnswered().empty());
}

TEST_F(CommandTest, ACommandTextThatInflatesTooFarIsRefusedWithoutTakingMemory) {
  // 65 KB of zlib that inflates to 64 MB: no answer, memory stays flat,
  // and the next command is still answered.
  const std::string bomb = ZlibBomb(64u << 20);
  ASSERT_LT(bomb.size(), 100000u);
  bool measured = ResetPeakRss();
  std::int64_t before = PeakRssBytes();
  viewer->Command(id, -4, bomb);
  auto got = UntilPingAnswered();
  EXPECT_TRUE(got.empty()) << got.front().rec.MessageText;
  if (measured && before > 0) {
    EXPECT_LT(PeakRssBytes() - before, std::int64_t{32} << 20);
  }

  // The longest text that is taken still is.
  viewer->Command(id, -4, ZCompress(std::string(kMaxCommandTextBytes, 'x')));
  auto a = Answer(-4);
  ASSERT_TRUE(a);
  EXPECT_EQ(ZDecompress(a->rec.Data), "All Good");
}

TEST_F(CommandTest, AnOversizedFrameDropsTheViewersConnectionNotTheTransport) {
  // ZeroMQ refuses the frame before holding it and drops the connection; the
  // client connects again, under a new routing id, and goes on.
  viewer->SendFrames(id, {std::string(), std::string(1, '\x05'), "svc",
                          std::string(static_cast<std::size_t>(kMaxViewerFrameBytes) + 1, 'j')});
  std::string newId;
  for (int i = 0; i < 50 && newId.empty(); ++i) {
    quern().error(Variant("after the junk"), xError);
    auto m = viewer->WaitForText("after the junk", 200);
    if (m && m->id != id) newId = m->id;
  }
  ASSERT_FALSE(newId.empty()) << "the connection that sent the junk was kept";
  viewer->Command(newId, -6, "");
  auto a = Answer(-6);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->rec.Data, "AllGood");
}

TEST_F(CommandTest, ReadyTellsTheClientItsId) {
  ASSERT_NE(transport, nullptr);
  EXPECT_EQ(transport->ReadyId(), "");
  viewer->SendFrames(id, {std::string(), std::string(1, '\x01'), "you-are-7"});
  UntilPingAnswered();
  EXPECT_EQ(transport->ReadyId(), "you-are-7");
  EXPECT_EQ(RemoteLog::State(), TZMQState::Connected);
}

TEST_F(CommandTest, MemoryUsageCarriesOnlyTheWorkingSet) {
  viewer->Command(id, -2, "");
  auto a = Answer(-2);
  ASSERT_TRUE(a);
  auto p = TxLogMemoryUsageProtocol::Decode(a->rec.Data);
  EXPECT_TRUE(p.Entries.empty());
  EXPECT_GT(p.AllocatedBytes, 1024 * 1024);

  // A subscriber sees the classes asked for.
  int sub = DefaultMessageBus().Subscribe(MessageBus::InstancesHandler([](TObject*, TxGetInstancesMessage& m) {
    m.Protocol.Entries.push_back({"TAsked", m.Classes().empty() ? 0 : m.Classes()[0], 1, {}});
  }));
  viewer->Command(id, -2, TxHandleArray{{77}}.Encode());
  a = Answer(-2);
  DefaultMessageBus().Unsubscribe(sub);
  ASSERT_TRUE(a);
  p = TxLogMemoryUsageProtocol::Decode(a->rec.Data);
  ASSERT_EQ(p.Entries.size(), 1u);
  EXPECT_EQ(p.Entries[0].ClassHandle, 77u);
}

TEST_F(CommandTest, LiveWatchesWithoutSubscriberAnswerWithoutData) {
  viewer->Command(id, -3, "");
  auto a = Answer(-3);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->rec.Data, "");
}

TEST_F(CommandTest, LiveWatchesRunOnTheMainThreadWhenItPumps) {
  ManualDispatcher ui;
  SetMainThreadDispatcher(&ui);
  TWatch* w = WatchThread();
  ASSERT_NE(w, nullptr);
  w->setinverval(50);
  w->setenabled(true);  // the thread starts; the statistics are registered
  for (int i = 0; i < 400 && w->Passes() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  quern().SetEnableWatches(true);
  bool handed = false;
  quern().onWatches = [&](std::vector<std::pair<std::string, std::string>>&) { handed = true; };

  viewer->Command(id, -3, "");
  // Nothing comes while the main thread does not pump.
  EXPECT_FALSE(Answer(-3, 300));
  std::optional<ViewerMsg> a;
  for (int i = 0; i < 200 && !a; ++i) {
    ui.Pump();
    a = Answer(-3, 20);
  }
  quern().SetEnableWatches(false);
  w->setenabled(false);
  SetMainThreadDispatcher(nullptr);
  ASSERT_TRUE(a);
  EXPECT_TRUE(handed);
  auto p = TxLogLiveWatchesProtocol::Decode(a->rec.Data);
  std::vector<std::string> names;
  for (auto& l : p.Watches) names.push_back(l.Name);
  EXPECT_NE(std::find(names.begin(), names.end(), "TMsgWatch.count"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "TMsgWatch.connected"), names.end());
}

TEST(LiveWatchMessage, AddForms) {
  TxLiveWatchesMessage m;
  m.Add("s", std::string("text"), TxWatchAlign::Right);
  m.Add("i", 42);
  m.Add("b", false);
  m.Add("d", 3.14159, 2);
  m.Add("big", 123456789012345.678, 4);
  auto w = m.GetWatches();
  ASSERT_EQ(w.size(), 5u);
  EXPECT_EQ(w[0].ValueAlign, TxWatchAlign::Right);
  EXPECT_EQ(w[1].Value, "42");
  EXPECT_EQ(w[2].Value, "False");
  EXPECT_EQ(w[3].Value, "3.14");
  EXPECT_EQ(w[4].Value, "123456789012346");  // at most 15 significant digits
}

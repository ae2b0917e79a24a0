// The send queue is bounded in bytes: with no viewer reading, the oldest
// records go, and their number reaches the viewer in their place once it reads.
#include <string>

#include "foundation/log/zcompress.h"
#include "logfixture.h"
#include "platform/settings.h"
#include "zbomb.h"

using namespace mirels;
using namespace mirels::testing;

namespace {

constexpr std::uint64_t kBound = 64 << 10;

class QueueTest : public LogTest {
 protected:
  void SetUp() override {
    platform::Settings s = platform::CurrentSettings();
    s.logQueueBytes = kBound;
    platform::SetCurrentSettings(s);
    LogTest::SetUp();  // the next transport takes the bound
  }
  void TearDown() override {
    LogTest::TearDown();
    platform::ResetCurrentSettings();
    // Later transports answer the viewer's commands through the main logger
    // (a test here binds its own handler).
    RemoteLog::SetOnLoggerCreate([](TObject* sender, TLogTransport* t) { quern().AfterLoggerCreate(sender, t); });
  }
};

}  // namespace

TEST_F(QueueTest, AFullQueueDropsTheOldestAndSaysHowManyOnceTheViewerReads) {
  viewer->HoldLittle();
  ConnectOnly();
  // 30 MB of records while the viewer reads nothing.
  const std::string data(1000, 'd');
  const int sent = 30000;
  bool measured = ResetPeakRss();
  std::int64_t before = PeakRssBytes();
  for (int i = 0; i < sent; ++i)
    RemoteLog::Send("r" + std::to_string(i), Error, {}, DataFormat::RawBytes, data, {}, {});
  std::int64_t grown = PeakRssBytes() - before;
  ASSERT_GT(RemoteLog::DroppedRecords(), 0u);
  if (measured && before > 0) {
    EXPECT_LT(grown, std::int64_t{16} << 20);
  }

  // Now the viewer reads: every record arrives once, in order, and each gap
  // is exactly the count that the record in it gives.
  RemoteLog::Send("last", Error, {}, DataFormat::Text, {}, {}, {});
  int next = 0;
  std::uint64_t noticed = 0;
  int notices = 0;
  for (;;) {
    auto m = viewer->Next(10000);
    ASSERT_TRUE(m) << "the viewer got nothing more after record " << next;
    const std::string& text = m->rec.MessageText;
    if (text == "last") break;
    if (text[0] == 'r') {
      ASSERT_EQ(std::stoi(text.substr(1)), next) << "out of order, repeated or missing";
      ++next;
      continue;
    }
    const std::string tail = " log records dropped: the viewer did not take them in time";
    ASSERT_GT(text.size(), tail.size()) << text;
    ASSERT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    EXPECT_EQ(m->rec.Level, Warning);
    EXPECT_EQ(m->rec.DataFormat, DataFormat::Text);
    EXPECT_EQ(m->service, "svc");
    std::uint64_t n = std::stoull(text);
    EXPECT_GT(n, 0u);
    next += static_cast<int>(n);
    noticed += n;
    ++notices;
  }
  EXPECT_EQ(next, sent);
  EXPECT_GE(notices, 1);
  EXPECT_EQ(noticed, RemoteLog::DroppedRecords());
}

TEST_F(QueueTest, ARecordLargerThanTheWholeQueueIsDroppedAndCounted) {
  ConnectOnly();
  RemoteLog::Send("huge", Error, {}, DataFormat::RawBytes, std::string(kBound + 1, 'h'), {}, {});
  RemoteLog::Send("after", Error, {}, DataFormat::Text, {}, {}, {});
  auto notice = viewer->Next();
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->rec.MessageText, "1 log records dropped: the viewer did not take them in time");
  auto after = viewer->Next();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->rec.MessageText, "after");
}

// Records made while the transport's thread is busy wait in the queue: here
// they are made inside a viewer's command, which runs on that thread. One of
// them is larger than the whole queue may hold: it alone is dropped, its
// count takes its place, and the others arrive in order.
TEST_F(QueueTest, ARecordThatCannotFitIsDroppedAloneAndTheOthersKeepTheirOrder) {
  RemoteLog::SetOnLoggerCreate([](TObject*, TLogTransport* t) {
    t->setOnOmbraCmd([](TLogTransport*, const std::string& cmd, std::string&) {
      if (cmd != "burst") return;
      for (int i = 0; i < 10; ++i) RemoteLog::Send("r" + std::to_string(i), Error, {}, DataFormat::Text, {}, {}, {});
      RemoteLog::Send("huge", Error, {}, DataFormat::RawBytes, std::string(kBound + 1, 'h'), {}, {});
      for (int i = 10; i < 13; ++i) RemoteLog::Send("r" + std::to_string(i), Error, {}, DataFormat::Text, {}, {}, {});
    });
  });
  ViewerMsg hello = ConnectOnly();
  viewer->Command(hello.id, -4, ZCompress("burst"));
  std::vector<std::string> got;
  for (;;) {
    auto m = viewer->Next();
    ASSERT_TRUE(m) << "after " << got.size() << " records";
    if (m->rec.DataFormat == -4) break;  // the command's answer comes last
    got.push_back(m->rec.MessageText);
  }
  const std::vector<std::string> expected = {"r0",
                                             "r1",
                                             "r2",
                                             "r3",
                                             "r4",
                                             "r5",
                                             "r6",
                                             "r7",
                                             "r8",
                                             "r9",
                                             "1 log records dropped: the viewer did not take them in time",
                                             "r10",
                                             "r11",
                                             "r12"};
  EXPECT_EQ(got, expected);
  EXPECT_EQ(RemoteLog::DroppedRecords(), 1u);
}

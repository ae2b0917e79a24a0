// The send queue is bounded in bytes: with no viewer reading, the oldest
// records go, and their number reaches the viewer in their place once it reads.
#include <string>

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

// The device lines of the logger's information text, and NewInfo.
#include <gtest/gtest.h>

#include "foundation/log/loginfo.h"
#include "logfixture.h"
#include "platform/memory/memory_platform.h"

namespace mirels::testing {
namespace {

class DeviceInfoTest : public LogTest {
 protected:
  void SetUp() override {
    // Starts the log module first; logInfo is checked and reset only after that.
    LogTest::SetUp();
    ASSERT_NE(logInfo, nullptr);
    logInfo->Fgotinfo = false;  // gather again, from the fakes
  }
  // Made with the fixture object, so it stands before SetUp runs and until TearDown is over.
  platform::memory::MemoryPlatform fake;
};

TEST_F(DeviceInfoTest, InformationTextEndsWithTheDeviceLines) {
  std::string text = quern().getInfoStr();
  EXPECT_EQ(text.rfind("!n=TESTBOX (tester)\r\ncpu=TESTBOX\r\nuser=tester\r\nexe=", 0), 0u);
  std::string tail;
  // Rebuilds the device block as the text should carry it, one CRLF after each line, so the
  // comparison covers the whole end and not single entries.
  for (const auto& line : logInfo->SL->ToVector()) tail += line + "\r\n";
  ASSERT_FALSE(tail.empty());
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_NE(text.find("\r\nDeviceHostName=testbox\r\n"), std::string::npos);
  EXPECT_EQ(LoggerInfoStr(), text);

  fake.network->host = "later";  // cached until disconnect
  EXPECT_EQ(quern().getInfoStr(), text);
}

TEST_F(DeviceInfoTest, NoInfoLeavesTheFactsAlone) {
  quern().setNoInfo(true);
  std::string text = quern().getInfoStr();
  EXPECT_EQ(text.find("DeviceHostName="), std::string::npos);
  // The flag was cleared in SetUp, so false here shows that building the text gathered nothing.
  EXPECT_FALSE(logInfo->gotinfo());
}

TEST_F(DeviceInfoTest, NewInfoSendsTheJsonOrTheFailure) {
  InitOnViewer();
  quern().NewInfo();
  auto m = viewer->WaitFor([](const ViewerMsg& v) { return v.rec.MessageText.rfind("{\"AppEXE\"", 0) == 0; });
  ASSERT_TRUE(m);
  EXPECT_EQ(m->rec.MessageText, logInfo->json);
  EXPECT_NE(m->rec.MessageText.find("\"DeviceHostName\":\"testbox\""), std::string::npos);

  tLogInfo* saved = logInfo;
  logInfo = nullptr;
  quern().NewInfo();
  // Put back before the assertion below, which leaves the test on failure; the next SetUp needs a
  // logInfo that is not null.
  logInfo = saved;
  auto e = viewer->WaitForText("The device information object does not exist");
  ASSERT_TRUE(e);
}

}  // namespace
}  // namespace mirels::testing

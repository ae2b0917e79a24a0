/*
 * Checks the in-memory log and the wording of load times. New entries go in at the front, so index
 * 0 is the latest line. The module routines write to one shared logger, so their test reads only
 * its newest lines.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "ide/logging.h"

using namespace mirels;

TEST(SimpleLogger, NewestFirstAndLineForms) {
  TSimpleLogger log;
  EXPECT_EQ(log.MaxCacheSize(), 1000);
  log.Log("one");
  log.Error("two");
  log.Error(std::runtime_error("boom"), "three");
  // With no argument list the text is kept as it is, so "%s" survives.
  log.Debug("Proc", "four %s");
  EXPECT_EQ(log.Lines(),
            (std::vector<std::string>{"[DEBUG]:(Proc):four %s", "[ERROR]: boom three", "[ERROR]: two", "[LOG]: one"}));
  EXPECT_EQ(log.Cache(), "[DEBUG]:(Proc):four %s\r\n[ERROR]: boom three\r\n[ERROR]: two\r\n[LOG]: one\r\n");
}

TEST(SimpleLogger, CapacityAndLevel) {
  TSimpleLogger log;
  for (int i = 0; i < 1001; ++i) log.Log(std::to_string(i));
  ASSERT_EQ(log.LineCount(), 1000u);
  EXPECT_EQ(log.Lines().front(), "[LOG]: 1000");
  EXPECT_EQ(log.Lines().back(), "[LOG]: 1");  // line 0 was pushed out

  log.SetMaxCacheSize(10);
  EXPECT_EQ(log.LineCount(), 1000u);  // takes effect at the next line
  // This one call drops 991 lines: 1000 held plus the new one, cut to 10.
  log.Log("x");
  EXPECT_EQ(log.LineCount(), 10u);

  log.SetLogLevel(logInformation);
  log.Debug("P", "hidden");
  EXPECT_EQ(log.Lines().front(), "[LOG]: x");
}

TEST(SimpleLogger, ModuleRoutinesFormat) {
  LoggingU::Log("Template applied %d path(s)", {Variant(3)});
  LoggingU::Debug("ExpandLibraryPath", "%s => %s", {Variant("a"), Variant("b")});
  LoggingU::Debug("IsDelphiRunning", "100% False");
  auto lines = LoggingU::_Logging().Lines();
  // Other tests may have logged here too, so only a minimum holds; it also guards the indexing
  // below.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "[DEBUG]:(IsDelphiRunning):100% False");
  EXPECT_EQ(lines[1], "[DEBUG]:(ExpandLibraryPath):a => b");
  EXPECT_EQ(lines[2], "[LOG]: Template applied 3 path(s)");
}

#include "core/datetime.h"
#include "ide/environment.h"

TEST(LoadedStr, TodayAndOtherDays) {
  TDateTime now = EncodeDateTime(2024, 6, 20, 15, 7, 0, 0);
  // Hours and minutes are not zero-padded: 9:05 reads "9:5".
  EXPECT_EQ(idetime::LoadedText(EncodeDateTime(2024, 6, 20, 9, 5, 0, 0), now), "today 9:5");
  EXPECT_EQ(idetime::LoadedText(EncodeDateTime(2024, 6, 18, 0, 0, 0, 0), now), "Tuesday 18 Jun at 0:0");
  TEnvironmentVariables never;
  // Day zero of TDateTime is 30 December 1899, a Saturday.
  EXPECT_EQ(never.LoadedStr(), "Saturday 30 Dec at 0:0");  // 0 until loaded
}

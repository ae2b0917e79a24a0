#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/utf8path.h"
#include "foundation/json/filesaver.h"
#include "foundation/log/logcfg.h"
#include "foundation/log/logger.h"
#include "platform/folders.h"
#include "tests/portable.h"

using namespace mirels;
namespace fs = std::filesystem;

namespace {

// The settings folder lives beside the executable: every run of this
// program gets a fresh one.
struct FreshHome {
  fs::path dir;
  FreshHome() {
    dir = mirels::testing::MakeTempDir("mirels_log_");
    if (!dir.empty()) mirels::testing::SetEnv("MIRELS_HOME", Utf8FromPath(dir).c_str());
  }
  ~FreshHome() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
} gHome;

void WriteSettings(const std::string& text) {
  fs::path d = platform::AppDir() / "quern";
  fs::create_directories(d);
  std::ofstream(d / "quern.json", std::ios::binary | std::ios::trunc) << text;
}

void RemoveSettings() {
  std::error_code ec;
  fs::remove(platform::AppDir() / "quern" / "quern.json", ec);
}

}  // namespace

TEST(LogSettingsFile, NoFileEveryClassOn) {
  RemoveSettings();
  tLogCFG cfg;
  EXPECT_TRUE(fs::is_directory(platform::AppDir() / "quern"));
  EXPECT_EQ(fs::path(cfg.fileName()), platform::AppDir() / "quern" / "quern.json");
  EXPECT_FALSE(cfg.Load());
  EXPECT_FALSE(cfg.loaded());
  tLogClassCFG* c = cfg.GetClass("TAny");
  EXPECT_TRUE(c->enable());
  EXPECT_TRUE(c->AutoCreated());
  EXPECT_EQ(cfg.GetClass("TAny"), c);
}

TEST(LogSettingsFile, EntriesSwitchClassesByExactName) {
  WriteSettings(R"({
    "server": "srv", "port": 12, "Enabled": true,
    "classes": [
      {"enable": false, "OwnerClass": "TQuiet", "OwnerClassLC": "ignored", "AutoCreated": true},
      {"enable": false, "OwnerClass": "tmixed"},
      {"enable": true, "OwnerClass": "TNeverLogs"}
    ],
    "loaded": false
  })");
  tLogCFG cfg;
  ASSERT_TRUE(cfg.Load());
  EXPECT_TRUE(cfg.loaded());
  EXPECT_EQ(cfg.server(), "srv");
  EXPECT_EQ(cfg.port(), 12);
  EXPECT_EQ(cfg.Count(), 3u);
  tLogClassCFG* quiet = cfg.GetClass("TQuiet");
  EXPECT_FALSE(quiet->enable());
  EXPECT_FALSE(quiet->AutoCreated());
  EXPECT_EQ(quiet->GetOwnerClassLC(), "tquiet");
  tLogClassCFG* mixed = cfg.GetClass("TMixed");  // other letter case: not the file's entry
  EXPECT_TRUE(mixed->enable());
  EXPECT_TRUE(mixed->AutoCreated());
  EXPECT_FALSE(cfg.GetClass("tmixed")->enable());
}

TEST(LogSettingsFile, FailuresLeaveTheTableAsTheySay) {
  struct Case {
    const char* text;
    bool result;
    std::size_t count;
  } cases[] = {
      {"{not json", false, 0},
      {R"({"classes":[{"OwnerClass":"A","enable":false},{"OwnerClass":"A"}]})", false, 1},
      {R"({"classes":[]})", true, 0},
      // A member that cannot be read is skipped and logged; the others apply.
      {R"({"classes": 5,"server":"s1"})", true, 0},
      {R"({"port":"x","server":"s1","classes":[{"OwnerClass":"B","enable":false}]})", true, 1},
  };
  for (const auto& c : cases) {
    WriteSettings(c.text);
    tLogCFG cfg;
    EXPECT_EQ(cfg.Load(), c.result) << c.text;
    EXPECT_EQ(cfg.loaded(), c.result) << c.text;
    EXPECT_EQ(cfg.Count(), c.count) << c.text;
    if (std::string(c.text).find("s1") != std::string::npos) {
      EXPECT_EQ(cfg.server(), "s1") << c.text;
    }
  }
  RemoveSettings();  // the loggers of later tests read no table of these
}

TEST(LogSettingsFile, SaveWritesWhatLoadReads) {
  RemoveSettings();
  tLogCFG cfg;
  cfg.GetClass("TOff")->setEnable(false);
  cfg.GetClass("TOn");
  ASSERT_TRUE(cfg.Save());
  std::ifstream f(cfg.fileName(), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(f)), {});
  EXPECT_EQ(text, R"({"server":"","profile":"","Enabled":false,"WatchesEnabled":false,"port":0,"classes":[)"
                  R"({"enable":false,"OwnerClass":"TOff","OwnerClassLC":"toff","AutoCreated":true},)"
                  R"({"enable":true,"OwnerClass":"TOn","OwnerClassLC":"ton","AutoCreated":true}],"loaded":false})");
  tLogCFG back;
  ASSERT_TRUE(back.Load());
  EXPECT_FALSE(back.GetClass("TOff")->enable());
  EXPECT_FALSE(back.GetClass("TOff")->AutoCreated());
  EXPECT_TRUE(back.GetClass("TLater")->AutoCreated());
}

// The loggers are bound at the first lookup of the process, so this runs in
// a fresh process of its own.
TEST(LogSettingsFileDeathTest, LoggersFollowTheFileFromTheFirstLookup) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        WriteSettings(R"({"classes":[{"enable":false,"OwnerClass":"TQuiet"}]})");
        bool ok = !quernCFG("TQuiet").Enabled() && quernCFG("TLoud").Enabled() && LogSettings().loaded();
        // A blank file: reported, an empty table, and still a load that got through.
        WriteSettings(" \r\n ");
        tLogCFG blank;
        ok = ok && blank.Load() && blank.Count() == 0;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The JSON layer's settings start comes before the first logger lookup; its
// switch-off of the JSON engine's loggers reaches the table all the same,
// and later switches take effect at once.
TEST(LogSettingsFileDeathTest, JsonEngineLoggersSwitchedOffAtStart) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        RemoveSettings();
        XJsonSettingsStart();
        bool ok = !quernCFG("XReader").Enabled() && !quernCFG("tXJOps").Enabled() && quernCFG("TOther").Enabled();
        xjGlobals().setlog(true);
        ok = ok && quernCFG("XReader").Enabled() && LogSettings().GetClass("XPersistence")->enable();
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

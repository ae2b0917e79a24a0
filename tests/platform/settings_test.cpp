// mirels.ini beside the executable, environment overrides, malformed files.
#include <gtest/gtest.h>

#include "platform/memory/memory_platform.h"
#include "platform/settings.h"
#include "test_support.h"
#include "tests/portable.h"

using namespace mirels::platform;
using mirels::platform::testing::TempDir;
using mirels::platform::testing::WriteAll;

TEST(Settings, DefaultsPointAtThisMachine) {
  TempDir dir;
  memory::MemoryEnvironment env;
  Settings s = Settings::Load(dir / "mirels.ini", env);  // no file
  EXPECT_EQ(s.logHost, "localhost");
  EXPECT_EQ(s.fileServer, "localhost");
  EXPECT_EQ(s.iconServer, "localhost");
  EXPECT_EQ(s.registry, "");
  EXPECT_EQ(s.ideLauncher, "wine");
}

TEST(Settings, FileThenEnvironment) {
  TempDir dir;
  WriteAll(dir / "mirels.ini",
           "\xEF\xBB\xBF; the tool's settings\n"
           "[Mirels]\n"
           "LogHost = logs.example.test\r\n"
           "fileserver=files.example.test:8080\n"
           "# comment\n"
           "\n"
           "IconServer=\"icons.example.test\"\n"
           "Registry=/srv/prefix/user.reg\n"
           "IDELauncher=/opt/wine/bin/wine\n");
  memory::MemoryEnvironment env;
  Settings s = Settings::Load(dir / "mirels.ini", env);
  EXPECT_EQ(s.logHost, "logs.example.test");
  EXPECT_EQ(s.fileServer, "files.example.test:8080");
  EXPECT_EQ(s.iconServer, "icons.example.test");
  EXPECT_EQ(s.registry, "/srv/prefix/user.reg");
  EXPECT_EQ(s.ideLauncher, "/opt/wine/bin/wine");

  struct Case {
    const char* variable;
    std::string Settings::*field;
  };
  const Case cases[] = {
      {"MIRELS_LOG_HOST", &Settings::logHost},       {"MIRELS_FILE_SERVER", &Settings::fileServer},
      {"MIRELS_ICON_SERVER", &Settings::iconServer}, {"MIRELS_REGISTRY", &Settings::registry},
      {"MIRELS_IDE_LAUNCHER", &Settings::ideLauncher},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    memory::MemoryEnvironment over({std::string(c.variable) + "=from-env"});
    Settings o = Settings::Load(dir / "mirels.ini", over);
    EXPECT_EQ(o.*(c.field), "from-env");
    memory::MemoryEnvironment empty({std::string(c.variable) + "="});  // empty: the file holds
    EXPECT_EQ(Settings::Load(dir / "mirels.ini", empty).*(c.field), s.*(c.field));
  }
}

TEST(Settings, MalformedFileIsAClearError) {
  struct Case {
    const char* what;
    const char* text;
    int line;
  };
  const Case cases[] = {
      {"no equals sign", "LogHost=a\nFileServer\n", 2},
      {"unknown key", "LogHots=a\n", 1},
      {"unknown section", "[Other]\nLogHost=a\n", 1},
      {"open section", "\n[Mirels\n", 2},
      {"empty key", "=value\n", 1},
      {"key twice", "LogHost=a\n;\nloghost=b\n", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteAll(dir / "mirels.ini", c.text);
    memory::MemoryEnvironment env;
    try {
      Settings::Load(dir / "mirels.ini", env);
      ADD_FAILURE() << "no error";
    } catch (const ESettingsError& e) {
      EXPECT_EQ(e.line(), c.line);
      std::string msg = e.what();
      EXPECT_NE(msg.find((dir / "mirels.ini").string()), std::string::npos) << msg;
      EXPECT_NE(msg.find("line " + std::to_string(c.line)), std::string::npos) << msg;
    }
  }
}

TEST(Settings, CurrentSettingsComeFromAppDir) {
  // Tests run with MIRELS_HOME in a temporary folder, as the program would
  // with its own folder.
  TempDir dir;
  mirels::testing::SetEnv("MIRELS_HOME", dir.path().string().c_str());
  WriteAll(dir / "mirels.ini", "LogHost=from-file\n");
  memory::MemoryEnvironment env({"MIRELS_ICON_SERVER=icons-env"});
  auto old = SetCurrentEnvironment(std::shared_ptr<Environment>(&env, [](Environment*) {}));
  ResetCurrentSettings();
  EXPECT_EQ(Settings::DefaultFile(), dir / "mirels.ini");
  EXPECT_EQ(CurrentSettings().logHost, "from-file");
  EXPECT_EQ(CurrentSettings().iconServer, "icons-env");
  Settings mine;
  mine.logHost = "set";
  SetCurrentSettings(mine);
  EXPECT_EQ(CurrentSettings().logHost, "set");
  ResetCurrentSettings();
  SetCurrentEnvironment(old);
  mirels::testing::UnsetEnv("MIRELS_HOME");
}

TEST(Settings, RegistryFileLocation) {
  Settings s;
  memory::MemoryEnvironment env({"HOME=/home/someone"});
  EXPECT_EQ(RegistryFilePath(s, env), std::filesystem::path("/home/someone/.wine/user.reg"));
  env.set("WINEPREFIX", "/srv/prefix");
  EXPECT_EQ(RegistryFilePath(s, env), std::filesystem::path("/srv/prefix/user.reg"));
  s.registry = "/data/test.reg";
  EXPECT_EQ(RegistryFilePath(s, env), std::filesystem::path("/data/test.reg"));
}

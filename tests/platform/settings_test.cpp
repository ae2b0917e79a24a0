// mirels.ini beside the executable, environment overrides, malformed files.
#include <gtest/gtest.h>

#include <cstdio>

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
  EXPECT_EQ(s.logQueueBytes, std::uint64_t{64} << 20);
}

TEST(Settings, LogQueueBytesIsAPositiveWholeNumber) {
  TempDir dir;
  WriteAll(dir / "mirels.ini", "LogQueueBytes = 1048576\n");
  memory::MemoryEnvironment env;
  EXPECT_EQ(Settings::Load(dir / "mirels.ini", env).logQueueBytes, 1048576u);
  memory::MemoryEnvironment over({"MIRELS_LOG_QUEUE_BYTES=65536"});
  EXPECT_EQ(Settings::Load(dir / "mirels.ini", over).logQueueBytes, 65536u);
  for (const char* bad : {"0", "-5", "12k", "1.5", "99999999999999999999"}) {
    SCOPED_TRACE(bad);
    WriteAll(dir / "mirels.ini", std::string("\nLogQueueBytes=") + bad + "\n");
    try {
      Settings::Load(dir / "mirels.ini", env);
      ADD_FAILURE() << "no error";
    } catch (const ESettingsError& e) {
      EXPECT_EQ(e.line(), 2);
      EXPECT_NE(std::string(e.what()).find("LogQueueBytes"), std::string::npos) << e.what();
    }
    memory::MemoryEnvironment badEnv({std::string("MIRELS_LOG_QUEUE_BYTES=") + bad});
    std::filesystem::remove(dir / "mirels.ini");
    EXPECT_THROW(Settings::Load(dir / "mirels.ini", badEnv), ESettingsError);
  }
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
      {"MIRELS_LOG_HOST", &Settings::logHost},         {"MIRELS_FILE_SERVER", &Settings::fileServer},
      {"MIRELS_ICON_SERVER", &Settings::iconServer},   {"MIRELS_REGISTRY", &Settings::registry},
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

TEST(Settings, CallBoundsFromFileAndEnvironment) {
  TempDir dir;
  memory::MemoryEnvironment none;
  Settings d = Settings::Load(dir / "mirels.ini", none);
  EXPECT_EQ(d.connectTimeout, std::chrono::seconds(5));
  EXPECT_EQ(d.callTimeout, std::chrono::seconds(30));
  EXPECT_EQ(d.maxResponseBytes, 64ull << 20);
  HttpLimits l = d.httpLimits();
  EXPECT_EQ(l.connect, std::chrono::seconds(5));
  EXPECT_EQ(l.total, std::chrono::seconds(30));
  EXPECT_EQ(l.maxBody, 64ull << 20);

  WriteAll(dir / "mirels.ini", "ConnectTimeout=2.5\nCallTimeout=12\nMaxResponseMB=8\n");
  Settings s = Settings::Load(dir / "mirels.ini", none);
  EXPECT_EQ(s.connectTimeout, std::chrono::milliseconds(2500));
  EXPECT_EQ(s.callTimeout, std::chrono::seconds(12));
  EXPECT_EQ(s.maxResponseBytes, 8ull << 20);

  memory::MemoryEnvironment env({"MIRELS_CONNECT_TIMEOUT=1", "MIRELS_CALL_TIMEOUT=0.25", "MIRELS_MAX_RESPONSE_MB=2"});
  Settings e = Settings::Load(dir / "mirels.ini", env);
  EXPECT_EQ(e.connectTimeout, std::chrono::seconds(1));
  EXPECT_EQ(e.callTimeout, std::chrono::milliseconds(250));
  EXPECT_EQ(e.maxResponseBytes, 2ull << 20);
}

TEST(Settings, ABoundThatIsNoNumberIsAClearError) {
  const char* bad[] = {"CallTimeout=0\n",   "CallTimeout=-3\n",    "ConnectTimeout=soon\n", "CallTimeout=5s\n",
                       "MaxResponseMB=0\n", "MaxResponseMB=1.5\n", "CallTimeout=nan\n"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    TempDir dir;
    WriteAll(dir / "mirels.ini", text);
    memory::MemoryEnvironment env;
    try {
      Settings::Load(dir / "mirels.ini", env);
      ADD_FAILURE() << "no error";
    } catch (const ESettingsError& e) {
      EXPECT_EQ(e.line(), 1);
    }
  }
  TempDir dir;
  memory::MemoryEnvironment env({"MIRELS_CALL_TIMEOUT=forever"});
  try {
    Settings::Load(dir / "mirels.ini", env);
    ADD_FAILURE() << "no error";
  } catch (const ESettingsError& e) {
    EXPECT_NE(std::string(e.what()).find("MIRELS_CALL_TIMEOUT"), std::string::npos) << e.what();
  }
}

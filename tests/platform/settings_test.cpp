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

// The folder is new and empty and the environment holds no variables, so each value here is the
// built-in one. A missing settings file is not an error: Load returns the defaults.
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

// The bounds are 65536 to 1073741824, as the message texts further down spell them. A value that
// is refused does not stop the load: the default stays and one warning tells where the value came
// from.
TEST(Settings, LogQueueBytesIsAWholeNumberOfBytes) {
  TempDir dir;
  WriteAll(dir / "mirels.ini", "LogQueueBytes = 1048576\n");
  memory::MemoryEnvironment env;
  EXPECT_EQ(Settings::Load(dir / "mirels.ini", env).logQueueBytes, 1048576u);
  // The file still says 1048576 here, so 65536 can only come from the variable, which goes before
  // the file. It is also the smallest value taken.
  memory::MemoryEnvironment over({"MIRELS_LOG_QUEUE_BYTES=65536"});
  EXPECT_EQ(Settings::Load(dir / "mirels.ini", over).logQueueBytes, 65536u);
  // 0 and -5 lie below the range, 12k has a letter after the digits and 1.5 is not whole. The last
  // has twenty digits and is greater than 18446744073709551615, the largest 64-bit number, so it
  // must be refused and not wrap round to something that fits.
  for (const char* bad : {"0", "-5", "12k", "1.5", "99999999999999999999"}) {
    SCOPED_TRACE(bad);
    WriteAll(dir / "mirels.ini", std::string("\nLogQueueBytes=") + bad + "\n");
    Settings s = Settings::Load(dir / "mirels.ini", env);
    EXPECT_EQ(s.logQueueBytes, std::uint64_t{64} << 20);
    ASSERT_EQ(s.warnings.size(), 1u);
    EXPECT_NE(s.warnings[0].find(", line 2: LogQueueBytes '"), std::string::npos) << s.warnings[0];
    memory::MemoryEnvironment badEnv({std::string("MIRELS_LOG_QUEUE_BYTES=") + bad});
    // The file still holds the bad value. Left in place it would add a warning of its own, and the
    // count of one below would fail.
    std::filesystem::remove(dir / "mirels.ini");
    Settings e = Settings::Load(dir / "mirels.ini", badEnv);
    EXPECT_EQ(e.logQueueBytes, std::uint64_t{64} << 20);
    ASSERT_EQ(e.warnings.size(), 1u);
    // A search backwards from position 0 can match only at the very start, so this checks the
    // beginning of the message, not just that the words occur in it.
    EXPECT_EQ(e.warnings[0].rfind("Environment variable MIRELS_LOG_QUEUE_BYTES: LogQueueBytes '", 0), 0u)
        << e.warnings[0];
  }
}

TEST(Settings, FileThenEnvironment) {
  TempDir dir;
  // One file with the forms a hand-edited one may have: a UTF-8 byte order mark before the first
  // comment, both comment signs, a CRLF ending among LF ones, a key in lower case, an empty line
  // and a value in quotes. The values expected below have no carriage return and no quotes, so
  // Load must strip both. The port stays part of the server's text.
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

  // The pointer to member lets one loop check each variable against the field it sets. A new text
  // setting needs only a row in the table.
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
    // The comparison is with s, loaded from the same file with no variables set, so an empty
    // variable counts the same as a missing one.
    EXPECT_EQ(Settings::Load(dir / "mirels.ini", empty).*(c.field), s.*(c.field));
  }
}

// A fault in the form of the file throws and gives no settings at all, unlike a value out of
// range, which only leaves a warning. The error carries the line both as a number and in its text,
// beside the file's path.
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
      // Reached only if Load returned. ADD_FAILURE notes the failure and goes on, so the remaining
      // cases still run.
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
  // This goes into the environment of the process itself. The one in memory below holds only
  // MIRELS_ICON_SERVER, so the folder is not found through it.
  mirels::testing::SetEnv("MIRELS_HOME", dir.path().string().c_str());
  WriteAll(dir / "mirels.ini", "LogHost=from-file\n");
  memory::MemoryEnvironment env({"MIRELS_ICON_SERVER=icons-env"});
  // The environment lives on this test's stack, so the shared pointer gets a deleter that does
  // nothing. The old one must therefore be put back before the test ends, or the program would
  // keep a pointer to a dead object.
  auto old = SetCurrentEnvironment(std::shared_ptr<Environment>(&env, [](Environment*) {}));
  // Settings kept from before this test would hide the file and the environment just put in place,
  // so they are dropped before the first read.
  ResetCurrentSettings();
  EXPECT_EQ(Settings::DefaultFile(), dir / "mirels.ini");
  EXPECT_EQ(CurrentSettings().logHost, "from-file");
  EXPECT_EQ(CurrentSettings().iconServer, "icons-env");
  Settings mine;
  mine.logHost = "set";
  // Settings set by hand take the place of the loaded ones, even though the file still says
  // from-file.
  SetCurrentSettings(mine);
  EXPECT_EQ(CurrentSettings().logHost, "set");
  // The state changed here belongs to the whole process, so later tests would see it. The checks
  // above are EXPECTs, which go on after a failure, so a failed check does not skip this clean-up.
  ResetCurrentSettings();
  SetCurrentEnvironment(old);
  mirels::testing::UnsetEnv("MIRELS_HOME");
}

// Each step adds a stronger source while the weaker ones stay set: HOME gives .wine/user.reg below
// it, WINEPREFIX goes before HOME, and the Registry setting goes before both.
TEST(Settings, RegistryFileLocation) {
  Settings s;
  memory::MemoryEnvironment env({"HOME=/home/someone"});
  EXPECT_EQ(RegistryFilePath(s, env), std::filesystem::path("/home/someone/.wine/user.reg"));
  env.set("WINEPREFIX", "/srv/prefix");
  EXPECT_EQ(RegistryFilePath(s, env), std::filesystem::path("/srv/prefix/user.reg"));
  // The setting names the file itself, so no user.reg is added to it, as it is to a prefix.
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
  // The limits handed to HTTP calls are taken from the three settings, so they must follow them in
  // value and unit.
  HttpLimits l = d.httpLimits();
  EXPECT_EQ(l.connect, std::chrono::seconds(5));
  EXPECT_EQ(l.total, std::chrono::seconds(30));
  EXPECT_EQ(l.maxBody, 64ull << 20);

  // Timeouts may have a fraction, which must not be cut off: 2.5 seconds is 2500 milliseconds. The
  // size is given in MB and kept in bytes, so 8 becomes 8 << 20, or 8388608.
  WriteAll(dir / "mirels.ini", "ConnectTimeout=2.5\nCallTimeout=12\nMaxResponseMB=8\n");
  Settings s = Settings::Load(dir / "mirels.ini", none);
  EXPECT_EQ(s.connectTimeout, std::chrono::milliseconds(2500));
  EXPECT_EQ(s.callTimeout, std::chrono::seconds(12));
  EXPECT_EQ(s.maxResponseBytes, 8ull << 20);

  // The file with its three values is still there, so this also shows that each variable goes
  // before its key.
  memory::MemoryEnvironment env({"MIRELS_CONNECT_TIMEOUT=1", "MIRELS_CALL_TIMEOUT=0.25", "MIRELS_MAX_RESPONSE_MB=2"});
  Settings e = Settings::Load(dir / "mirels.ini", env);
  EXPECT_EQ(e.connectTimeout, std::chrono::seconds(1));
  EXPECT_EQ(e.callTimeout, std::chrono::milliseconds(250));
  EXPECT_EQ(e.maxResponseBytes, 2ull << 20);
}

// What a careless settings file or environment holds: each value that is not
// accepted is reported whole (where it came from, the value, what is
// accepted, what is used instead), and the setting keeps its default.
TEST(Settings, HostileValuesAreReportedAndTheDefaultsUsed) {
  // These texts are compared letter by letter with the warnings. Whoever changes a limit or the
  // wording of a message must change them here too.
  const std::string host =
      "host[:port], the host a name, an IPv4 address or an IPv6 address in brackets, the port from 1 to 65535";
  const std::string icon = "[http:// or https://]host[:port], as for FileServer";
  const std::string path = "a file, in UTF-8 without control characters, at most 4096 bytes";
  const std::string program = "a program, in UTF-8 without control characters, at most 4096 bytes";
  const std::string connect = "seconds from 0.1 to 300";
  const std::string call = "seconds from 0.1 to 3600";
  const std::string mb = "a whole number of MB from 1 to 1024";
  const std::string queue = "a whole number of bytes from 65536 to 1073741824";
  struct Case {
    std::string key;
    // A std::string and not a C string, because one value has a zero byte inside it and must reach
    // Load whole.
    std::string value;
    std::string accepted;  // empty: the value is taken
    // Written as the message shows it, with its quotes; an empty default is shown as (empty),
    // without quotes.
    std::string defaultShown;
  };
  // Many rows stand in pairs about a limit: for LogQueueBytes 65535 is refused and 65536 taken,
  // for ConnectTimeout 0.05 is refused and 0.1 taken. 18446744073709551615 still fits in 64 bits,
  // so it is the range that must refuse it, not the reading of the number. The host of 64 letters
  // is one over the 63 that DNS allows between dots. The value with a zero byte is built with its
  // length, 13, since a plain literal would end at the zero.
  const Case cases[] = {
      {"LogHost", "viewer:0", host, "'localhost'"},
      {"LogHost", "viewer:99999", host, "'localhost'"},
      {"LogHost", "viewer:", host, "'localhost'"},
      {"LogHost", "viewer:+80", host, "'localhost'"},
      {"LogHost", "::1", host, "'localhost'"},
      {"LogHost", "[::1", host, "'localhost'"},
      {"LogHost", "[fe80::1%eth0]:7000", host, "'localhost'"},
      {"LogHost", "[1:2:3:4:5:6:7:8:9]", host, "'localhost'"},
      {"LogHost", "[1::2::3]", host, "'localhost'"},
      {"LogHost", "[::1]:7000", "", ""},
      {"LogHost", "[::ffff:192.0.2.1]:80", "", ""},
      {"LogHost", "[1:2:3:4:5:6:7:8]", "", ""},
      {"LogHost", "viewer:65535", "", ""},
      {"FileServer", "127.0.0.1:0", host, "'localhost'"},
      {"FileServer", "evil.example/x?y=", host, "'localhost'"},
      {"FileServer", std::string("evil\0.example", 13), host, "'localhost'"},
      {"FileServer", "caf\xE9.example", host, "'localhost'"},
      {"FileServer", "user@files.example", host, "'localhost'"},
      {"FileServer", "-files.example", host, "'localhost'"},
      {"FileServer", "files..example", host, "'localhost'"},
      {"FileServer", "999.1.1.1", host, "'localhost'"},
      {"FileServer", "01.2.3.4", host, "'localhost'"},
      {"FileServer", std::string(64, 'a') + ".example", host, "'localhost'"},
      {"FileServer", "10.0.0.1:8080", "", ""},
      {"FileServer", "files_01.corp-net.example", "", ""},
      {"IconServer", "https://icons.example:8443/", "", ""},
      {"IconServer", "ftp://icons.example", icon, "'localhost'"},
      {"IconServer", "http://icons.example/x", icon, "'localhost'"},
      {"WelcomeHost", "welcome.example:8443", "", ""},
      {"WelcomeHost", "welcome.example/", host, "'localhost'"},
      {"Registry", "/srv/prefix/user.reg", "", ""},
      {"Registry", "/srv/a\tb.reg", path, "(empty)"},
      {"Registry", "/srv/\xFF.reg", path, "(empty)"},
      {"IDELauncher", "/opt/wine/bin/wine", "", ""},
      {"IDELauncher", "wine\x01", program, "'wine'"},
      {"ConnectTimeout", "0.05", connect, "'5'"},
      {"ConnectTimeout", "301", connect, "'5'"},
      {"ConnectTimeout", "nan", connect, "'5'"},
      {"ConnectTimeout", "inf", connect, "'5'"},
      {"ConnectTimeout", "0.1", "", ""},
      {"CallTimeout", "0.0001", call, "'30'"},
      {"CallTimeout", "0", call, "'30'"},
      {"CallTimeout", "-3", call, "'30'"},
      {"CallTimeout", "5s", call, "'30'"},
      {"CallTimeout", "3600", "", ""},
      {"MaxResponseMB", "1048576", mb, "'64'"},
      {"MaxResponseMB", "0", mb, "'64'"},
      {"MaxResponseMB", "1.5", mb, "'64'"},
      {"MaxResponseMB", "1024", "", ""},
      {"LogQueueBytes", "1", queue, "'67108864'"},
      {"LogQueueBytes", "18446744073709551615", queue, "'67108864'"},
      {"LogQueueBytes", "65535", queue, "'67108864'"},
      {"LogQueueBytes", "65536", "", ""},
  };
  // Gives the variable for each key, so that every case can run twice: once from the file and once
  // from the environment.
  const struct {
    const char* key;
    const char* variable;
  } variables[] = {{"LogHost", "MIRELS_LOG_HOST"},
                   {"FileServer", "MIRELS_FILE_SERVER"},
                   {"IconServer", "MIRELS_ICON_SERVER"},
                   {"WelcomeHost", "MIRELS_WELCOME_HOST"},
                   {"Registry", "MIRELS_REGISTRY"},
                   {"IDELauncher", "MIRELS_IDE_LAUNCHER"},
                   {"ConnectTimeout", "MIRELS_CONNECT_TIMEOUT"},
                   {"CallTimeout", "MIRELS_CALL_TIMEOUT"},
                   {"MaxResponseMB", "MIRELS_MAX_RESPONSE_MB"},
                   {"LogQueueBytes", "MIRELS_LOG_QUEUE_BYTES"}};
  // How the messages quote a value.
  auto quoted = [](const std::string& v) {
    std::string out = "'";
    // The bytes are taken as unsigned: where char is signed, 0xE9 would be widened to a negative
    // number and printed as FFFFFFE9 instead of E9.
    for (unsigned char c : v) {
      // Room for the backslash, the x, two hex digits and the closing zero.
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      // Printable ASCII stands as it is and other bytes are written in hex, so a tab becomes \x09.
      // The backslash is written as \x5C, so that text which already reads \x09 cannot be taken
      // for a tab.
      out += c >= 0x20 && c < 0x7F && c != '\\' ? std::string(1, static_cast<char>(c)) : std::string(buf);
    }
    return out + "'";
  };
  const Settings defaults;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + "=" + c.value);
    const char* variable = nullptr;
    for (const auto& v : variables)
      if (c.key == v.key) variable = v.variable;
    // A key without a row in the table above must end the test here, as a std::string cannot be
    // built from a null pointer below.
    ASSERT_NE(variable, nullptr);
    TempDir dir;
    const auto file = dir / "mirels.ini";
    WriteAll(file, "; careless\n" + c.key + "=" + c.value + "\n");
    memory::MemoryEnvironment none;
    Settings fromFile = Settings::Load(file, none);
    // One of the values, evil.example/x?y=, has an equals sign of its own. The warning must quote
    // it whole, so only the first sign may part the name from the value.
    memory::MemoryEnvironment env({std::string(variable) + "=" + c.value});
    // No file of this name is written, so a warning can come only from the variable.
    Settings fromEnv = Settings::Load(dir / "none.ini", env);
    // Both routes end their message alike; only the place named before it differs.
    const std::string tail = " " + quoted(c.value) + " is refused (accepted: " + c.accepted + "); the default " +
                             (c.defaultShown == "(empty)" ? "(empty)" : c.defaultShown) + " is used";
    if (c.accepted.empty()) {
      // The text after << is evaluated only if the check fails, that is, when there is a first
      // warning to show. An empty list is not indexed.
      EXPECT_TRUE(fromFile.warnings.empty()) << fromFile.warnings[0];
      EXPECT_TRUE(fromEnv.warnings.empty()) << fromEnv.warnings[0];
      continue;
    }
    ASSERT_EQ(fromFile.warnings.size(), 1u);
    EXPECT_EQ(fromFile.warnings[0], "Settings file " + file.string() + ", line 2: " + c.key + tail);
    ASSERT_EQ(fromEnv.warnings.size(), 1u);
    EXPECT_EQ(fromEnv.warnings[0], "Environment variable " + std::string(variable) + ": " + c.key + tail);
    // All the settings are compared, not only the one the case names, so a refused value that
    // spilled into another field would show.
    for (const Settings* s : {&fromFile, &fromEnv}) {
      EXPECT_EQ(s->logHost, defaults.logHost);
      EXPECT_EQ(s->fileServer, defaults.fileServer);
      EXPECT_EQ(s->iconServer, defaults.iconServer);
      EXPECT_EQ(s->welcomeHost, defaults.welcomeHost);
      EXPECT_EQ(s->registry, defaults.registry);
      EXPECT_EQ(s->ideLauncher, defaults.ideLauncher);
      EXPECT_EQ(s->connectTimeout, defaults.connectTimeout);
      EXPECT_EQ(s->callTimeout, defaults.callTimeout);
      EXPECT_EQ(s->maxResponseBytes, defaults.maxResponseBytes);
      EXPECT_EQ(s->logQueueBytes, defaults.logQueueBytes);
    }
  }
}

// A variable that is not accepted leaves the file's value, and says so;
// several warnings come in the order read.
TEST(Settings, ARefusedVariableLeavesTheFilesValue) {
  TempDir dir;
  // Of the three values only 2048 is refused, being over the 1024 MB allowed. The other two are
  // taken, and each then meets a variable: one bad, one good.
  WriteAll(dir / "mirels.ini", "CallTimeout=12\nMaxResponseMB=2048\nFileServer=files.example:8080\n");
  memory::MemoryEnvironment env({"MIRELS_CALL_TIMEOUT=forever", "MIRELS_FILE_SERVER=files.example:8081"});
  Settings s = Settings::Load(dir / "mirels.ini", env);
  // 12 is the file's value; falling back to the default would give 30.
  EXPECT_EQ(s.callTimeout, std::chrono::seconds(12));
  EXPECT_EQ(s.maxResponseBytes, 64ull << 20);
  EXPECT_EQ(s.fileServer, "files.example:8081");
  const std::string file = (dir / "mirels.ini").string();
  // The whole list is compared, so number and order count too: the file's warning first, then the
  // environment's. The endings differ because MaxResponseMB had only its default to fall back on,
  // while CallTimeout already had 12 from the file. The accepted variable for FileServer replaces
  // the file's value without a warning.
  EXPECT_EQ(s.warnings,
            (std::vector<std::string>{
                "Settings file " + file +
                    ", line 2: MaxResponseMB '2048' is refused (accepted: a whole number of MB from 1 to 1024); the "
                    "default '64' is used",
                "Environment variable MIRELS_CALL_TIMEOUT: CallTimeout 'forever' is refused (accepted: seconds from "
                "0.1 to 3600); '12' from the settings file stays in use"}));
}

// Diradu64.exe end to end under Wine, driven from Linux: a fresh Wine prefix
// whose IDE keys are written with Wine's reg tool, the stand-in bds.exe where
// the keys point, a ZeroMQ ROUTER playing the log viewer and an HTTP file
// server, both on free loopback ports of this machine. The program runs on
// Qt's offscreen platform; it must announce itself, dump the installations
// and the library lists, answer a ping, write its automatic backup, write the
// lists it loads from its folder to the registry (Wine's reg tool sees them
// while the program still runs), and end with status 0 on the viewer's "quit".
//
// Needs the Windows build: MIRELS_WIN_DIRADU (Diradu64.exe) and MIRELS_WIN_BDS
// (the stand-in bds.exe); skipped without them or without Wine.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/log/remotelog.h"
#include "foundation/log/zcompress.h"
#include "mirels_version.h"
#include "tests/log/viewer.h"
#include "tests/portable.h"

namespace fs = std::filesystem;
using json = nlohmann::json;
using mirels::testing::Viewer;
using mirels::testing::ViewerMsg;

namespace {

constexpr int kStartSeconds = 120;  // Wine's first start of a program in a new prefix is slow
constexpr int kStepSeconds = 60;

const std::string kStudio = "C:\\Program Files (x86)\\Embarcadero\\Studio\\";
const std::string kBds = "HKCU\\Software\\Embarcadero\\BDS\\";
// Text that the ANSI code page holds and text that it does not.
const std::string kUmlaut =
    "C:\\Komponenten\\Gr\xC3\xB6\xC3\x9F"
    "e";                                                                                 // Größe
const std::string kBeyondAnsi = "C:\\\xD0\x91\xD0\xB8\xD0\xB1\xD0\xBB\xD0\xB8\xD0\xBE";  // Библио

bool OnPath(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// The object dumps' JSON with every escape resolved, so that searching it
// finds UTF-8 text.
std::string Plain(const std::string& dumpData) {
  std::string text;
  try {
    text = mirels::ZDecompress(dumpData);
  } catch (const std::exception& e) {
    return std::string("(not a dump: ") + e.what() + ")";
  }
  json j = json::parse(text, nullptr, false);
  return j.is_discarded() ? text : j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Text as it stands inside a JSON string (backslashes doubled).
std::string InJson(const std::string& text) {
  const std::string quoted = json(text).dump(-1, ' ', false);
  return quoted.substr(1, quoted.size() - 2);
}

class DiraduUnderWine : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* exe = std::getenv("MIRELS_WIN_DIRADU");
    const char* bds = std::getenv("MIRELS_WIN_BDS");
    if (!exe || !*exe || !bds || !*bds)
      GTEST_SKIP()
          << "set MIRELS_WIN_DIRADU and MIRELS_WIN_BDS to the Windows build's Diradu64.exe and stand-in bds.exe";
    if (!OnPath("wine") || !OnPath("wineserver") || !OnPath("wineboot")) GTEST_SKIP() << "Wine is not installed";
    exe_ = exe;
    bds_ = bds;
    root_ = mirels::testing::MakeTempDir("mirels-diradu-wine-");
    ASSERT_FALSE(root_.empty());
    prefix_ = root_ / "prefix";
    fs::create_directories(root_ / "home");
    // Wine's crash debugger off: a crash of the program ends it at once with
    // the exception's code, where winedbg could end it with status 0.
    ASSERT_EQ(Shell("timeout 300 wineboot -i >/dev/null 2>&1 && wine reg add "
                    "'HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug' /v Debugger /t REG_SZ "
                    "/d '' /f >/dev/null && timeout 120 wineserver -w"),
              0)
        << "a fresh Wine prefix could not be made in " << prefix_;
  }

  void TearDown() override {
    if (child_ > 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    if (!prefix_.empty()) Shell("wineserver -k >/dev/null 2>&1; timeout 60 wineserver -w");
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }

  // The prefix's Wine environment. Wine's menu builder and the browser
  // components stay off; home is the test's folder; no display.
  std::string Env() const {
    return "HOME=" + Quote((root_ / "home").string()) + " WINEPREFIX=" + Quote(prefix_.string()) +
           " WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d' DISPLAY= ";
  }
  int Shell(const std::string& command) const { return std::system((Env() + "sh -c " + Quote(command)).c_str()); }
  // Through a file, not a pipe: Wine's background services, when a command
  // starts them, inherit its output and would hold a pipe open until the
  // server ends.
  std::string Output(const std::string& command) const {
    const fs::path file = root_ / "output.txt";
    std::system((Env() + "sh -c " + Quote(command) + " </dev/null >" + Quote(file.string()) + " 2>&1").c_str());
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void RegAdd(const std::string& key, const std::string& name, const std::string& type, const std::string& data) {
    const std::string cmd = "timeout 60 wine reg add " + Quote(key) + " /v " + Quote(name) + " /t " + type + " /d " +
                            Quote(data) + " /f";
    ASSERT_EQ(Shell(cmd + " >/dev/null 2>&1"), 0) << cmd;
  }
  std::string RegQuery(const std::string& key) const { return Output("timeout 60 wine reg query " + Quote(key)); }
  // The key and its subkeys as Wine's reg tool exports them, in UTF-8.
  std::string Export(const std::string& key) const {
    const fs::path file = root_ / "export.reg";
    std::error_code ec;
    fs::remove(file, ec);
    if (Shell("timeout 60 wine reg export " + Quote(key) + " " + Quote("Z:" + file.string()) + " /y >/dev/null 2>&1") !=
        0)
      return "(reg export failed)";
    const std::string bytes = ReadFile(file);
    std::string utf8;  // from UTF-16LE after the mark; the Basic Multilingual Plane is enough here
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const unsigned c = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
      if (c < 0x80) {
        utf8 += static_cast<char>(c);
      } else if (c < 0x800) {
        utf8 += static_cast<char>(0xC0 | (c >> 6));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        utf8 += static_cast<char>(0xE0 | (c >> 12));
        utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    return utf8;
  }

  fs::path Drive() const { return prefix_ / "drive_c"; }

  // Every message from the program so far, kept so that a later wait can
  // find one that came before it.
  std::vector<ViewerMsg> seen_;
  std::optional<ViewerMsg> WaitFor(Viewer& viewer, const std::function<bool(const ViewerMsg&)>& pred, int seconds) {
    for (const ViewerMsg& m : seen_)
      if (pred(m)) return m;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (Ended()) break;
      auto m = viewer.Next(200);
      if (!m) continue;
      seen_.push_back(*m);
      if (pred(*m)) return m;
    }
    return std::nullopt;
  }
  std::optional<ViewerMsg> WaitForText(Viewer& viewer, const std::string& text, int seconds) {
    return WaitFor(
        viewer, [&](const ViewerMsg& m) { return m.rec.MessageText == text; }, seconds);
  }
  std::string Seen() const {
    std::string out;
    for (const ViewerMsg& m : seen_) {
      out += "  " + m.rec.MessageText.substr(0, 120);
      if (m.rec.DataFormat == mirels::DataFormat::ObjectDump)
        out += " [dump] " + Plain(m.rec.Data).substr(0, 300);
      else if (!m.rec.Data.empty())
        out += " [" + std::to_string(m.rec.DataFormat) + "] " + m.rec.Data.substr(0, 300);
      out += "\n";
    }
    return out;
  }

  // The program's status once it ended (the wait status), or -1 while it runs.
  int status_ = -1;
  bool Ended() {
    if (child_ <= 0) return true;
    int st = 0;
    if (::waitpid(child_, &st, WNOHANG) == child_) {
      status_ = st;
      child_ = -1;
      return true;
    }
    return false;
  }
  bool WaitEnd(int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
      if (Ended()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  void Start(const std::string& windowsExe, const std::string& extraEnv, const fs::path& log) {
    const std::string cmd = Env() + extraEnv + " exec wine " + Quote(windowsExe) +
                            " -platform offscreen --test-load-and-write-lists >" + Quote(log.string()) + " 2>&1";
    child_ = ::fork();
    if (child_ == 0) {
      ::setpgid(0, 0);
      ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }

  std::string exe_, bds_;
  fs::path root_, prefix_;
  pid_t child_ = -1;
};

TEST_F(DiraduUnderWine, StartsReportsWritesBackAndQuits) {
  // The IDE: two versions whose "App" is the stand-in, one whose executable
  // is missing (not listed), values of every type beside the ones read, text
  // outside ASCII, the library lists and the TMS WEB Core list.
  for (const char* v : {"22.0", "23.0"}) {
    const fs::path bin = Drive() / "Program Files (x86)/Embarcadero/Studio" / v / "bin";
    fs::create_directories(bin);
    fs::copy_file(bds_, bin / "bds.exe", fs::copy_options::overwrite_existing);
  }
  RegAdd(kBds + "21.0", "App", "REG_SZ", kStudio + "21.0\\bin\\bds.exe");
  RegAdd(kBds + "22.0", "App", "REG_SZ", kStudio + "22.0\\bin\\bds.exe");
  RegAdd(kBds + "22.0", "RootDir", "REG_SZ", kStudio + "22.0\\");
  RegAdd(kBds + "22.0", "ProductVersion", "REG_SZ", "28");
  RegAdd(kBds + "23.0", "App", "REG_SZ", kStudio + "23.0\\bin\\bds.exe");
  RegAdd(kBds + "23.0", "RootDir", "REG_EXPAND_SZ", kStudio + "23.0\\");
  RegAdd(kBds + "23.0", "ProductVersion", "REG_SZ", "29");
  RegAdd(kBds + "23.0", "Edition", "REG_MULTI_SZ", "Architect\\0Enterprise");
  RegAdd(kBds + "23.0", "Build", "REG_DWORD", "12345");
  RegAdd(kBds + "23.0", "Stamp", "REG_QWORD", "0x123456789");
  RegAdd(kBds + "23.0", "Blob", "REG_BINARY", "00ff10");
  RegAdd(kBds + "23.0", "Marker", "REG_NONE", "");
  RegAdd(kBds + "23.0\\Environment Variables", "Comps", "REG_SZ", kUmlaut);
  RegAdd(kBds + "23.0\\Environment Variables", "Far", "REG_EXPAND_SZ", kBeyondAnsi);
  RegAdd(kBds + "23.0\\Library\\Win32", "Search Path", "REG_SZ",
         "$(BDSLIB)\\$(Platform)\\release;" + kUmlaut + "\\Win32");
  RegAdd(kBds + "23.0\\Library\\Win64", "Search Path", "REG_EXPAND_SZ",
         "$(BDSLIB)\\$(Platform)\\release;C:\\Athens\\Win64");
  RegAdd(kBds + "23.0\\Library\\Win64", "Count", "REG_DWORD", "7");
  RegAdd("HKCU\\Software\\tmssoftware\\TMS WEB Core", "LibraryPaths", "REG_SZ", "C:\\TMS WEB Core\\Core Source");
  RegAdd("HKCU\\Software\\tmssoftware\\TMS FNC Core", "WebLibPath", "REG_SZ", "C:\\TMS FNC Core\\Web");

  // The program in its own folder of the prefix, with its settings file; the
  // lists it is to load, in its DelphiPaths folder (Load Paths reads them).
  const fs::path appDir = Drive() / "Mirels";
  fs::create_directories(appDir);
  fs::copy_file(exe_, appDir / "Diradu64.exe");
  const std::string newWin32 = "$(BDSLIB)\\$(Platform)\\release;" + kBeyondAnsi + "\\Win32;C:\\Added\\Win32";
  WriteFile(appDir / "DelphiPaths" / "Win32.txt", newWin32);
  // The product path at the end was added at reading: it is not stored.
  WriteFile(appDir / "DelphiPaths" / "WEBCORE.txt",
            "C:\\TMS WEB Core\\Core Source;C:\\TMS WEB Core\\Extra;C:\\TMS FNC Core\\Web");

  // The peers: the log viewer and the file server, each on a free loopback port.
  Viewer viewer;
  httplib::Server server;
  std::mutex callsMutex;
  std::multiset<std::string> calls;
  auto value = [](httplib::Response& res, const json& v) {
    res.set_content(json{{"value", v}}.dump(), "application/json");
  };
  server.Post("/fs2/iFS/GetPathMap", [&](const httplib::Request&, httplib::Response& res) {
    {
      std::lock_guard<std::mutex> l(callsMutex);
      calls.insert("GetPathMap");
    }
    value(res, "http://127.0.0.1/e2e=D:\\e2e");
  });
  server.Post("/fs2/iFS/DownloadFileText", [&](const httplib::Request& req, httplib::Response& res) {
    json in = json::parse(req.body, nullptr, false);
    const std::string path = in.is_object() && in.contains("apath") && in["apath"].is_string()
                                 ? in["apath"].get<std::string>()
                                 : "";
    {
      std::lock_guard<std::mutex> l(callsMutex);
      calls.insert("DownloadFileText " + path);
    }
    if (path != "D:\\e2e\\Dev\\Mirels\\cfg.json") {
      res.status = 404;
      res.set_content(R"({"error":{"code":"NotFound","message":"File not found"}})", "application/json");
      return;
    }
    value(res, R"({"urlWelcome": "http://127.0.0.1:9/welcome"})");
  });
  const int serverPort = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(serverPort, 0);
  std::thread serving([&] { server.listen_after_bind(); });
  struct Stop {
    httplib::Server& s;
    std::thread& t;
    ~Stop() {
      s.stop();
      if (t.joinable()) t.join();
    }
  } stop{server, serving};

  // The file server from the settings file beside the program, the log
  // viewer from the environment.
  WriteFile(appDir / "mirels.ini", "FileServer=127.0.0.1:" + std::to_string(serverPort) + "\r\n");
  const fs::path log = root_ / "diradu64.log";
  Start("C:\\Mirels\\Diradu64.exe", "MIRELS_HOME= MIRELS_LOG_HOST=127.0.0.1:" + std::to_string(viewer.port()), log);

  // It announces itself: the information text names the executable.
  auto hello = WaitFor(
      viewer,
      [](const ViewerMsg& m) { return m.rec.MessageText.find("C:\\Mirels\\Diradu64.exe") != std::string::npos; },
      kStartSeconds);
  ASSERT_TRUE(hello) << "no information text from Diradu64.exe within " << kStartSeconds << " s; seen:\n"
                     << Seen() << "output:\n"
                     << ReadFile(log);
  const std::string id = hello->id;
  ASSERT_FALSE(id.empty());
  // Its version, as the program's version information gives it.
  EXPECT_NE(hello->rec.MessageText.find(std::string("AppVer=") + MIRELS_BUILD_NUMBER + " - " + MIRELS_VERSION),
            std::string::npos)
      << hello->rec.MessageText;
  // It names the screen it runs on (Wine has one even without a display).
  EXPECT_EQ(hello->rec.MessageText.find("\r\nDeviceScreenCount=0\r\n"), std::string::npos) << hello->rec.MessageText;
  EXPECT_NE(hello->rec.MessageText.find("\r\nDeviceScreenCount="), std::string::npos) << hello->rec.MessageText;

  // The installations and the library lists, dumped; each installed version
  // (the one without its executable is not), loaded and dumped.
  auto installations = WaitForText(viewer, "installations", kStepSeconds);
  ASSERT_TRUE(installations) << "no installations dump; seen:\n" << Seen() << "output:\n" << ReadFile(log);
  EXPECT_NE(Plain(installations->rec.Data).find("TInstallationList"), std::string::npos);
  auto paths = WaitForText(viewer, "Paths", kStepSeconds);
  ASSERT_TRUE(paths) << "no Paths dump; seen:\n" << Seen();
  EXPECT_NE(Plain(paths->rec.Data).find(R"("LastBackupFolder":"C:\\Mirels\\Backups\\AUTO )"), std::string::npos)
      << Plain(paths->rec.Data);
  auto athens = WaitForText(viewer, "Delphi Athens", kStepSeconds);
  ASSERT_TRUE(athens) << "23.0 was not dumped; seen:\n" << Seen();
  const std::string v23 = Plain(athens->rec.Data);
  EXPECT_NE(v23.find(R"("Installed":"True")"), std::string::npos) << v23;
  EXPECT_NE(v23.find(R"("ProductVersion":"29")"), std::string::npos) << v23;
  // (RootDir is a REG_EXPAND_SZ value.)
  EXPECT_NE(v23.find(R"("RootPath":")" + InJson(kStudio + "23.0\\") + "\""), std::string::npos) << v23;
  auto alexandria = WaitForText(viewer, "Delphi Alexandria", kStepSeconds);
  ASSERT_TRUE(alexandria) << "22.0 was not dumped; seen:\n" << Seen();
  for (const ViewerMsg& m : seen_) EXPECT_EQ(m.rec.MessageText.find("Sydney"), std::string::npos) << "21.0 has no IDE";

  // A ping is answered.
  viewer.Command(id, -6, "", "e2e");
  auto pong = WaitFor(
      viewer, [](const ViewerMsg& m) { return m.rec.DataFormat == -6; }, kStepSeconds);
  ASSERT_TRUE(pong) << "no answer to the ping";
  EXPECT_EQ(pong->rec.Data, "AllGood");

  // The lists from the folder were written to the registry: Wine's reg tool
  // sees them while the program (and so the Wine server) still runs.
  auto wrote = WaitFor(
      viewer,
      [](const ViewerMsg& m) {
        return m.rec.MessageText.find("Wrote to reg") == 0 &&
               m.rec.MessageText.find("LibraryPaths") != std::string::npos;
      },
      kStepSeconds);
  ASSERT_TRUE(wrote) << "the lists were not written; seen:\n" << Seen();
  // Each written list is reported as "Wrote to reg <key>><value> = <text>".
  auto written = [&](const std::string& list) {
    const std::string head = "Wrote to reg Software\\Embarcadero\\BDS\\23.0\\Library\\" + list + ">Search Path = ";
    auto m = WaitFor(
        viewer, [&](const ViewerMsg& x) { return x.rec.MessageText.rfind(head, 0) == 0; }, 1);
    return m ? m->rec.MessageText.substr(head.size()) : std::string("(not written)");
  };
  EXPECT_EQ(written("Win64"), "$(BDSLIB)\\$(Platform)\\release;C:\\Athens\\Win64");  // read from a REG_EXPAND_SZ
  EXPECT_EQ(written("Win32"), newWin32) << "the list from DelphiPaths\\Win32.txt was not loaded; seen:\n" << Seen();
  ASSERT_FALSE(Ended()) << "Diradu64.exe ended early; output:\n" << ReadFile(log);
  const std::string win32 = RegQuery(kBds + "23.0\\Library\\Win32");
  EXPECT_NE(win32.find("C:\\Added\\Win32"), std::string::npos) << win32;
  const std::string webcore = RegQuery("HKCU\\Software\\tmssoftware\\TMS WEB Core");
  EXPECT_NE(webcore.find("C:\\TMS WEB Core\\Core Source;C:\\TMS WEB Core\\Extra"), std::string::npos) << webcore;
  EXPECT_EQ(webcore.find("FNC Core"), std::string::npos) << "the product path was stored: " << webcore;
  // The values of other types beside the lists are as they were.
  const std::string key = RegQuery(kBds + "23.0");
  EXPECT_NE(key.find("0x3039"), std::string::npos) << key;  // REG_DWORD 12345
  EXPECT_NE(key.find("00FF10"), std::string::npos) << key;  // REG_BINARY
  EXPECT_NE(key.find("Architect\\0Enterprise"), std::string::npos) << key;
  EXPECT_NE(RegQuery(kBds + "23.0\\Library\\Win64").find("REG_DWORD"), std::string::npos);
  // The exact texts, outside ASCII too, and the QWORD (which the query does
  // not print): Wine's export, in UTF-16.
  const std::string exported = Export(kBds + "23.0");
  EXPECT_NE(exported.find("\"Search Path\"=\"" + InJson(newWin32) + "\""), std::string::npos) << exported;
  EXPECT_NE(exported.find("\"Stamp\"=hex(b):89,67,45,23,01,00,00,00"), std::string::npos) << exported;

  // The automatic backup of the lists as read at start.
  std::vector<fs::path> autos;
  for (const auto& e : fs::directory_iterator(appDir / "Backups"))
    if (e.path().filename().string().rfind("AUTO ", 0) == 0) autos.push_back(e.path());
  ASSERT_FALSE(autos.empty()) << "no AUTO backup folder in " << (appDir / "Backups");
  bool backupWin64 = false, backupWin32 = false;
  for (const fs::path& dir : autos) {
    if (ReadFile(dir / "Win64.txt") == "$(BDSLIB)\\$(Platform)\\release\r\nC:\\Athens\\Win64\r\n") backupWin64 = true;
    // Text that the ANSI code page holds is written in it (Windows-1252 here).
    if (ReadFile(dir / "Win32.txt") ==
        "$(BDSLIB)\\$(Platform)\\release\r\nC:\\Komponenten\\Gr\xF6\xDF"
        "e\\Win32\r\n")
      backupWin32 = true;
  }
  EXPECT_TRUE(backupWin64) << "no backup of the Win64 list as it was read";
  EXPECT_TRUE(backupWin32) << "no backup of the Win32 list as it was read, in the ANSI code page";

  // The file server gave the configuration.
  {
    std::lock_guard<std::mutex> l(callsMutex);
    EXPECT_EQ(calls.count("GetPathMap"), 1u);
    EXPECT_EQ(calls.count("DownloadFileText D:\\e2e\\Dev\\Mirels\\cfg.json"), 1u);
  }

  // "quit" from the viewer ends it, with status 0.
  viewer.Command(id, -4, mirels::ZCompress("quit"), "e2e");
  const bool ended = WaitEnd(kStepSeconds);
  if (!ended)
    WaitFor(
        viewer, [](const ViewerMsg&) { return false; }, 2);
  ASSERT_TRUE(ended) << "Diradu64.exe still runs " << kStepSeconds << " s after quit; seen:\n" << Seen();
  ASSERT_TRUE(WIFEXITED(status_)) << "ended by a signal";
  EXPECT_EQ(WEXITSTATUS(status_), 0) << "output:\n" << ReadFile(log);
}

}  // namespace

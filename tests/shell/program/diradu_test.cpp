// Diradu64 itself, started as a user starts it, on Qt's offscreen platform
// with two screens: a ZeroMQ ROUTER plays the log viewer and an HTTP server
// plays the file server, both on free loopback ports; the registry is the
// demo's file in a fresh folder. What the viewer receives at start, and
// later on its requests, is checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/log/zcompress.h"
#include "tests/log/viewer.h"
#include "tests/portable.h"

namespace fs = std::filesystem;
using mirels::testing::Viewer;
using mirels::testing::ViewerMsg;

namespace {

constexpr int kWaitMs = 60000;  // a loaded machine may take long to start a Qt program

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

fs::path SourceDir() {
  const char* s = std::getenv("MIRELS_SOURCE_DIR");
  return s ? fs::path(s) : fs::path(MIRELS_SOURCE_DIR_FALLBACK);
}

// The program with its peers, in a folder of its own; ended with its process
// group (and so with any helper process it started).
class DiraduProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = mirels::testing::MakeTempDir("mirels-diradu-");
    ASSERT_FALSE(root_.empty());
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "wine" / "drive_c");
    fs::copy_file(SourceDir() / "app/shell/demo/user.reg", root_ / "wine" / "user.reg");
    // Two screens, the primary first; the offscreen platform reads them from
    // its configuration file.
    WriteFile(root_ / "screens.json",
              R"({"screens": [{"name": "Primary", "x": 0, "y": 0, "width": 1366, "height": 768},)"
              R"( {"name": "Second", "x": 1366, "y": 0, "width": 1024, "height": 1280}]})");
    server_.Post("/fs2/iFS/GetPathMap", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"value": "http://127.0.0.1/e2e=D:\\e2e"})", "application/json");
    });
    server_.Post("/fs2/iFS/DownloadFileText", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"value": "{\"urlWelcome\": \"http://127.0.0.1:9/welcome\"}"})", "application/json");
    });
    serverPort_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(serverPort_, 0);
    serving_ = std::thread([this] { server_.listen_after_bind(); });
  }

  void TearDown() override {
    if (child_ > 0) {
      ::kill(-child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    server_.stop();
    if (serving_.joinable()) serving_.join();
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }

  void Start() {
    const fs::path log = log_ = root_ / "diradu64.log";
    // A runtime folder of its own, as a desktop session gives: without one Qt
    // logs a warning of its own ahead of the start-up records.
    const fs::path runtime = root_ / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    const std::string platform = "offscreen:configfile=" + (root_ / "screens.json").string();
    const std::vector<std::pair<std::string, std::string>> env = {
        {"QT_QPA_PLATFORM", platform},
        {"XDG_RUNTIME_DIR", runtime.string()},
        {"MIRELS_HOME", (root_ / "home").string()},
        {"MIRELS_REGISTRY", (root_ / "wine" / "user.reg").string()},
        {"WINEPREFIX", (root_ / "wine").string()},
        {"MIRELS_LOG_HOST", "127.0.0.1:" + std::to_string(viewer_.port())},
        {"MIRELS_FILE_SERVER", "127.0.0.1:" + std::to_string(serverPort_)},
    };
    child_ = ::fork();
    if (child_ == 0) {
      ::setpgid(0, 0);
      for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
      ::unsetenv("MIRELS_DEMO_SHOW");
      ::unsetenv("MIRELS_STARTUP_MARKS");
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
      }
      ::execl(MIRELS_DIRADU, MIRELS_DIRADU, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::setpgid(child_, child_);
  }

  bool Running() {
    if (child_ <= 0) return false;
    if (::waitpid(child_, nullptr, WNOHANG) == child_) {
      child_ = -1;
      return false;
    }
    return true;
  }

  // The next record that `pred` accepts; every record is kept in seen_.
  std::optional<ViewerMsg> WaitFor(const std::function<bool(const ViewerMsg&)>& pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (std::chrono::steady_clock::now() < end && Running()) {
      auto m = viewer_.Next(200);
      if (!m || m->id.empty()) continue;
      seen_.push_back(*m);
      if (pred(*m)) return m;
    }
    return std::nullopt;
  }

  std::string Seen() const {
    std::string out;
    for (const ViewerMsg& m : seen_)
      out += "  [" + std::to_string(m.rec.DataFormat) + "] " + m.rec.MessageText.substr(0, 100) + "\n";
    return out + "output:\n" + ReadFile(log_);
  }

  Viewer viewer_;
  httplib::Server server_;
  int serverPort_ = 0;
  std::thread serving_;
  fs::path root_, log_;
  pid_t child_ = -1;
  std::vector<ViewerMsg> seen_;
};

bool IsInformationText(const ViewerMsg& m) { return m.rec.DataFormat == 0 && m.rec.MessageText.rfind("!n=", 0) == 0; }

// The information text names the screens the program runs on: at start,
// right after the announcement and before the window's records, and again
// in the answer to the viewer's request for it (command -5) and to the
// command text "init".
TEST_F(DiraduProgram, InformationTextNamesTheScreensAtStartAndLater) {
  Start();
  auto hello = WaitFor(IsInformationText);
  ASSERT_TRUE(hello) << "no information text; seen:\n" << Seen();
  const std::string info = hello->rec.MessageText;
  EXPECT_TRUE(Contains(info, "\r\nDeviceScreenCount=2\r\n")) << info;
  EXPECT_TRUE(Contains(info, "\r\nDeviceScreenSize=1366x768\r\n")) << info;
  EXPECT_TRUE(Contains(info, "\r\nDeviceWidth=1366\r\n")) << info;
  EXPECT_TRUE(Contains(info, "\r\nDeviceHeight=768\r\n")) << info;
  // The announcement first, then the information text (Qt's own messages,
  // which the log takes too, may come at any time from any thread).
  std::vector<ViewerMsg> ours;
  for (const ViewerMsg& m : seen_)
    if (m.rec.MessageText.rfind("Qt = ", 0) != 0) ours.push_back(m);
  ASSERT_EQ(ours.size(), 2u) << Seen();
  EXPECT_EQ(ours[0].rec.DataFormat, -1);
  EXPECT_EQ(ours[0].rec.MessageText, "connected");
  // Then the window's creation: the path map from the file server.
  ASSERT_TRUE(WaitFor([](const ViewerMsg& m) { return m.rec.MessageText == "Pathmap"; })) << Seen();

  viewer_.Command(hello->id, -5, "", "e2e");
  auto answer = WaitFor([](const ViewerMsg& m) { return m.rec.DataFormat == -5; });
  ASSERT_TRUE(answer) << "no answer to -5; seen:\n" << Seen();
  EXPECT_EQ(answer->rec.Data, info);

  viewer_.Command(hello->id, -4, mirels::ZCompress("init"), "e2e");
  auto again = WaitFor(IsInformationText);
  ASSERT_TRUE(again) << "no information text after \"init\"; seen:\n" << Seen();
  EXPECT_EQ(again->rec.MessageText, info);
}

}  // namespace

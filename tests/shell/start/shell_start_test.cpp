// The window's start-up objects against a real HTTP server on a loopback
// port that plays the file server, and against no server at all.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/shell/start/shell_start.h"
#include "foundation/json/xjops.h"
#include "platform/settings.h"
#include "tests/fileservice/fs_fixture.h"

using namespace mirels;
using namespace mirels::shell;
using namespace fstest;

namespace {

// Points the current settings at the base fixture's loopback server, so a ShellStart built in a
// test reaches it without being given an address. Those settings outlive a test, so TearDown drops
// them; otherwise a later test could start with a port that is gone.
class ShellStartTest : public FileServiceTest {
 protected:
  void SetUp() override {
    FileServiceTest::SetUp();
    UseFileServer("127.0.0.1:" + std::to_string(server->port()));
  }
  void TearDown() override {
    platform::ResetCurrentSettings();
    FileServiceTest::TearDown();
  }
  static void UseFileServer(const std::string& host) {
    platform::Settings s;
    s.fileServer = host;
    s.welcomeHost = "welcome.test";
    platform::SetCurrentSettings(s);
  }
  fs::path CfgFile() const { return Home() / "CFG" / "(tMirel64CFG).json"; }
  // The creation steps that come before the file server, as the window runs them.
  void Create(ShellStart& s) {
    // CreateCFG comes first because SaveCFG writes the object it makes. Saving before loadFS is
    // what leaves the defaults in the local file when a server copy is applied later.
    s.CreateCFG();
    s.SaveCFG();
    s.CreateIcons();
  }
};

TEST_F(ShellStartTest, DefaultsAreSavedAndAPartialServerCopyKeepsTheRest) {
  ShellStart s(Home().string());
  Create(s);
  EXPECT_EQ(s.CFG->FurlWelcome, "Https://welcome.test");
  EXPECT_EQ(s.CFG->FTheme, "Polar Light");
  auto saved = nlohmann::json::parse(ReadFile(CfgFile()));
  EXPECT_EQ(saved["urlWelcome"], "Https://welcome.test");
  EXPECT_EQ(saved["Theme"], "Polar Light");

  // The text names one key, so FTheme must survive: fields missing from the JSON keep their
  // values.
  xjtoObject(R"({"urlWelcome":"https://w.example/"})", s.CFG.get(), true);
  EXPECT_EQ(s.CFG->FurlWelcome, "https://w.example/");
  EXPECT_EQ(s.CFG->FTheme, "Polar Light");
  // Unreadable text leaves the defaults and is no failure.
  ShellStart t(Home().string());
  t.CreateCFG();
  EXPECT_NO_THROW(xjtoObject("", t.CFG.get(), true));
  EXPECT_NO_THROW(xjtoObject("{not json", t.CFG.get(), true));
  EXPECT_EQ(t.CFG->FurlWelcome, "Https://welcome.test");
}

TEST_F(ShellStartTest, IconStoreIsRootedAtTheIconServerAndFetchesNothing) {
  ShellStart s(Home().string());
  s.CreateIcons();
  ASSERT_TRUE(s.Icons);
  EXPECT_NE(s.Icons->RootURL().find("mirels"), std::string::npos);
  EXPECT_EQ(s.Icons->IconCount(), 0);
  EXPECT_TRUE(server->seen().empty());
}

TEST_F(ShellStartTest, LoadFSRootsAtTheFirstMapLineAndAppliesTheServerCopyInMemoryOnly) {
  // The configuration is looked up at the root of the first map line, D:\data, joined with the
  // relative name Dev\Mirels\cfg.json. With another root this file would be missed and FurlWelcome
  // would keep its default.
  WriteFile(server->Local("D:\\data\\Dev\\Mirels\\cfg.json"), R"({"urlWelcome":"https://w.example/"})");
  ShellStart s(Home().string());
  Create(s);
  s.loadFS();
  ASSERT_TRUE(s.fs && s.fs->ActiveRoot());
  EXPECT_EQ(s.fs->ActiveRoot()->FPath, "D:\\data");
  EXPECT_EQ(s.CFG->FurlWelcome, "https://w.example/");
  EXPECT_EQ(s.WelcomeURL(), "https://w.example/");
  EXPECT_EQ(s.CFG->FTheme, "Polar Light");
  EXPECT_TRUE(logs.has("Downloaded CFG", xNormal));
  // The local file keeps the defaults.
  EXPECT_EQ(nlohmann::json::parse(ReadFile(CfgFile()))["urlWelcome"], "Https://welcome.test");
  ASSERT_FALSE(server->seen("/fs2/iFS/DownloadFileText").empty());

  // Re-reading the map keeps the root chosen at start.
  tbsPathMapItem* root = s.fs->ActiveRoot();
  s.Button3Click();
  EXPECT_EQ(s.fs->ActiveRoot(), root);
  EXPECT_EQ(s.fs->ActiveRoot()->FPath, "D:\\data");
}

TEST_F(ShellStartTest, LoadFSFailsWithoutAServerOrWithAnEmptyMapAndLeavesTheDefaults) {
  {
    // This is a successful answer that holds no map lines, so loadFS throws. It has created fs by
    // then, which is why ActiveRoot() can be asked below and gives null.
    server->On("/fs2/iFS/GetPathMap", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"value":""})", "application/json");
    });
    ShellStart s(Home().string());
    Create(s);
    EXPECT_ANY_THROW(s.loadFS());
    EXPECT_EQ(s.fs->ActiveRoot(), nullptr);
    EXPECT_EQ(s.CFG->FurlWelcome, "Https://welcome.test");
  }
  // The port is read before reset() destroys the server, then used again, so the connection is
  // refused instead of answered.
  const int port = server->port();
  server.reset();  // nothing listens there now
  const std::string host = "127.0.0.1:" + std::to_string(port);
  UseFileServer(host);
  ShellStart s(Home().string());
  Create(s);
  try {
    s.loadFS();
    ADD_FAILURE() << "no failure";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "Reading the path map from the file server " + host + " failed: File server " +
                                         host + " refused the connection for GetPathMap");
  }
  EXPECT_EQ(s.CFG->FurlWelcome, "Https://welcome.test");
  // What needs the client says so instead of using a missing root.
  ShellStart none(Home().string());
  EXPECT_ANY_THROW(none.CHeckOnline());
  EXPECT_ANY_THROW(none.Button3Click());
}

// A failed exchange names what was being done and with which server.
TEST_F(ShellStartTest, FailuresNameTheActionAndTheServer) {
  const std::string host = "127.0.0.1:" + std::to_string(server->port());
  auto fail = [](int status, std::string body) {
    // status and body are captured by value because the handler runs on a later request, after
    // fail has returned.
    return [status, body](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    };
  };
  // Each row replaces one answer, runs act and compares the whole message. The answer's body
  // decides what follows the status: the 404 carries a JSON error, so its text "File not found" is
  // appended, while the HTML of the 500 and the empty body of the 503 add nothing. The empty map
  // comes with status 200, so its message reports no failed call.
  struct Case {
    std::string path;
    httplib::Server::Handler answer;
    std::function<void(ShellStart&)> act;
    std::string message;
  } cases[] = {
      {"/fs2/iFS/GetPathMap", fail(500, "<html>oops</html>"), [](ShellStart& s) { s.loadFS(); },
       "Reading the path map from the file server " + host + " failed: File server " + host +
           " answered GetPathMap with 500 Internal Server Error"},
      {"/fs2/iFS/GetPathMap", fail(200, R"({"value":""})"), [](ShellStart& s) { s.loadFS(); },
       "The file server " + host + " sent an empty path map"},
      {"/fs2/iFS/DownloadFileText", fail(404, R"({"error":{"code":"NotFound","message":"File not found"}})"),
       [](ShellStart& s) { s.loadFS(); },
       "Reading the configuration Dev\\Mirels\\cfg.json from the file server " + host + " failed: File server " + host +
           " answered DownloadFileText with 404 Not Found: File not found"},
      {"/fs2/iFS/GetItems", fail(503, ""),
       [](ShellStart& s) {
         s.loadFS();
         s.CHeckOnline();
       },
       "Listing the path lists of d:\\dev\\delphi\\Paths on the file server " + host + " failed: File server " + host +
           " answered GetItems with 503 Service Unavailable"},
  };
  for (auto& c : cases) {
    server->On(c.path, c.answer);
    ShellStart s(Home().string());
    Create(s);
    try {
      c.act(s);
      ADD_FAILURE() << "no failure for " << c.path;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.path;
    }
    // Passing nullptr brings back the server's ordinary answer. Otherwise the empty path map of
    // the second row would stop the later rows before they reach the call they test.
    server->On(c.path, nullptr);
  }
}

// Values of the settings that were refused are logged when the window
// starts, and a failure with the file server names them after its own
// message: the defaults used instead may be why it failed.
TEST_F(ShellStartTest, RefusedSettingsAreLoggedAndNamedWithAFailure) {
  const std::string host = "127.0.0.1:" + std::to_string(server->port());
  // 1048576 is above the maximum of 1024, and the timeout 0.0001 below is under the minimum of
  // 0.1, so one value is refused from each source.
  fstest::WriteFile(Home() / "mirels.ini", "MaxResponseMB=1048576\n");
  platform.environment->set("MIRELS_FILE_SERVER", host);
  platform.environment->set("MIRELS_CALL_TIMEOUT", "0.0001");
  // Drops the settings installed by SetUp so that the file and the environment are read instead.
  // This is why MIRELS_FILE_SERVER is set above: the test server's address would be lost with
  // them.
  platform::ResetCurrentSettings();
  const std::string file = "Settings file " + (Home() / "mirels.ini").string() +
                           ", line 1: MaxResponseMB '1048576' is refused (accepted: a whole number of MB from 1 to "
                           "1024); the default '64' is used";
  const std::string variable =
      "Environment variable MIRELS_CALL_TIMEOUT: CallTimeout '0.0001' is refused (accepted: seconds from 0.1 to "
      "3600); the default '30' is used";
  server->On("/fs2/iFS/GetPathMap", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
  {
    ShellStart s(Home().string());
    std::vector<std::string> logged;
    // Checked before Create, so the constructor alone must have logged both warnings, the file's
    // first and then the variable's.
    for (auto& e : logs.entries())
      if (e.name == "Settings" && e.level == xWarn) logged.push_back(e.value);
    EXPECT_EQ(logged, (std::vector<std::string>{file, variable}));
    Create(s);
    try {
      s.loadFS();
      ADD_FAILURE() << "no failure";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), "Reading the path map from the file server " + host + " failed: File server " +
                                           host + " answered GetPathMap with 500 Internal Server Error\n" + file +
                                           "\n" + variable);
    }
  }
}

TEST_F(ShellStartTest, PathListDownloadKeepsEveryServerNameInsideItsFolder) {
  WriteFile(server->Local("d:\\dev\\delphi\\Paths\\a.txt"), "first");
  WriteFile(server->Local("d:\\dev\\delphi\\Paths\\b.txt"), "second");
  server->On("/fs2/iFS/GetItems", [this](const httplib::Request& req, httplib::Response& res) {
    auto in = nlohmann::json::parse(req.body);
    EXPECT_EQ(in["apath"], "d:\\dev\\delphi\\Paths");
    EXPECT_EQ(in["amask"], "*.txt");
    auto entry = [this](const std::string& full, const std::string& just) {
      auto r = server->Record(full);
      r["fJustFN"] = just;
      return r;
    };
    // Two of the four names cannot be used as they stand: taken from Home()/dl/DelphiPaths,
    // ..\..\b.txt means Home()/b.txt, and an empty name means the folder itself. The run must end
    // with a.txt and b.txt in the folder after two downloads.
    nlohmann::json list = {
        {"root", in["apath"]},
        {"fExists", true},
        {"url", ""},
        {"files",
         {entry("d:\\dev\\delphi\\Paths\\a.txt", "a.txt"), entry("d:\\dev\\delphi\\Paths\\b.txt", "..\\..\\b.txt"),
          entry("d:\\dev\\delphi\\Paths\\a.txt", ""), entry("d:\\dev\\delphi\\Paths\\b.txt", "b.txt")}}};
    res.set_content(list.dump(), "application/json");
  });
  ShellStart s(Home().string());
  Create(s);
  s.loadFS();
  const fs::path folder = s.PathsOnlineDownLoadFolder();
  EXPECT_EQ(folder, Home() / "dl" / "DelphiPaths");
  // An older local copy is placed first, so finding "second" in it afterwards proves that the
  // download replaces it.
  WriteFile(folder / "b.txt", "stale");
  s.CHeckOnline();
  EXPECT_EQ(ReadFile(folder / "a.txt"), "first");
  EXPECT_EQ(ReadFile(folder / "b.txt"), "second");  // overwritten
  EXPECT_FALSE(fs::exists(Home() / "b.txt"));
  EXPECT_FALSE(fs::exists(Home() / "dl" / "b.txt"));
  EXPECT_EQ(server->seen("/fs2/iFS/DownloadFile").size(), 2u);
  bool counted = false;
  // The logged count is that of the entries listed, 4, not of the files downloaded, 2.
  for (auto& e : logs.entries())
    if (e.name == "FIles count" && e.value == "4") counted = true;
  EXPECT_TRUE(counted);
}

TEST_F(ShellStartTest, EmptyServerFolderStillCreatesTheLocalFolder) {
  ShellStart s(Home().string());
  Create(s);
  s.loadFS();
  // The server has no files to list here, so nothing is downloaded and the count is 0, yet the
  // local folder must exist afterwards.
  s.CHeckOnline();
  EXPECT_TRUE(fs::is_directory(Home() / "dl" / "DelphiPaths"));
  bool counted = false;
  for (auto& e : logs.entries())
    if (e.name == "FIles count" && e.value == "0") counted = true;
  EXPECT_TRUE(counted);
  EXPECT_TRUE(server->seen("/fs2/iFS/DownloadFile").empty());
}

}  // namespace

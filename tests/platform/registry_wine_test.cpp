// The registry file against a real Wine: Wine's reg tool reads what we
// write, and writes made while the prefix's Wine server runs reach Wine and
// survive its save. One fresh prefix in a temporary folder serves the suite.
#include <gtest/gtest.h>

// The Wine file backend is Linux's: these tests are in the Linux program only
// (the Windows program's registry is the Win32 backend's: tests in win/ and
// the cross-check of scripts/test-win.sh).
#ifndef _WIN32
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/posix/wine_registry.h"
#include "platform/registry.h"
#include "test_support.h"

using namespace mirels::platform;
using mirels::platform::testing::ReadAll;
using mirels::platform::testing::TempDir;
using mirels::platform::testing::WriteAll;

namespace {

bool OnPath(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

class WineRegistry : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!OnPath("wine") || !OnPath("wineserver") || !OnPath("wineboot")) return;
    dir_ = new TempDir();
    prefix_ = new std::filesystem::path(*dir_ / "prefix");
    if (Shell("wineboot -i >/dev/null 2>&1 && wineserver -w") != 0) {
      delete prefix_;
      prefix_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    if (prefix_) Shell("wineserver -k >/dev/null 2>&1; wineserver -w");
    delete prefix_;
    prefix_ = nullptr;
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!prefix_) GTEST_SKIP() << "Wine is not installed (wine, wineserver and wineboot are needed)";
    Shell("wineserver -k >/dev/null 2>&1; wineserver -w");
  }
  void TearDown() override {
    if (prefix_) Shell("wineserver -k >/dev/null 2>&1; wineserver -w");
  }

  // Runs a shell command with the prefix's Wine environment.
  // Wine's menu builder would write into the home folder: it is off, and
  // home is the suite's temporary folder.
  static std::string Env() {
    return "HOME='" + dir_->path().string() + "' WINEPREFIX='" + prefix_->string() +
           "' WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d ";
  }
  static int Shell(const std::string& command) {
    return std::system((Env() + "sh -c '" + Quote(command) + "'").c_str());
  }
  // The output goes through a file, not a pipe: a Wine command may start
  // Wine's background services, which inherit its output and would keep a
  // pipe open (and the reader waiting) until the server ends.
  static std::string Output(const std::string& command) {
    const auto file = dir_->path() / "output.txt";
    std::system((Env() + "sh -c '" + Quote(command) + "' </dev/null >'" + file.string() + "' 2>&1").c_str());
    return ReadAll(file);
  }
  static std::string Quote(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out;
  }
  static std::filesystem::path Hive() { return *prefix_ / "user.reg"; }
  static bool WaitForServer(bool running) {
    for (int i = 0; i < 600; ++i) {
      if (posix::WineServerRunning(*prefix_) == running) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  static TempDir* dir_;
  static std::filesystem::path* prefix_;
};

TempDir* WineRegistry::dir_ = nullptr;
std::filesystem::path* WineRegistry::prefix_ = nullptr;

}  // namespace

// Wine's reg tool reads every file we write: LF and CR LF, with and without
// a final line end, after text, dword and hex values.
TEST_F(WineRegistry, RegToolReadsWhatWeWrite) {
  const std::string original = ReadAll(Hive());
  const char* lasts[] = {R"("last"="C:\\x")", R"("last"=dword:0000002a)",
                         "\"last\"=hex:01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,\\\n  18"};
  for (std::string eol : {"\n", "\r\n"}) {
    for (bool finalEol : {true, false}) {
      for (const char* last : lasts) {
        SCOPED_TRACE(std::string(eol == "\n" ? "LF" : "CRLF") + (finalEol ? ", final line end, " : ", none, ") + last);
        std::string text = original;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        text += std::string("\n\n[Software\\\\Mirels\\\\Last] 1700000000\n\"first\"=\"1\"\n") + last +
                (finalEol ? "\n" : "");
        std::string native;
        for (char c : text) native += c == '\n' ? eol : std::string(1, c);
        WriteAll(Hive(), native);
        {
          posix::WineFileRegistry reg(Hive());
          reg.openKey("Software\\Mirels\\Last", RegistryAccess::ReadWrite).writeString("new", "v");
        }
        std::string out = Output("wine reg query \"HKCU\\Software\\Mirels\\Last\"");
        EXPECT_NE(out.find("new    REG_SZ    v"), std::string::npos) << out;
        EXPECT_NE(out.find("last    REG_"), std::string::npos) << out;
        EXPECT_NE(out.find("first    REG_SZ    1"), std::string::npos) << out;
        Shell("wineserver -k >/dev/null 2>&1; wineserver -w");
      }
    }
  }
}

// The IDE runs under Wine while the user saves: the write reaches Wine's
// server, is seen by Wine's programs at once, and is in the file after the
// server's own save.
TEST_F(WineRegistry, WriteWhileAWineProgramRunsSurvivesItsSave) {
  // A Wine program that changes the hive itself (as the IDE does), then waits.
  FILE* program = ::popen((Env() + "wine cmd /c \"reg add HKCU\\Software\\Other /v x /d 1 /f & pause\" "
                                   ">/dev/null 2>&1")
                              .c_str(),
                          "w");
  ASSERT_NE(program, nullptr);
  ASSERT_TRUE(WaitForServer(true));
  for (int i = 0; i < 200 && Output("wine reg query \"HKCU\\Software\\Other\"").find("REG_SZ") == std::string::npos;
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

  posix::WineFileRegistry reg(Hive());
  const std::string paths = "C:\\Lib\\a;C:\\Lib\\b \"q\";$(BDS)\\lib;caf\u00e9";
  {
    RegistryBatch batch(reg);
    auto key = reg.openKey("Software\\Mirels\\Test", RegistryAccess::ReadWrite, true);
    key.writeString("Search Path", paths);
    key.writeInteger("Count", 7);
    key.writeExpandString("Expand", "%PATH%");
  }
  reg.openKey("Software\\Mirels\\Test", RegistryAccess::ReadWrite).writeString("Single", "one");
  // Read back through Wine, and seen by Wine's own tool while it runs.
  auto key = reg.openKey("Software\\Mirels\\Test");
  EXPECT_EQ(key.readString("Search Path"), paths);
  EXPECT_EQ(key.readInteger("Count"), 7u);
  EXPECT_EQ(key.valueType("Expand"), RegExpandSz);
  EXPECT_NE(Output("wine reg query \"HKCU\\Software\\Mirels\\Test\" /v Count").find("0x7"), std::string::npos);

  std::fputs("\n", program);
  ::pclose(program);
  ASSERT_EQ(Shell("wineserver -w"), 0);
  ASSERT_TRUE(WaitForServer(false));

  posix::WineFileRegistry after(Hive());
  auto saved = after.openKey("Software\\Mirels\\Test");
  EXPECT_EQ(saved.readString("Search Path"), paths);
  EXPECT_EQ(saved.readInteger("Count"), 7u);
  EXPECT_EQ(saved.readString("Single"), "one");
  EXPECT_EQ(after.openKey("Software\\Other").readString("x"), "1");  // Wine's own change is there too
  std::string out = Output("wine reg query \"HKCU\\Software\\Mirels\\Test\"");
  EXPECT_NE(out.find("Count    REG_DWORD    0x7"), std::string::npos) << out;
  EXPECT_NE(out.find("Single    REG_SZ    one"), std::string::npos) << out;
  EXPECT_NE(out.find("Expand    REG_EXPAND_SZ    %PATH%"), std::string::npos) << out;
}

// With the server running and no way to run Wine, a write fails and says
// why; the file stays as it was.
TEST_F(WineRegistry, WriteFailsWhenWineCannotBeRunWhileItsServerRuns) {
  ASSERT_EQ(Shell("wineserver -p"), 0);
  ASSERT_TRUE(WaitForServer(true));
  const std::string before = ReadAll(Hive());
  TempDir empty;
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", empty.path().c_str(), 1);
  posix::WineFileRegistry reg(Hive());
  try {
    reg.openKey("Software\\Unwritten", RegistryAccess::ReadWrite, true).writeString("v", "1");
    ADD_FAILURE() << "the write reported success";
  } catch (const ERegistryException& e) {
    EXPECT_NE(std::string(e.what()).find("Wine server runs"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(reg.openKey("Software\\Unwritten").isOpen());  // reads the file: nothing was written
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(ReadAll(Hive()), before);
}
#endif  // _WIN32

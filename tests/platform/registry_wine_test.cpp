// The registry file against a real Wine: Wine's reg tool reads what we
// write, and writes made while the prefix's Wine server runs reach Wine,
// exactly as written and nowhere else, and survive its save. One fresh
// prefix in a temporary folder serves the suite; a server that one test
// starts serves the next (each test says whether it needs one running or
// none), and each test keeps to keys of its own.
#include <gtest/gtest.h>

// The Wine file backend is Linux's: these tests are in the Linux program only
// (the Windows program's registry is the Win32 backend's: tests in win/ and
// the cross-check of scripts/test-win.sh).
#ifndef _WIN32
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <thread>

#include "core/text.h"
#include "platform/posix/wine_registry.h"
#include "platform/registry.h"
#include "platform/registry_regfile.h"
#include "test_support.h"

using namespace mirels::platform;
using mirels::platform::testing::ReadAll;
using mirels::platform::testing::TempDir;
using mirels::platform::testing::WriteAll;

namespace {

bool OnPath(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Wine's reg tool by its Windows path: `wine reg` would start it through
// start.exe, a second Windows process, at three times the cost.
const std::string kReg = "wine 'C:\\windows\\system32\\reg.exe' ";

// Keys that the suite puts into the prefix before any server runs: names
// with line breaks, which only the file can make (Wine's import cannot).
const char* kLines = "Software\\Mirels\\Lines";

class WineRegistry : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!OnPath("wine") || !OnPath("wineserver") || !OnPath("wineboot")) return;
    installed_ = true;
    dir_ = new TempDir();
    prefix_ = new std::filesystem::path(*dir_ / "prefix");
    if (Shell("wineboot -i >/dev/null 2>&1 && wineserver -w") != 0 || !std::filesystem::exists(Hive())) {
      bootError_ = "wineboot could not make the prefix " + prefix_->string();
      return;
    }
    posix::WineFileRegistry reg(Hive());
    for (const char* name : {"a", "a\nb", "a\r\nb", "z]\r\n[HKEY_CURRENT_USER\\Software\\Mirels\\Fake]"}) {
      auto key = reg.openKey(std::string(kLines) + "\\" + name, RegistryAccess::ReadWrite, true);
      key.writeString("v", std::string("value of ") + name);
    }
    reg.openKey(kLines, RegistryAccess::ReadWrite).writeString("Search Path", "C:\\lines");
  }
  static void TearDownTestSuite() {
    if (prefix_) Shell("wineserver -k >/dev/null 2>&1; wineserver -w");
    delete prefix_;
    prefix_ = nullptr;
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!installed_) GTEST_SKIP() << "Wine is not installed (wine, wineserver and wineboot are needed)";
    if (!bootError_.empty()) FAIL() << bootError_;
  }
  void TearDown() override {
    posix::WineFileRegistry::ResetServerReads();
    posix::WineFileRegistry::SetBeforeRenameHook(nullptr);
  }

  // Runs a shell command with the prefix's Wine environment.
  // Wine's menu builder would write into the home folder: it is off, and
  // home is the suite's temporary folder.
  static std::string Env() {
    return "HOME='" + dir_->path().string() + "' WINEPREFIX='" + prefix_->string() +
           "' WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d LC_ALL= LC_CTYPE=C.UTF-8 ";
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
  // Wine's reg tool on a key of HKEY_CURRENT_USER: its output, or whether it
  // found the key.
  static std::string Query(const std::string& key, const std::string& more = "") {
    return Output(kReg + "query \"HKCU\\" + key + "\" " + more);
  }
  static bool WineHasKey(const std::string& key) {
    return Shell(kReg + "query \"HKCU\\" + key + "\" >/dev/null 2>&1") == 0;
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
  // A server that holds the hive, as while the IDE runs; its background
  // services started, as they are then. It stays (one that a Wine program
  // started would end soon after the program).
  static void NeedServer() {
    if (persistent_ && posix::WineServerRunning(*prefix_)) return;
    NeedNoServer();
    ASSERT_EQ(Shell("wineserver -p"), 0);
    ASSERT_TRUE(WaitForServer(true));
    persistent_ = true;
    Query("Software");
  }
  // What a Wine program does to the hive: Wine's reg tool imports `lines`.
  static void WineImports(const std::string& lines) {
    std::string bytes = "\xFF\xFE";
    for (char16_t u : mirels::Utf8ToUtf16("Windows Registry Editor Version 5.00\r\n\r\n" + lines + "\r\n")) {
      bytes += static_cast<char>(u & 0xFF);
      bytes += static_cast<char>(u >> 8);
    }
    WriteAll(dir_->path() / "program.reg", bytes);
    ASSERT_EQ(Shell("cd \"" + dir_->path().string() + "\" && " + kReg + "import program.reg >/dev/null 2>&1"), 0);
  }
  // No server: the file is the hive (a running one saves it as it ends).
  static void NeedNoServer() {
    persistent_ = false;
    Shell("wineserver -k >/dev/null 2>&1; wineserver -w");
    ASSERT_TRUE(WaitForServer(false));
  }

  static bool installed_;
  static bool persistent_;  // the running server is one that NeedServer() started
  static std::string bootError_;
  static TempDir* dir_;
  static std::filesystem::path* prefix_;
};

bool WineRegistry::installed_ = false;
bool WineRegistry::persistent_ = false;
std::string WineRegistry::bootError_;
TempDir* WineRegistry::dir_ = nullptr;
std::filesystem::path* WineRegistry::prefix_ = nullptr;

std::string Refusal(const std::function<void()>& write) {
  try {
    write();
  } catch (const ERegistryException& e) {
    return e.what();
  }
  return "";
}

}  // namespace

// Wine's reg tool reads every file we write: LF and CR LF, with and without
// a final line end, after text, dword and hex values.
TEST_F(WineRegistry, RegToolReadsWhatWeWrite) {
  NeedNoServer();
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
        std::string out = Query("Software\\Mirels\\Last");
        EXPECT_NE(out.find("new    REG_SZ    v"), std::string::npos) << out;
        EXPECT_NE(out.find("last    REG_"), std::string::npos) << out;
        EXPECT_NE(out.find("first    REG_SZ    1"), std::string::npos) << out;
        NeedNoServer();
      }
    }
  }
  WriteAll(Hive(), original);
}

// The IDE runs under Wine while the user saves: the write reaches Wine's
// server, is seen by Wine's programs at once, and is in the file after the
// server's own save.
TEST_F(WineRegistry, WriteWhileAWineProgramRunsSurvivesItsSave) {
  NeedNoServer();
  // A Wine program that changes the hive itself (as the IDE does), then waits.
  FILE* program = ::popen((Env() + "wine cmd /c \"reg add HKCU\\Software\\Other /v x /d 1 /f & pause\" "
                                   ">/dev/null 2>&1")
                              .c_str(),
                          "w");
  ASSERT_NE(program, nullptr);
  ASSERT_TRUE(WaitForServer(true));
  for (int i = 0; i < 200 && Query("Software\\Other").find("REG_SZ") == std::string::npos; ++i)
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
  EXPECT_NE(Query("Software\\Mirels\\Test", "/v Count").find("0x7"), std::string::npos);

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
  std::string out = Query("Software\\Mirels\\Test");
  EXPECT_NE(out.find("Count    REG_DWORD    0x7"), std::string::npos) << out;
  EXPECT_NE(out.find("Single    REG_SZ    one"), std::string::npos) << out;
  EXPECT_NE(out.find("Expand    REG_EXPAND_SZ    %PATH%"), std::string::npos) << out;
}

// With the server running and no way to run Wine, a write fails and says
// why; the file stays as it was.
TEST_F(WineRegistry, WriteFailsWhenWineCannotBeRunWhileItsServerRuns) {
  NeedServer();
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

// Names travel escaped or not at all: a key name that would end its line in
// the import text is refused, a value name that would is escaped, and
// nothing a name holds reaches another key or value. Odd names that can
// travel arrive exactly, also when each key is exported on its own.
TEST_F(WineRegistry, CraftedNamesReachNoOtherKey) {
  NeedServer();
  WineImports("[HKEY_CURRENT_USER\\Software\\Victim]\r\n\"keep\"=\"1\"\r\n");
  posix::WineFileRegistry reg(Hive());
  const std::string root = "Software\\Mirels\\Crafted";
  auto key = reg.openKey(root, RegistryAccess::ReadWrite, true);
  key.writeString("", "default");

  const char* crafted[] = {
      "x]\r\n[-HKEY_CURRENT_USER\\Software\\Victim]\r\n[HKEY_CURRENT_USER\\Software\\Mirels\\Crafted\\y",
      "x]\r\n[HKEY_CURRENT_USER\\Software\\InjectedKey]\r\n\"v\"=\"1\"\r\n[HKEY_CURRENT_USER\\Software\\Mirels\\y",
      "x]\n[-HKEY_CURRENT_USER\\Software\\Victim",
  };
  const int runs = posix::WineFileRegistry::RegToolRuns();
  for (const char* name : crafted) {
    SCOPED_TRACE(name);
    std::string message = Refusal(
        [&] { reg.openKey(root + "\\" + name, RegistryAccess::ReadWrite, true).writeString("v", "1"); });
    EXPECT_NE(message.find("line break"), std::string::npos) << message;
  }
  const std::string value = "x\r\n@=dword:2a\r\n;";
  key.writeInteger(value, 7);
  key.writeString("q\"]\\[\\\"=-", "2");

  EXPECT_TRUE(WineHasKey("Software\\Victim"));
  EXPECT_FALSE(WineHasKey("Software\\InjectedKey"));
  EXPECT_FALSE(WineHasKey("Software\\Mirels\\y"));
  EXPECT_NE(Query(root, "/ve").find("default"), std::string::npos);
  EXPECT_EQ(key.readString(""), "default");
  EXPECT_EQ(key.readInteger(value), 7u);
  EXPECT_EQ(key.readString("q\"]\\[\\\"=-"), "2");
  EXPECT_EQ(key.valueNames().size(), 3u);
  EXPECT_EQ(key.subkeyNames(), std::vector<std::string>{});
  EXPECT_GT(posix::WineFileRegistry::RegToolRuns(), runs);

  // Key and value names that can travel arrive as they are, however each
  // key is exported: with the part around it, or alone.
  const std::vector<std::string> odd = {"mid]dle",   "end]",      "[open",          "quote\"", " lead",       "trail ",
                                        "caf\u00e9", "tab\there", "per%cent^&|<>!", "-minus",  "\u0131 and I"};
  for (std::size_t exportBytes : {std::size_t{128 * 1024}, std::size_t{0}}) {
    posix::WineFileRegistry::SetServerReads(std::chrono::minutes(10), exportBytes);
    const std::string base = root + "\\odd" + std::to_string(exportBytes);
    {
      RegistryBatch batch(reg);
      for (const auto& name : odd)
        reg.openKey(base + "\\" + name, RegistryAccess::ReadWrite, true).writeString(name, name);
    }
    posix::WineFileRegistry fresh(Hive());
    auto names = fresh.openKey(base).subkeyNames();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), std::set<std::string>(odd.begin(), odd.end()));
    for (const auto& name : odd) {
      SCOPED_TRACE(name);
      auto k = fresh.openKey(base + "\\" + name);
      EXPECT_EQ(k.path(), base + "\\" + name);
      EXPECT_EQ(k.readString(name), name);
      EXPECT_EQ(k.valueNames(), std::vector<std::string>{name});
    }
  }
}

// A name that Wine cannot hold, or that the import text cannot carry, is
// refused with a message that says so, before anything reaches Wine (Wine
// would drop it and its import would still succeed). What is just within
// Wine's limits goes, line breaks in value names included.
TEST_F(WineRegistry, NamesWineCannotHoldAreRefusedBeforeAnythingIsWritten) {
  NeedServer();
  // Reads use one export throughout: a refused write starts no reg tool.
  posix::WineFileRegistry::SetServerReads(std::chrono::minutes(10), 128 * 1024);
  posix::WineFileRegistry reg(Hive());
  const std::string root = "Software\\Mirels\\Limits";
  auto key = reg.openKey(root, RegistryAccess::ReadWrite, true);
  struct Case {
    const char* what;
    std::function<void()> write;
    const char* message;
  };
  const Case cases[] = {
      {"key name of 300", [&] { reg.openKey(root + "\\" + std::string(300, 'k'), RegistryAccess::ReadWrite, true); },
       "at most 256"},
      {"value name of 20000", [&] { key.writeString(std::string(20000, 'v'), "1"); }, "at most 16383"},
      {"key name with a line break", [&] { reg.openKey(root + "\\a\nb", RegistryAccess::ReadWrite, true); },
       "line break"},
      {"text with a zero inside",
       [&] {
         key.writeValue("t", RegistryValue::Binary({0x41, 0, 0, 0, 0x42, 0, 0, 0}, RegSz));
       },
       "zero character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int runs = posix::WineFileRegistry::RegToolRuns();
    EXPECT_NE(Refusal(c.write).find(c.message), std::string::npos);
    EXPECT_EQ(posix::WineFileRegistry::RegToolRuns(), runs) << "the refused write reached Wine";
  }
  const std::string longKey = root + "\\" + std::string(256, 'k');
  {
    RegistryBatch batch(reg);
    reg.openKey(longKey, RegistryAccess::ReadWrite, true).writeString("v", "256");
    key.writeString(std::string(16383, 'v'), "16383");
    key.writeString("cr\rlf\nname", "line breaks");
  }
  posix::WineFileRegistry fresh(Hive());
  EXPECT_EQ(fresh.openKey(longKey).readString("v"), "256");
  auto k = fresh.openKey(root);
  EXPECT_EQ(k.readString(std::string(16383, 'v')), "16383");
  EXPECT_EQ(k.readString("cr\rlf\nname"), "line breaks");
  EXPECT_TRUE(WineHasKey(longKey));
}

// Wine shows a key name with a line break raw in its export; such keys (the
// file writer makes them) are read like any other, and so is everything
// around them, whatever part of the hive an export takes in.
TEST_F(WineRegistry, KeyNamesWithLineBreaksDoNotBlockReads) {
  NeedServer();
  for (std::size_t exportBytes : {std::size_t{128 * 1024}, std::size_t{0}}) {
    SCOPED_TRACE(exportBytes);
    posix::WineFileRegistry::SetServerReads(std::chrono::minutes(10), exportBytes);
    posix::WineFileRegistry reg(Hive());
    auto lines = reg.openKey(kLines);
    ASSERT_TRUE(lines.isOpen());
    EXPECT_EQ(lines.readString("Search Path"), "C:\\lines");
    const std::vector<std::string> names = {"a", "a\nb", "a\r\nb", "z]\r\n[HKEY_CURRENT_USER\\Software\\Mirels\\Fake]"};
    EXPECT_EQ(lines.subkeyNames(), (std::vector<std::string>{"a", "a\nb", "a\r\nb", "z]\r\n[HKEY_CURRENT_USER"}));
    for (const auto& name : names) {
      SCOPED_TRACE(name);
      EXPECT_EQ(reg.openKey(std::string(kLines) + "\\" + name).readString("v"), "value of " + name);
    }
    EXPECT_FALSE(reg.keyExists("Software\\Mirels\\Fake"));
    EXPECT_EQ(reg.openKey("Software\\Mirels\\Lines\\a", RegistryAccess::ReadWrite).readString("v"), "value of a");
    reg.openKey(kLines, RegistryAccess::ReadWrite).writeString("after", "written");
    EXPECT_EQ(reg.openKey(kLines).readString("after"), "written");
  }
}

// The tool reads X = A, a Wine program sets X = B, the tool writes X = A at
// once: the write is not skipped as unchanged on the strength of the old
// export, and Wine holds A.
TEST_F(WineRegistry, ValueChangedByWineBehindOurBackIsWritten) {
  NeedServer();
  posix::WineFileRegistry::SetServerReads(std::chrono::minutes(10), 128 * 1024);
  posix::WineFileRegistry reg(Hive());
  const std::string root = "Software\\Mirels\\Behind";
  auto key = reg.openKey(root, RegistryAccess::ReadWrite, true);
  {
    RegistryBatch batch(reg);
    key.writeString("X", "A");
    key.writeInteger("N", 1);
  }
  EXPECT_EQ(key.readString("X"), "A");
  WineImports("[HKEY_CURRENT_USER\\" + root + "]\r\n\"X\"=\"B\"\r\n\"N\"=dword:00000002\r\n");
  ASSERT_NE(Query(root, "/v X").find("REG_SZ    B"), std::string::npos);
  EXPECT_EQ(key.readString("X"), "A");  // the export from before, used again
  {
    RegistryBatch batch(reg);
    key.writeString("X", "A");
    key.writeInteger("N", 1);
  }
  const std::string out = Query(root);
  EXPECT_NE(out.find("X    REG_SZ    A"), std::string::npos) << out;
  EXPECT_NE(out.find("N    REG_DWORD    0x1"), std::string::npos) << out;
}

// Wine keeps apart what it folds apart, I and dotless i among them, for
// keys and for values; and our folding merges exactly the names that Wine
// merges, for every letter that Wine folds and those that Unicode folds and
// Wine does not.
TEST_F(WineRegistry, NamesFoldAsWineFoldsThem) {
  NeedServer();
  posix::WineFileRegistry reg(Hive());
  const std::string root = "Software\\Mirels\\Fold";
  const std::vector<std::string> pairs[] = {{"I", "\u0131"}, {"S", "\u017f"}, {"\u01c4", "\u01c5"}};
  for (const auto& pair : pairs) {
    for (const auto& name : pair) {
      auto key = reg.openKey(root + "\\" + name, RegistryAccess::ReadWrite, true);
      for (const auto& value : pair) key.writeString(value, name + "/" + value);
    }
  }
  posix::WineFileRegistry fresh(Hive());
  EXPECT_EQ(fresh.openKey(root).subkeyNames().size(), 6u);
  for (const auto& pair : pairs) {
    for (const auto& name : pair) {
      auto key = fresh.openKey(root + "\\" + name);
      EXPECT_EQ(key.path(), root + "\\" + name);
      EXPECT_EQ(key.valueNames().size(), 2u);
      for (const auto& value : pair) EXPECT_EQ(key.readString(value), name + "/" + value);
    }
  }
  // Wine's own tool lists six keys too (their names in its code page).
  const std::string listed = Query(root);
  std::size_t keys = 0;
  for (std::size_t at = listed.find("\\Fold\\"); at != std::string::npos; at = listed.find("\\Fold\\", at + 1)) ++keys;
  EXPECT_EQ(keys, 6u) << listed;

  // Every unit of our table, and letters that Unicode folds and Wine does not.
  std::set<char32_t> probe = {0x131,  0x17f,  0x1c5,  0x1c8,  0x1cb,  0x1f2,   0xb5,    0x345,  0x3d0,  0x3d1,
                              0x3d5,  0x3d6,  0x3f0,  0x3f1,  0x3f5,  0x1c80,  0x1c88,  0x1e9b, 0x1e9e, 0xdf,
                              0x1fbe, 0x212a, 0x212b, 0x2126, 0xa64b, 0x10428, 0x10400, 0x130};
  for (char32_t c = 0x80; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string s;
    mirels::AppendUtf8(s, c);
    const std::string folded = FoldName(s);
    if (folded == s) continue;
    std::size_t at = 0;
    probe.insert(c);
    probe.insert(mirels::NextCodePoint(folded, at));
  }
  std::vector<RegistryChange> changes;
  std::map<std::string, std::string> byValue;          // value name -> key name
  std::map<std::string, std::set<std::string> > ours;  // folded -> key names
  for (char32_t c : probe) {
    std::string name = "k";
    mirels::AppendUtf8(name, c);
    char value[16];
    std::snprintf(value, sizeof value, "m%05x", static_cast<unsigned>(c));
    byValue[value] = name;
    ours[FoldName(name)].insert(name);
    changes.push_back(RegistryChange{
        RegistryChange::SetValue, {"Software", "Mirels", "FoldTable", name}, value, RegistryValue::Dword(1)});
  }
  WriteAll(dir_->path() / "fold.reg", RegImportText(changes));
  ASSERT_EQ(Shell("cd \"" + dir_->path().string() + "\" && " + kReg + "import fold.reg >/dev/null 2>&1 && " + kReg +
                  "export \"HKCU\\Software\\Mirels\\FoldTable\" folded.reg /y >/dev/null 2>&1"),
            0);
  // Each key that Wine kept holds the values of every name it merged into it.
  std::map<std::string, std::set<std::string> > wine;
  for (const auto& c : ReadRegText(ReadAll(dir_->path() / "folded.reg"), "folded.reg"))
    if (c.kind == RegistryChange::SetValue && c.path.size() == 4) wine[c.path[3]].insert(byValue.at(c.name));
  std::set<std::set<std::string> > wineSets, ourSets;
  for (auto& [kept, merged] : wine) wineSets.insert(merged);
  for (auto& [folded, names] : ours) ourSets.insert(names);
  EXPECT_EQ(wineSets.size(), ourSets.size());
  for (const auto& set : wineSets)
    if (!ourSets.count(set)) ADD_FAILURE() << "Wine merges " << ::testing::PrintToString(set) << ", we do not";
  for (const auto& set : ourSets)
    if (!wineSets.count(set)) ADD_FAILURE() << "we merge " << ::testing::PrintToString(set) << ", Wine does not";
}

// While Wine's server runs, the reads of one moment share one export of the
// part of the hive they touch; a read after that export has aged exports
// again and sees what Wine's programs changed meanwhile.
TEST_F(WineRegistry, ExportIsUsedAgainOnlyWhileFresh) {
  NeedServer();
  const std::string root = "Software\\Mirels\\Fresh";
  WineImports("[HKEY_CURRENT_USER\\" + root + "\\Win32]\r\n\"Search Path\"=\"one\"\r\n\r\n[HKEY_CURRENT_USER\\" + root +
              "\\Win64]\r\n\"Search Path\"=\"two\"\r\n");
  posix::WineFileRegistry::SetServerReads(std::chrono::minutes(10), 128 * 1024);
  posix::WineFileRegistry reg(Hive());
  int runs = posix::WineFileRegistry::RegToolRuns();
  EXPECT_EQ(reg.openKey(root).subkeyNames(), (std::vector<std::string>{"Win32", "Win64"}));
  EXPECT_EQ(reg.openKey(root + "\\Win32").readString("Search Path"), "one");
  EXPECT_EQ(reg.openKey(root + "\\Win64").readString("Search Path"), "two");
  EXPECT_EQ(posix::WineFileRegistry::RegToolRuns(), runs + 1) << "one export for the reads of one moment";

  WineImports("[HKEY_CURRENT_USER\\" + root + "\\Win32]\r\n\"Search Path\"=\"changed\"\r\n");
  runs = posix::WineFileRegistry::RegToolRuns();
  EXPECT_EQ(reg.openKey(root + "\\Win32").readString("Search Path"), "one");  // still fresh: used again
  EXPECT_EQ(posix::WineFileRegistry::RegToolRuns(), runs);
  posix::WineFileRegistry::SetServerReads(std::chrono::milliseconds(1), 128 * 1024);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(reg.openKey(root + "\\Win32").readString("Search Path"), "changed");  // aged: exported again
  EXPECT_GT(posix::WineFileRegistry::RegToolRuns(), runs);
}

// A Wine server that starts while the file is being written may have read
// the old file: the write goes to it through Wine too, so its own save
// (here made certain by a change of its own) keeps the write.
TEST_F(WineRegistry, ServerThatStartsDuringAFileWriteGetsTheWrite) {
  NeedNoServer();
  const std::string root = "Software\\Mirels\\Started";
  posix::WineFileRegistry reg(Hive());
  auto key = reg.openKey(root, RegistryAccess::ReadWrite, true);
  bool started = false;
  posix::WineFileRegistry::SetBeforeRenameHook([&started](const std::filesystem::path&) {
    if (started) return;
    started = true;
    ASSERT_EQ(Shell("wineserver -p"), 0);
    ASSERT_TRUE(WaitForServer(true));
    Query("Software\\Wine");  // the server has read the old file now
  });
  key.writeString("during", "the start");
  posix::WineFileRegistry::SetBeforeRenameHook(nullptr);
  ASSERT_TRUE(started);
  EXPECT_NE(Query(root, "/v during").find("the start"), std::string::npos);
  WineImports("[HKEY_CURRENT_USER\\Software\\Mirels\\Other]\r\n\"x\"=\"1\"\r\n");
  NeedNoServer();
  posix::WineFileRegistry after(Hive());
  EXPECT_EQ(after.openKey(root).readString("during"), "the start");
  EXPECT_EQ(after.openKey("Software\\Mirels\\Other").readString("x"), "1");
}

// Deletions sent through Wine delete: a key with everything below it, a
// value, and a key deleted and made again in one batch.
TEST_F(WineRegistry, DeletionsReachWine) {
  NeedServer();
  const std::string root = "Software\\Mirels\\Deletions";
  posix::WineFileRegistry reg(Hive());
  auto key = reg.openKey(root, RegistryAccess::ReadWrite, true);
  {
    RegistryBatch batch(reg);
    reg.openKey(root + "\\Tree\\Below", RegistryAccess::ReadWrite, true).writeString("v", "1");
    reg.openKey(root + "\\Again\\Old", RegistryAccess::ReadWrite, true).writeString("v", "old");
    key.writeString("gone", "1");
    key.writeString("kept", "1");
  }
  ASSERT_TRUE(WineHasKey(root + "\\Tree\\Below"));

  EXPECT_TRUE(reg.deleteKey(root + "\\Tree"));
  EXPECT_TRUE(key.deleteValue("gone"));
  {
    RegistryBatch batch(reg);
    EXPECT_TRUE(reg.deleteKey(root + "\\Again"));
    reg.openKey(root + "\\Again\\New", RegistryAccess::ReadWrite, true).writeString("v", "new");
  }
  EXPECT_FALSE(WineHasKey(root + "\\Tree"));
  EXPECT_FALSE(WineHasKey(root + "\\Tree\\Below"));
  EXPECT_EQ(Query(root, "/v gone").find("REG_SZ"), std::string::npos);
  EXPECT_NE(Query(root, "/v kept").find("REG_SZ"), std::string::npos);
  EXPECT_FALSE(WineHasKey(root + "\\Again\\Old"));
  EXPECT_NE(Query(root + "\\Again\\New", "/v v").find("new"), std::string::npos);
  EXPECT_FALSE(reg.keyExists(root + "\\Tree"));
  EXPECT_EQ(reg.openKey(root + "\\Again").subkeyNames(), std::vector<std::string>{"New"});
}

// The path store's save while the IDE runs: six lists in one batch, in two
// parts of the hive. Its reads share one export per part (in this small
// prefix, one for both), its writes go in one import, and one round of
// exports, side by side, checks them.
TEST_F(WineRegistry, SaveOfTheListsStartsTheRegToolAFewTimes) {
  NeedServer();
  const std::string library = "Software\\Mirels\\Save\\BDS\\23.0\\Library";
  const std::string web = "Software\\Mirels\\Save\\tmssoftware\\TMS WEB Core";
  const char* platforms[] = {"Win32", "Win64", "Linux64", "Android64", "OSX64"};
  {
    posix::WineFileRegistry setup(Hive());
    RegistryBatch batch(setup);
    for (const char* p : platforms)
      setup.openKey(library + "\\" + p, RegistryAccess::ReadWrite, true).writeString("Search Path", "old");
    setup.openKey(web, RegistryAccess::ReadWrite, true).writeString("LibraryPaths", "old");
  }
  posix::WineFileRegistry::SetServerReads(std::chrono::minutes(10), 128 * 1024);
  posix::WineFileRegistry reg(Hive());
  const int runs = posix::WineFileRegistry::RegToolRuns();
  {
    RegistryBatch batch(reg);
    for (const char* p : platforms) {
      auto key = reg.openKey(library + "\\" + p, RegistryAccess::ReadWrite);
      ASSERT_TRUE(key.isOpen());
      EXPECT_EQ(key.valueType("Search Path"), RegSz);
      key.writeString("Search Path", std::string("new ") + p);
    }
    auto key = reg.openKey(web, RegistryAccess::ReadWrite);
    key.writeString("LibraryPaths", key.readString("LibraryPaths") + ";new");
  }
  // At most an export per part, the import, and an export per part again.
  EXPECT_LE(posix::WineFileRegistry::RegToolRuns() - runs, 5);
  for (const char* p : platforms) EXPECT_NE(Query(library + "\\" + p).find(std::string("new ") + p), std::string::npos);
  EXPECT_NE(Query(web).find("old;new"), std::string::npos);
}
#endif  // _WIN32

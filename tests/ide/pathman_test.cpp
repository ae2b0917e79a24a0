#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "core/stringlist.h"
#include "core/utf8path.h"
#include "ide/pathman.h"
#include "platform/memory/memory_platform.h"
#include "tests/ide/ide_fixture.h"
#include "tests/portable.h"

using namespace mirels;
namespace fs = std::filesystem;

namespace {

// Records what the store reports through its logging hook.
class RecordingLogger : public ILogger, public ILoggerProvider {
 public:
  struct Record {
    std::string name;
    std::string value;
    std::vector<std::string> list;
  };
  std::vector<Record> records;

  ILogger& loggerFor(std::string_view) override { return *this; }
  void Send(const Variant& v, TLevel) override { records.push_back({"", v.toString(), {}}); }
  void Send(const Variant& v, const TObject*, TLevel) override { records.push_back({"", v.toString(), {}}); }
  void Send(std::string_view n, const Variant& v, TLevel) override {
    records.push_back({std::string(n), v.toString(), {}});
  }
  void Send(std::string_view n, const TStringList* l) override {
    records.push_back({std::string(n), "", l ? l->ToVector() : std::vector<std::string>{}});
  }
  void SendBig(const Variant&, const TObject*) override {}
  void error(const Variant& v, TLevel) override { records.push_back({"error", v.toString(), {}}); }
  void error(std::string_view n, const Variant& v, TLevel) override {
    records.push_back({std::string(n), v.toString(), {}});
  }
  void error(const Variant& v, const TObject*, TLevel) override { records.push_back({"error", v.toString(), {}}); }
  void warn(const Variant&, TLevel) override {}
  void warn(const Variant&, const TObject*, TLevel) override {}
  void warn(std::string_view, const Variant&, TLevel) override {}
  void info(const Variant&) override {}
  void vs(const Variant&) override {}
  void vo(const TObject*) override {}

  const Record* find(std::string_view name, std::string_view value) const {
    for (const Record& r : records)
      if (r.name == name && r.value == value) return &r;
    return nullptr;
  }
  const Record* findName(std::string_view name) const {
    for (const Record& r : records)
      if (r.name == name) return &r;
    return nullptr;
  }
};

fs::path U8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

fs::path FixtureDir() {
  const char* src = std::getenv("MIRELS_SOURCE_DIR");
  if (src && *src) return fs::path(src) / "tests" / "ide" / "fixtures" / "pathstore";
  return fs::path(__FILE__).parent_path() / "fixtures" / "pathstore";
}

std::vector<std::string> Names(const tpathman& pm) {
  std::vector<std::string> out;
  for (const auto& l : pm.Paths()) out.push_back(l->Fname);
  return out;
}

const std::string kWin32Text =
    "C:\\Libs\\A; C:\\Libs\\With Space;\"C:\\Libs\\Quoted;Semi\";C:\\Biblioth\u00e8que\\\u65e5\u672c;";

// Every test gets a fresh folder as MIRELS_HOME, the fake platform with the
// fixture hive loaded, and a recording logger.
class PathStore : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    home = fs::temp_directory_path() / ("mirels-pathstore-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(home);
    mirels::testing::SetEnv("MIRELS_HOME", Utf8FromPath(home).c_str());
    fake.environment->set("MIRELS_HOME", home.string());
    fixture = ReadBytes(FixtureDir() / "user.reg");
    ASSERT_FALSE(fixture.empty());
    fake.registry->loadWineText(fixture);
    InstallLoggerProvider(&log);
  }
  void TearDown() override {
    InstallLoggerProvider(nullptr);
    std::error_code ec;
    fs::remove_all(home, ec);
    mirels::testing::UnsetEnv("MIRELS_HOME");
  }
  // A store that shows its messages into `messages`.
  std::unique_ptr<tpathman> Store() {
    auto pm = std::make_unique<tpathman>();
    pm->SetShowMessage([this](const std::string& m) { messages.push_back(m); });
    return pm;
  }
  std::vector<fs::path> Entries(const fs::path& dir) {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }

  platform::memory::MemoryPlatform fake;
  RecordingLogger log;
  fs::path home;
  std::string fixture;
  std::vector<std::string> messages;
};

}  // namespace

TEST_F(PathStore, CreateSetsDefaultsAndMakesTheBackupFolder) {
  auto pm = Store();
  EXPECT_TRUE(pm->Paths().empty());
  EXPECT_EQ(pm->FRegRoot, "Software\\Embarcadero\\BDS\\23.0\\Library");
  EXPECT_EQ(pm->FRegRootWC, "Software\\tmssoftware\\TMS WEB Core");
  EXPECT_EQ(pm->FRegRootTMS, "Software\\tmssoftware");
  EXPECT_TRUE(pm->FAutoBackup);
  EXPECT_EQ(pm->FLastBackupFolder, "");
  EXPECT_EQ(U8(pm->FRootBackupFolder), home / "Backups");
  EXPECT_TRUE(fs::is_directory(home / "Backups"));
}

TEST_F(PathStore, ReadsEveryPlatformListAndTheWebCoreList) {
  auto pm = Store();
  pm->GetFromReg();
  ASSERT_EQ(Names(*pm), (std::vector<std::string>{"Android64", "OSX64", "Win32", "Win64", "WEBCORE"}));

  struct Case {
    const char* name;
    std::string regKey;
    std::string regPair;
    std::string text;
    std::vector<std::string> entries;
    bool isWC;
  } cases[] = {
      {"Android64",
       "Software\\Embarcadero\\BDS\\23.0\\Library\\Android64",
       "Search Path",
       "$(BDSLIB)\\$(Platform)\\release;C:\\Libs\\A",
       {"$(BDSLIB)\\$(Platform)\\release", "C:\\Libs\\A"},
       false},
      {"OSX64", "Software\\Embarcadero\\BDS\\23.0\\Library\\OSX64", "Search Path", "", {}, false},
      {"Win32",
       "Software\\Embarcadero\\BDS\\23.0\\Library\\Win32",
       "Search Path",
       kWin32Text,
       {"C:\\Libs\\A", " C:\\Libs\\With Space", "C:\\Libs\\Quoted;Semi", "C:\\Biblioth\u00e8que\\\u65e5\u672c", ""},
       false},
      // No "Search Path" value: an empty list.
      {"Win64", "Software\\Embarcadero\\BDS\\23.0\\Library\\Win64", "Search Path", "", {}, false},
      // "LibraryPaths", then the non-empty "WebLibPath" of each product in
      // key order.
      {"WEBCORE", "Software\\tmssoftware\\TMS WEB Core", "LibraryPaths", "A;B;C;D", {"A", "B", "C", "D"}, true},
  };
  for (const Case& c : cases) {
    tPathList* l = pm->FindByName(c.name);
    ASSERT_NE(l, nullptr) << c.name;
    EXPECT_EQ(l->FRegKey, c.regKey) << c.name;
    EXPECT_EQ(l->FRegPair, c.regPair) << c.name;
    EXPECT_EQ(l->PathText(), c.text) << c.name;
    EXPECT_EQ(l->FPaths->ToVector(), c.entries) << c.name;
    EXPECT_EQ(l->FisWC, c.isWC) << c.name;
    EXPECT_GT(l->Floaded, 0) << c.name;
    EXPECT_EQ(l->FLastSaved, 0) << c.name;
    EXPECT_EQ(l->Owner, pm.get());
  }
  const auto* products = log.findName("TMS products");
  ASSERT_NE(products, nullptr);
  EXPECT_EQ(products->list,
            (std::vector<std::string>{"TMS FNC Core", "TMS FNC UI", "TMS Odd", "TMS Quiet", "TMS WEB Core"}));
  EXPECT_NE(log.find("Added Webcore paths for ", "TMS FNC Core"), nullptr);
  EXPECT_NE(log.find("Added Webcore paths for ", "TMS FNC UI"), nullptr);
  EXPECT_EQ(log.find("Added Webcore paths for ", "TMS Quiet"), nullptr);  // empty: nothing
  EXPECT_NE(log.find("Nothing for", "TMS Odd"), nullptr);                 // not text: skipped
  EXPECT_TRUE(messages.empty());
}

TEST_F(PathStore, FindByNameIgnoresAsciiCaseAndTakesTheFirst) {
  auto pm = Store();
  pm->FAutoBackup = false;
  pm->GetFromReg();
  EXPECT_EQ(pm->FindByName("win32"), pm->Paths()[2].get());
  EXPECT_EQ(pm->FindByName("WEBcore"), pm->Paths()[4].get());
  EXPECT_EQ(pm->FindByName("Win3"), nullptr);
  pm->Paths()[0]->Fname = "Win32";
  EXPECT_EQ(pm->FindByName("WIN32"), pm->Paths()[0].get());
}

// Writing back what was read changes nothing in the hive: not a byte of the
// values, and "LibraryPaths" does not take up the product paths.
TEST_F(PathStore, WriteBackOfUnchangedListsLeavesTheHiveAsItWas) {
  std::string before = fake.registry->wineText();
  auto pm = Store();
  pm->FAutoBackup = false;
  pm->GetFromReg();
  EXPECT_TRUE(pm->SaveAllToReg());
  EXPECT_TRUE(messages.empty());
  for (const auto& l : pm->Paths()) EXPECT_GT(l->FLastSaved, 0) << l->Fname;
  auto key = platform::CurrentUserRegistry().openKeyReadOnly("Software\\Embarcadero\\BDS\\23.0\\Library\\Win32");
  EXPECT_EQ(key.readString("Search Path"), kWin32Text);
  auto wc = platform::CurrentUserRegistry().openKeyReadOnly("Software\\tmssoftware\\TMS WEB Core");
  EXPECT_EQ(wc.readString("LibraryPaths"), "A;B");
  EXPECT_EQ(fake.registry->wineText(), before);

  // Read, write, read again: the web list does not grow.
  pm->GetFromReg();
  EXPECT_EQ(pm->FindByName("WEBCORE")->PathText(), "A;B;C;D");
  EXPECT_NE(log.findName("Wrote to reg Software\\tmssoftware\\TMS WEB Core>LibraryPaths"), nullptr);
}

// A list the IDE keeps as an expandable string stays one when it is written
// back, unchanged or changed.
TEST_F(PathStore, WriteBackKeepsExpandableValuesExpandable) {
  const std::string win64 = "Software\\Embarcadero\\BDS\\23.0\\Library\\Win64";
  platform::CurrentUserRegistry()
      .openKey(win64, platform::RegistryAccess::ReadWrite)
      .writeExpandString("Search Path", "%LIBROOT%\\win64;$(BDSLIB)\\$(Platform)\\release");
  std::string before = fake.registry->wineText();
  auto pm = Store();
  pm->FAutoBackup = false;
  pm->GetFromReg();
  ASSERT_TRUE(pm->SaveAllToReg());
  EXPECT_EQ(fake.registry->wineText(), before);
  auto key = platform::CurrentUserRegistry().openKeyReadOnly(win64);
  EXPECT_EQ(key.valueType("Search Path"), platform::RegExpandSz);

  pm->FindByName("Win64")->SetPathText("%LIBROOT%\\win64");
  ASSERT_TRUE(pm->FindByName("Win64")->SavetoReg());
  key = platform::CurrentUserRegistry().openKeyReadOnly(win64);
  EXPECT_EQ(key.valueType("Search Path"), platform::RegExpandSz);
  EXPECT_EQ(key.readString("Search Path"), "%LIBROOT%\\win64");
  // A plain string stays plain.
  EXPECT_EQ(platform::CurrentUserRegistry()
                .openKeyReadOnly("Software\\Embarcadero\\BDS\\23.0\\Library\\Win32")
                .valueType("Search Path"),
            platform::RegSz);
  EXPECT_TRUE(messages.empty());
}

TEST_F(PathStore, KeyDeletedBetweenReadingAndWritingShowsTheMessage) {
  auto pm = Store();
  pm->FAutoBackup = false;
  pm->GetFromReg();
  ASSERT_TRUE(platform::CurrentUserRegistry().deleteKey("Software\\Embarcadero\\BDS\\23.0\\Library\\Win32"));
  EXPECT_FALSE(pm->FindByName("Win32")->SavetoReg());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("SavetoREg failed: ", 0), 0u) << messages[0];
  EXPECT_GT(messages[0].size(), std::string("SavetoREg failed: ").size());
  EXPECT_EQ(pm->FindByName("Win32")->FLastSaved, 0);
  EXPECT_FALSE(platform::CurrentUserRegistry().keyExists("Software\\Embarcadero\\BDS\\23.0\\Library\\Win32"));

  // Writing all lists reports the failing one even though the last succeeds,
  // and the others are still written.
  messages.clear();
  EXPECT_FALSE(pm->SaveAllToReg());
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_GT(pm->FindByName("Win64")->FLastSaved, 0);
  EXPECT_GT(pm->FindByName("WEBCORE")->FLastSaved, 0);
}

// Without the TMS WEB Core key the web list has no key of its own; writing it
// fails with the message instead of writing into the root of the hive.
TEST_F(PathStore, WebListWithoutItsKeyIsNotWrittenElsewhere) {
  platform::CurrentUserRegistry().deleteKey("Software\\tmssoftware\\TMS WEB Core");
  auto pm = Store();
  pm->FAutoBackup = false;
  pm->GetFromReg();
  tPathList* wc = pm->FindByName("WEBCORE");
  ASSERT_NE(wc, nullptr);
  EXPECT_EQ(wc->FRegKey, "");
  EXPECT_EQ(wc->PathText(), ";C;D");
  std::string before = fake.registry->wineText();
  EXPECT_FALSE(wc->SavetoReg());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("SavetoREg failed: ", 0), 0u);
  EXPECT_EQ(fake.registry->wineText(), before);
  EXPECT_FALSE(platform::CurrentUserRegistry().openKeyReadOnly("").valueExists("LibraryPaths"));
}

TEST_F(PathStore, MissingLibraryRootGivesOnlyTheWebList) {
  platform::CurrentUserRegistry().deleteKey("Software\\Embarcadero");
  auto pm = Store();
  pm->FAutoBackup = false;
  pm->GetFromReg();
  EXPECT_EQ(Names(*pm), (std::vector<std::string>{"WEBCORE"}));
}

// Each reading makes one more "AUTO " folder with one list-form file per list.
TEST_F(PathStore, TwoReadingsGiveTwoAutoFolders) {
  auto pm = Store();
  pm->GetFromReg();
  std::string first = pm->FLastBackupFolder;
  pm->GetFromReg();
  std::string second = pm->FLastBackupFolder;
  EXPECT_NE(first, second);
  auto folders = Entries(home / "Backups");
  ASSERT_EQ(folders.size(), 2u);
  for (const fs::path& f : folders) {
    EXPECT_EQ(f.filename().string().rfind("AUTO ", 0), 0u) << f;
    std::vector<std::string> files;
    for (const fs::path& e : Entries(f)) files.push_back(e.filename().string());
    EXPECT_EQ(files, (std::vector<std::string>{"Android64.txt", "OSX64.txt", "WEBCORE.txt", "Win32.txt", "Win64.txt"}));
  }
  // List form: one entry per line, each ended by CR LF; no entries, no bytes.
  fs::path dir = U8(second);
  EXPECT_EQ(ReadBytes(dir / "WEBCORE.txt"), "A\r\nB\r\nC\r\nD\r\n");
  EXPECT_EQ(ReadBytes(dir / "Win64.txt"), "");
  EXPECT_EQ(ReadBytes(dir / "Android64.txt"), "$(BDSLIB)\\$(Platform)\\release\r\nC:\\Libs\\A\r\n");
}

TEST_F(PathStore, BackupFoldersOfOneMinuteAreNumbered) {
  auto pm = Store();
  // Two folders in the same minute: the second ends in "_2". Retried when
  // the minute turns in between.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string a = pm->GetBackupDir(true);
    std::string b = pm->GetBackupDir(true);
    std::string c = pm->GetBackupDir(false);
    std::string d = pm->GetBackupDir(false);
    if (U8(a).filename().string().size() + 2 != U8(b).filename().string().size()) continue;
    EXPECT_EQ(b, a + "_2");
    EXPECT_EQ(U8(a).parent_path(), home / "Backups");
    EXPECT_EQ(U8(a).filename().string().rfind("AUTO ", 0), 0u);
    EXPECT_EQ(U8(c).filename().string(), U8(a).filename().string().substr(5));  // no prefix
    EXPECT_EQ(d, c + "_2");
    EXPECT_TRUE(fs::is_directory(U8(b)));
    return;
  }
  FAIL() << "the minute changed on every attempt";
}

TEST_F(PathStore, BackupIntoAMissingFolderWritesNothing) {
  auto pm = Store();
  pm->FAutoBackup = false;
  pm->GetFromReg();
  std::string x = (home / "nowhere").string();
  EXPECT_EQ(pm->BackupAll(false, x), x);
  EXPECT_EQ(pm->FLastBackupFolder, x);
  EXPECT_FALSE(fs::exists(home / "nowhere"));
  for (const auto& l : pm->Paths()) EXPECT_EQ(l->FLastSaveFN, "");
}

// "Backup Paths" and "Load Paths": text form into DelphiPaths, "_2" for a
// second save, and a non-ASCII path that comes back unchanged.
TEST_F(PathStore, SaveAndLoadDelphiPaths) {
  auto pm = Store();
  pm->FAutoBackup = false;
  pm->GetFromReg();
  tPathList* win32 = pm->FindByName("Win32");
  std::string folder = pm->SaveAll(false, "");
  EXPECT_EQ(U8(folder), home / "DelphiPaths");
  EXPECT_NE(log.find("Saveing to ", folder), nullptr);
  // The raw text as UTF-8, no mark, no line end.
  EXPECT_EQ(ReadBytes(home / "DelphiPaths" / "Win32.txt"), kWin32Text);
  EXPECT_EQ(U8(win32->FLastSaveFN), home / "DelphiPaths" / "Win32.txt");
  pm->SaveAll(false, "");
  EXPECT_TRUE(fs::exists(home / "DelphiPaths" / "Win32_2.txt"));
  EXPECT_EQ(U8(win32->FLastSaveFN), home / "DelphiPaths" / "Win32_2.txt");
  EXPECT_EQ(ReadBytes(home / "DelphiPaths" / "WEBCORE_2.txt"), "A;B;C;D");

  win32->SetPathText("X");
  double loaded = win32->Floaded;
  pm->LoadFromFolder("");
  EXPECT_EQ(win32->PathText(), kWin32Text);
  EXPECT_EQ(win32->FoldPathText, "X");
  EXPECT_EQ(win32->FPaths->Count(), 5);
  EXPECT_EQ(win32->Floaded, loaded);
  EXPECT_EQ(win32->FLastSaved, 0);
  // File names are matched whole: Win32_2 names no list.
  EXPECT_NE(log.find("Could not find ", "Win32_2"), nullptr);
  EXPECT_NE(log.findName("Loaded Win32"), nullptr);
  const auto* files = log.findName("Files");
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(files->list.size(), 10u);
}

// Files from elsewhere: any letter case of the name, a mark of UTF-8 or
// UTF-16, ANSI bytes without a mark, a list-form file with its line breaks.
TEST_F(PathStore, LoadFromAGivenFolder) {
  auto pm = Store();
  pm->FAutoBackup = false;
  pm->GetFromReg();
  fs::path dir = home / "dl" / "DelphiPaths";
  fs::create_directories(dir);
  WriteBytes(dir / "win32.txt", "C:\\Caf\xe9;D");  // ANSI
  WriteBytes(dir / "Win64.txt", std::string("\xFF\xFE"
                                            "C\0:\0\\\0\xE9\0",
                                            10));  // UTF-16LE
  WriteBytes(dir / "Android64.txt",
             "\xEF\xBB\xBF"
             "C:\\\xC3\xA9");                   // UTF-8 with mark
  WriteBytes(dir / "OSX64.txt", "A\r\nB\r\n");  // list form
  WriteBytes(dir / "Linux64.txt", "L");         // no such list
  pm->LoadFromFolder(dir.string());
  EXPECT_EQ(pm->FindByName("Win32")->PathText(), "C:\\Caf\u00e9;D");
  EXPECT_EQ(pm->FindByName("Win64")->PathText(), "C:\\\u00e9");
  EXPECT_EQ(pm->FindByName("Android64")->PathText(), "C:\\\u00e9");
  EXPECT_EQ(pm->FindByName("OSX64")->PathText(), "A\r\nB\r\n");
  EXPECT_EQ(pm->FindByName("OSX64")->FPaths->Count(), 1);
  EXPECT_EQ(pm->FindByName("WEBCORE")->PathText(), "A;B;C;D");  // no file: kept
  EXPECT_NE(log.find("Could not find ", "Linux64"), nullptr);
  EXPECT_NE(log.find("Loading", (dir / "*.txt").string()), nullptr);
}

TEST_F(PathStore, LoadFromAMissingFolderLoadsNothing) {
  auto pm = Store();
  pm->FAutoBackup = false;
  pm->GetFromReg();
  pm->LoadFromFolder((home / "none").string());
  const auto* files = log.findName("Files");
  ASSERT_NE(files, nullptr);
  EXPECT_TRUE(files->list.empty());
  EXPECT_EQ(pm->FindByName("Win32")->PathText(), kWin32Text);
}

// A backup keeps every character: a list the ANSI code page cannot hold is
// written with a UTF-8 mark, one it can hold in ANSI; both read back.
TEST_F(PathStore, BackupsKeepNonAsciiPaths) {
  auto pm = Store();
  pm->FAutoBackup = false;
  pm->GetFromReg();
  std::string dir = pm->BackupAll(true, "");
  tPathList* win32 = pm->FindByName("Win32");
  std::string lines =
      "C:\\Libs\\A\r\n C:\\Libs\\With Space\r\nC:\\Libs\\Quoted;Semi\r\nC:\\Biblioth\u00e8que\\\u65e5\u672c\r\n\r\n";
  EXPECT_EQ(ReadBytes(U8(dir) / "Win32.txt"), "\xEF\xBB\xBF" + lines);
  ASSERT_TRUE(win32->LoadFromFile(win32->FLastSaveFN));
  EXPECT_EQ(win32->PathText(), lines);

  win32->SetPathText("C:\\Caf\u00e9");
  ASSERT_TRUE(win32->SaveToFile((U8(dir) / "ansi.txt").string(), true));
  EXPECT_EQ(ReadBytes(U8(dir) / "ansi.txt"), "C:\\Caf\xe9\r\n");
  ASSERT_TRUE(win32->LoadFromFile((U8(dir) / "ansi.txt").string()));
  EXPECT_EQ(win32->PathText(), "C:\\Caf\u00e9\r\n");
}

// A list name comes from a registry key name; whatever it holds, its file
// stays inside the folder.
TEST_F(PathStore, ListNamesNeverLeaveTheirFolder) {
  auto pm = Store();
  fs::path dir = home / "d";
  fs::create_directories(dir);
  for (std::string name : {"../../evil", "..\\..\\evil", "a/b", "C:x", ".."}) {
    fs::path fn = U8(pm->GetBackupfn(dir.string(), name));
    EXPECT_EQ(fn.parent_path(), dir) << name;
    EXPECT_EQ(fn.extension(), ".txt") << name;
  }
  EXPECT_EQ(U8(pm->GetBackupfn(dir.string() + "/", "Win32")), dir / "Win32.txt");
}

TEST_F(PathStore, SaveToFileFailuresAreQuiet) {
  tPathList l;
  l.SetPathText("A;B");
  EXPECT_FALSE(l.SaveToFile((home / "missing" / "x.txt").string(), false));
  EXPECT_EQ(l.FLastSaveFN, "");
  EXPECT_FALSE(l.LoadFromFile((home / "missing" / "x.txt").string()));
  EXPECT_EQ(l.PathText(), "A;B");
}

TEST(PathList, SetPathTextSplitsAtSemicolonsOnly) {
  struct Case {
    std::string text;
    std::vector<std::string> entries;
  } cases[] = {
      {"", {}},
      {"A", {"A"}},
      {"A;;B", {"A", "", "B"}},
      {"A; B ;", {"A", " B ", ""}},
      {"\"C:\\x;y\";D", {"C:\\x;y", "D"}},
      {"\"say \"\"hi\"\"\";E", {"say \"hi\"", "E"}},
  };
  for (const Case& c : cases) {
    tPathList l;
    l.SetPathText("before");
    l.SetPathText(c.text);
    EXPECT_EQ(l.FPaths->ToVector(), c.entries) << c.text;
    EXPECT_EQ(l.PathText(), c.text);
    EXPECT_EQ(l.FoldPathText, "before");
  }
}

// The same on the system's own hive: on Linux the Wine registry file, where
// reading and writing back unchanged lists leaves the file byte for byte; on
// Windows the registry (a private key that HKEY_CURRENT_USER points at),
// where it leaves every key and value as it was. A changed list changes its
// value only.
TEST(PathStoreSystemHive, WriteBackKeepsTheHiveAsItWas) {
  std::random_device rd;
  fs::path home = fs::temp_directory_path() / ("mirels-pathstore-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(home);
  mirels::testing::SetEnv("MIRELS_HOME", Utf8FromPath(home).c_str());
  std::string fixture = ReadBytes(FixtureDir() / "user.reg");
#ifdef _WIN32
  auto privateHive = std::make_unique<platform::testing::PrivateHive>();
  std::shared_ptr<platform::Registry> win32 = platform::win::CreateWin32Registry();
  auto old = platform::SetCurrentUserRegistry(win32);
  {
    platform::memory::MemoryRegistry text;
    text.loadWineText(fixture);
    idetest::CopyHive(text, *win32);
  }
  auto hive = [&win32] { return idetest::HiveText(*win32); };
  fixture = hive();
#else
  fs::path file = home / "user.reg";
  WriteBytes(file, fixture);
  platform::Settings settings;
  settings.registry = file.string();
  platform::SetCurrentSettings(settings);
  auto old = platform::SetCurrentUserRegistry(nullptr);  // the file of the settings
  auto hive = [&file] { return ReadBytes(file); };
#endif
  {
    tpathman pm;
    std::vector<std::string> messages;
    pm.SetShowMessage([&](const std::string& m) { messages.push_back(m); });
    pm.GetFromReg();
    ASSERT_EQ(pm.Paths().size(), 5u);
    EXPECT_EQ(pm.FindByName("Win32")->PathText(), kWin32Text);
    EXPECT_TRUE(pm.SaveAllToReg());
    EXPECT_EQ(hive(), fixture);

    pm.FindByName("Win32")->SetPathText("C:\\Neu\u00e9;" + kWin32Text);
    EXPECT_TRUE(pm.FindByName("Win32")->SavetoReg());
    std::string changed = hive();
    EXPECT_NE(changed, fixture);
    EXPECT_NE(changed.find("\"Search Path\"=\"C:\\\\Neu\\xe9;C:\\\\Libs\\\\A;"), std::string::npos) << changed;
    EXPECT_NE(changed.find("\"LibraryPaths\"=\"A;B\"\n"), std::string::npos);
    pm.GetFromReg();
    EXPECT_EQ(pm.FindByName("Win32")->PathText(), "C:\\Neu\u00e9;" + kWin32Text);
    EXPECT_TRUE(messages.empty());
  }
  platform::SetCurrentUserRegistry(old);
#ifdef _WIN32
  win32.reset();
  privateHive.reset();
#endif
  platform::ResetCurrentSettings();
  mirels::testing::UnsetEnv("MIRELS_HOME");
  std::error_code ec;
  fs::remove_all(home, ec);
}

TEST(PathList, LoadedStrTodayAndOtherDays) {
  tPathList l;
  l.Floaded = Today() + EncodeTime(16, 30, 0, 0);
  EXPECT_EQ(l.LoadedStr(), "today 16:30");
  l.Floaded = Today() + EncodeTime(9, 5, 0, 0);
  EXPECT_EQ(l.LoadedStr(), "today 9:5");
  l.Floaded = EncodeDateTime(2026, 12, 13, 9, 5, 0, 0);  // a Sunday
  if (!IsToday(l.Floaded)) {
    EXPECT_EQ(l.LoadedStr(), "Sunday 13 Dec at 9:5");
  }
  l.Floaded = EncodeDateTime(2024, 6, 1, 0, 0, 0, 0);
  EXPECT_EQ(l.LoadedStr(), "Saturday 1 Jun at 0:0");
}

// The window dumps the store to the log viewer: its member table reaches the
// lists and their published properties.
TEST_F(PathStore, MemberTablesReachTheLists) {
  auto pm = Store();
  pm->FAutoBackup = false;
  pm->GetFromReg();
  const MemberInfo* paths = pm->classInfo()->findProperty("Paths");
  ASSERT_NE(paths, nullptr);
  ASSERT_TRUE(paths->items);
  ASSERT_EQ(paths->items->count(pm.get()), 5);
  TObject* item = paths->items->itemObject(pm.get(), 2);
  ASSERT_EQ(item->ClassName(), "tPathList");
  EXPECT_EQ(item->classInfo()->findProperty("name")->get(item).toString(), "Win32");
  EXPECT_EQ(item->classInfo()->findProperty("PathText")->get(item).toString(), kWin32Text);
  EXPECT_NE(item->classInfo()->findProperty("LoadedStr")->get(item).toString(), "");
  EXPECT_EQ(pm->classInfo()->findProperty("RegRoot")->get(pm.get()).toString(), pm->FRegRoot);
  EXPECT_EQ(item->classInfo()->findField("FOwner")->getObject(item), pm.get());

  // A list that joins the store through its table (as a reader of a dump
  // adds it) belongs to the store; the property's setter goes through
  // SetPathText.
  auto* added = new tPathList();
  paths->items->addObject(pm.get(), added);
  EXPECT_EQ(pm->Paths().size(), 6u);
  EXPECT_EQ(added->Owner, pm.get());
  added->classInfo()->findProperty("PathText")->set(added, Variant(std::string("A;B")));
  EXPECT_EQ(added->Paths().Count(), 2);
  EXPECT_FALSE(added->classInfo()->findProperty("Paths")->writable());
}

TEST_F(PathStore, CopyToClipboardAsListOrText) {
  auto pm = Store();
  pm->FAutoBackup = false;
  pm->GetFromReg();
  std::string clip;
  pm->SetClipboard([&](const std::string& t) { clip = t; });
  tPathList* l = pm->FindByName("Android64");
  l->CopytoClipboard(true);
  EXPECT_EQ(clip, "$(BDSLIB)\\$(Platform)\\release\r\nC:\\Libs\\A\r\n");
  l->CopytoClipboard(false);
  EXPECT_EQ(clip, "$(BDSLIB)\\$(Platform)\\release;C:\\Libs\\A");
}

#include <gtest/gtest.h>

#include <functional>

#include "core/stringlist.h"
#include "ide/installations.h"
#include "ide/logging.h"
#include "ide_fixture.h"

using namespace mirels;
using idetest::WineHive;
using Values = idetest::HiveValues;
namespace fs = std::filesystem;

namespace {

std::string regString(const std::string& key, const std::string& name) {
  return platform::CurrentUserRegistry().openKeyReadOnly(key).readString(name);
}

// The newest line of the model's log that begins with `prefix`; empty when
// there is none.
std::string logLine(const std::string& prefix) {
  for (const std::string& l : LoggingU::_Logging().Lines())
    if (l.rfind(prefix, 0) == 0) return l;
  return {};
}

class Libraries : public WineHive {
 protected:
  std::string key22 = "SOFTWARE\\Embarcadero\\BDS\\22.0";
};

}  // namespace

TEST_F(Libraries, PlatformTable) {
  std::vector<std::string> display, platformNames, registryNames;
  for (int i = 0; i < kDelphiLibraryCount; ++i) {
    auto l = static_cast<TDelphiLibrary>(i);
    display.push_back(TInstallationList::GetLibraryName(l));
    platformNames.push_back(TInstallationList::GetLibraryPlatformName(l));
    registryNames.push_back(TDelphiInstallation::GetLibraryRegistryName(l));
  }
  EXPECT_EQ(display, (std::vector<std::string>{"Android32", "Android64", "iOS32", "iOS64", "iOSSimulator", "OSX32",
                                               "OSX64", "OSXARM64", "Win32", "Win64", "Linux64"}));
  EXPECT_EQ(platformNames,
            (std::vector<std::string>{"android32", "android64", "iosdevice32", "iosdevice64", "iossimulator", "osx32",
                                      "osx64", "osxarm64", "win32", "win64", "linux64"}));
  EXPECT_EQ(registryNames[dlIOS32], "iOSDevice32");
  EXPECT_EQ(registryNames[dlIOS64], "iOSDevice64");
  EXPECT_EQ(TInstallationList::GetLibraryName(static_cast<TDelphiLibrary>(11)), "Unknown Library (11)");
  EXPECT_EQ(TInstallationList::GetLibraryPlatformName(static_cast<TDelphiLibrary>(11)), "");
  TStringList names;
  names.Add("old");
  TInstallationList::GetLibraryNames(&names);
  EXPECT_EQ(names.ToVector(), display);
}

// Every list of every platform is read from its own subkey and written back.
TEST_F(Libraries, ReadAndWrittenBackForEveryPlatform) {
  TDelphiInstallation inst(key22);
  inst.LoadLibraries();
  struct Row {
    TDelphiLibrary lib;
    const char* subkey;
    const char* search;
  };
  const Row rows[] = {
      {dlAndroid32, "Android32", "$(BDSLIB)\\$(Platform)\\release;C:\\android32"},
      {dlAndroid64, "Android64", "C:\\android64"},
      {dlIOS32, "iOSDevice32", "C:\\ios32"},
      {dlIOS64, "iOSDevice64", "C:\\ios64"},
      {dlIOSimulator, "iOSSimulator", "C:\\iossim"},
      {dlOSX32, "OSX32", "C:\\osx32"},
      {dlOSX64, "OSX64", "C:\\osx64"},
      {dlOSXARM64, "OSXARM64", "C:\\osxarm64"},
      {dlWin32, "Win32",
       "$(BDSLIB)\\$(Platform)\\release;C:\\comp\\lib2;C:\\comp\\lib10;C:\\Users\\Public\\J\xc3\xa9r\xc3\xb4me"},
      {dlWin64, "Win64", "C:\\win64"},
      {dlLinux64, "Linux64", "C:\\linux64"},
  };
  for (const Row& r : rows) EXPECT_EQ(inst.Library(r.lib)->AsDelimitedString(dlpSearch, ";"), r.search) << r.subkey;

  TLibraryPaths* win32 = inst.Library(dlWin32);
  EXPECT_EQ(win32->Count(), 7);  // search, browse and debug DCU entries together
  EXPECT_EQ(inst.LibraryWin32(),
            "$(BDSLIB)\\$(Platform)\\release\\\r\nC:\\comp\\lib2\\\r\nC:\\comp\\lib10\\\r\n"
            "C:\\Users\\Public\\J\xc3\xa9r\xc3\xb4me\\\r\n");
  EXPECT_EQ(win32->AsDelimitedString(dlpBrowse, ";"), "$(BDS)\\source\\rtl;C:\\comp\\src");
  EXPECT_EQ(win32->AsDelimitedString(dlpDebugDCU, ";"), "$(BDSLIB)\\$(Platform)\\debug");
  EXPECT_TRUE(LoggingU::_Logging().Lines().size() > 0);

  // Change one kind of every list, then write everything.
  for (const Row& r : rows) inst.Library(r.lib)->Add(std::string("C:\\added\\") + r.subkey, dlpDebugDCU, false);
  ASSERT_TRUE(inst.SaveLibraries());
  const std::string lib = key22 + "\\Library\\";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.subkey);
    EXPECT_EQ(regString(lib + r.subkey, "Search Path"), r.search);  // sorted, no trailing backslashes
    std::string debug = regString(lib + r.subkey, "Debug DCU Path");
    EXPECT_NE(debug.find(std::string("C:\\added\\") + r.subkey), std::string::npos);
    EXPECT_TRUE(platform::CurrentUserRegistry().openKeyReadOnly(lib + r.subkey).valueExists("Browsing Path"));
  }
  EXPECT_EQ(regString(lib + "Win32", "Browsing Path"), "$(BDS)\\source\\rtl;C:\\comp\\src");
  EXPECT_NE(Hive().find("J\\xe9r\\xf4me"), std::string::npos);

  TDelphiInstallation again(key22);
  again.LoadLibraries();
  for (int i = 0; i < kDelphiLibraryCount; ++i) {
    auto l = static_cast<TDelphiLibrary>(i);
    inst.Library(l)->Sort();  // reading sorts
    EXPECT_EQ(again.Library(l)->AsString(dlpAll), inst.Library(l)->AsString(dlpAll)) << i;
  }
}

// A kind that was never read but has folders added is read before it is
// written: the IDE's folders stay and the additions join them. A kind never
// read and never added to is not written; neither is one whose reading
// stopped at a value of the wrong type.
TEST_F(Libraries, KindsNeverLoadedAreReadBeforeWriting) {
  TDelphiInstallation fresh("SOFTWARE\\Embarcadero\\BDS\\24.0");
  fresh.Library(dlWin32)->Add("C:\\x", dlpSearch, false);
  Values before = AllValues();
  EXPECT_TRUE(fresh.SaveLibraries());
  const std::string key24 = "SOFTWARE\\Embarcadero\\BDS\\24.0\\Library\\Win32";
  EXPECT_EQ(regString(key24, "Search Path"), "C:\\never\\loaded;C:\\x");
  EXPECT_EQ(Changes(before, AllValues()).size(), 1u);
  EXPECT_EQ(fresh.Library(dlWin32)->AsDelimitedString(dlpSearch, ";"), "C:\\never\\loaded;C:\\x");

  TDelphiInstallation broken("SOFTWARE\\Embarcadero\\BDS\\21.0");
  EXPECT_THROW(broken.LoadLibraries(), platform::ERegistryInvalidDataType);
  EXPECT_EQ(broken.Library(dlWin32)->AsDelimitedString(dlpSearch, ";"), "C:\\keep\\me");
  broken.Library(dlWin32)->Add("C:\\more", dlpSearch, false);
  EXPECT_TRUE(broken.SaveLibraries());
  const std::string key = "SOFTWARE\\Embarcadero\\BDS\\21.0\\Library\\Win32";
  EXPECT_EQ(regString(key, "Search Path"), "C:\\keep\\me;C:\\more");
  auto k = platform::CurrentUserRegistry().openKeyReadOnly(key);
  EXPECT_EQ(k.valueType("Browsing Path"), platform::RegBinary);  // untouched
  EXPECT_FALSE(k.valueExists("Debug DCU Path"));                 // not made up

  // A text property gives a kind's whole content, so it is written as it is.
  fresh.SetLibraryWin32("C:\\given");
  EXPECT_TRUE(fresh.SaveLibraries());
  EXPECT_EQ(regString(key24, "Search Path"), "C:\\given");
}

// AddPath, a template's Apply and ImportLibrary on an installation whose
// lists were never loaded, then Save: the change reaches the registry, the
// IDE's own folders of that value stay, the value is what the same change
// on a loaded installation writes (the additions after the IDE's folders),
// and nothing else changes (not the other values, not the IDE variables,
// which were never loaded either).
TEST_F(Libraries, ChangesToAFreshInstallationReachTheRegistry) {
  MakeFolder("new\\lib");
  MakeFolder("imp\\dcu");
  const fs::path tpl = tmp.path() / "template.ini";
  idetest::WriteFile(tpl, "[win64]\r\nC:\\tpl\\win64;Search\r\n");
  const fs::path exported = tmp.path() / "export.ini";
  idetest::WriteFile(exported, "[Win32]\r\nC:\\imp\\dcu;DebugDCU=\r\nC:\\imp\\missing;DebugDCU=\r\n");
  struct Case {
    const char* what;
    std::function<void(TDelphiInstallation&)> change;
    const char* subkey;
    const char* value;
    const char* expected;
  };
  const Case cases[] = {
      {"AddPath", [](TDelphiInstallation& i) { EXPECT_TRUE(i.AddPath("C:\\new\\lib", dlWin32, dlpBrowse)); }, "Win32",
       "Browsing Path", "$(BDS)\\source\\rtl;C:\\comp\\src;C:\\new\\lib"},
      {"Apply", [&](TDelphiInstallation& i) { EXPECT_EQ(i.Apply(tpl.string()), 1); }, "Win64", "Search Path",
       "C:\\win64;C:\\tpl\\win64"},
      {"ImportLibrary", [&](TDelphiInstallation& i) { i.ImportLibrary(exported.string()); }, "Win32", "Debug DCU Path",
       "$(BDSLIB)\\$(Platform)\\debug;C:\\imp\\dcu"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetHive();
    Values before = AllValues();
    TDelphiInstallation fresh(key22);
    c.change(fresh);
    ASSERT_TRUE(fresh.Save(false));
    const std::string subkey = key22 + "\\Library\\" + c.subkey;
    EXPECT_EQ(regString(subkey, c.value), c.expected);
    std::vector<std::string> changes = Changes(before, AllValues());
    ASSERT_EQ(changes.size(), 1u) << changes[0] << (changes.size() > 1 ? " / " + changes[1] : "");
    EXPECT_EQ(changes[0].rfind("changed " + platform::FoldName(subkey) + ">", 0), 0u) << changes[0];

    ResetHive();
    TDelphiInstallation loaded(key22);
    loaded.LoadLibraries();
    c.change(loaded);
    ASSERT_TRUE(loaded.SaveLibraries());
    EXPECT_EQ(regString(subkey, c.value), c.expected);
  }
}

// A kind never read whose value cannot be read fails the save and says
// which value; the value stays as it is.
TEST_F(Libraries, UnreadableKindFailsTheSaveByName) {
  MakeFolder("b");
  TDelphiInstallation fresh("SOFTWARE\\Embarcadero\\BDS\\21.0");
  ASSERT_TRUE(fresh.AddPath("C:\\b", dlWin32, dlpBrowse));
  Values before = AllValues();
  EXPECT_FALSE(fresh.SaveLibraries());
  EXPECT_TRUE(Changes(before, AllValues()).empty());
  EXPECT_EQ(logLine("[LOG]: Saving library SOFTWARE\\Embarcadero\\BDS\\21.0\\Library\\Win32\\ name: Browsing Path"),
            "[LOG]: Saving library SOFTWARE\\Embarcadero\\BDS\\21.0\\Library\\Win32\\ name: Browsing Path failed: "
            "Invalid data type for 'Browsing Path'");
  EXPECT_EQ(fresh.Library(dlWin32)->AsDelimitedString(dlpBrowse, ";"), "C:\\b");  // still there to retry
}

// A platform without its key gets nothing, and the key is never made; a
// list that holds folders for it makes the save fail, naming the key.
TEST_F(Libraries, MissingSubkeysReadEmptyAndAreNotMade) {
  TDelphiInstallation inst("SOFTWARE\\Embarcadero\\BDS\\23.0");
  inst.Library(dlWin64)->Add("C:\\stale", dlpSearch, false);
  inst.LoadLibraries();  // no Library key: every kind of every list is emptied
  EXPECT_EQ(inst.Library(dlWin64)->Count(), 0);
  std::string before = Hive();
  EXPECT_TRUE(inst.SaveLibraries());  // nothing to write anywhere
  EXPECT_EQ(Hive(), before);
  inst.Library(dlWin64)->Add("C:\\x", dlpSearch, false);
  EXPECT_FALSE(inst.SaveLibraries());
  EXPECT_EQ(Hive(), before);
  EXPECT_EQ(logLine("[LOG]: Saving library"),
            "[LOG]: Saving library SOFTWARE\\Embarcadero\\BDS\\23.0\\Library\\Win64\\ name: Search Path failed: "
            "the key does not exist");
}

// The IDE may keep a list as an expandable string: writing it back, changed
// or not, keeps the type.
TEST_F(Libraries, ExpandableValuesStayExpandable) {
  const std::string win64 = key22 + "\\Library\\Win64";
  platform::CurrentUserRegistry()
      .openKey(win64, platform::RegistryAccess::ReadWrite)
      .writeExpandString("Search Path", "%LIBROOT%\\win64;C:\\win64");
  TDelphiInstallation inst(key22);
  inst.LoadLibraries();
  ASSERT_TRUE(inst.SaveLibraries());
  auto key = platform::CurrentUserRegistry().openKeyReadOnly(win64);
  EXPECT_EQ(key.valueType("Search Path"), platform::RegExpandSz);
  EXPECT_EQ(key.readString("Search Path"), "%LIBROOT%\\win64;C:\\win64");
  inst.Library(dlWin64)->Add("C:\\more", dlpSearch, false);
  ASSERT_TRUE(inst.SaveLibraries());
  key = platform::CurrentUserRegistry().openKeyReadOnly(win64);
  EXPECT_EQ(key.valueType("Search Path"), platform::RegExpandSz);
  EXPECT_EQ(key.readString("Search Path"), "%LIBROOT%\\win64;C:\\win64;C:\\more");  // added last
}

TEST_F(Libraries, TextPropertiesFollowTheKind) {
  TDelphiInstallation inst(key22);
  inst.LoadLibraries();
  EXPECT_EQ(inst.LibraryPathType(), dlpSearch);
  inst.SetLibraryPathType(dlpBrowse);
  inst.SetLibraryWin32("C:\\b2\r\nC:\\b1\r\n\r\n");
  EXPECT_EQ(inst.LibraryWin32(), "C:\\b1\\\r\nC:\\b2\\\r\n");
  EXPECT_EQ(inst.Library(dlWin32)->AsLines(dlpSearch).size(), 4u);  // search entries untouched
  TStringList lines;
  inst.LibraryAsStrings(&lines, dlWin32);
  EXPECT_EQ(lines.ToVector(), (std::vector<std::string>{"C:\\b1\\", "C:\\b2\\"}));
  inst.LibraryAsStrings(&lines, static_cast<TDelphiLibrary>(20));  // nothing for an unknown platform
  EXPECT_EQ(lines.Count(), 2);

  // Each text property shows its own list.
  inst.SetLibraryPathType(dlpSearch);
  EXPECT_EQ(inst.LibraryIOS32(), "C:\\ios32\\\r\n");
  EXPECT_EQ(inst.LibraryIOS64(), "C:\\ios64\\\r\n");
  EXPECT_EQ(inst.LibraryLinux64(), "C:\\linux64\\\r\n");
  EXPECT_EQ(inst.LibraryOSXARM64(), "C:\\osxarm64\\\r\n");
}

TEST_F(Libraries, AddPathNeedsAnExistingFolder) {
  MakeFolder("dev\\xlib\\win64");
  fake.environment->setBlock({"DLIB=C:\\dev\\xlib"});
  TDelphiInstallation inst(key22);
  inst.Load();
  inst.SetLibraryPathType(dlpBrowse);
  EXPECT_TRUE(inst.AddPath("$(DLIB)\\$(Platform)", dlWin64, dlpNone));
  EXPECT_EQ(inst.Library(dlWin64)->AsString(dlpBrowse), "$(DLIB)\\$(Platform)\\\r\n");  // stored unexpanded
  EXPECT_TRUE(inst.AddPath("$(DLIB)\\$(Platform)", dlWin64, dlpNone));                  // already there
  EXPECT_EQ(inst.Library(dlWin64)->Count(), 1);
  EXPECT_FALSE(inst.AddPath("$(DLIB)\\$(Platform)", dlWin32, dlpSearch));  // C:\dev\xlib\win32 is missing
  EXPECT_FALSE(inst.AddPath("   ", dlWin32, dlpSearch));
  EXPECT_EQ(inst.Library(dlWin32)->Count(), 0);
  MakeFolder("dev\\xlib\\linux64");
  EXPECT_TRUE(inst.AddPath("$(DLIB)\\$(Platform)", dlLinux64, dlpSearch));
  EXPECT_EQ(inst.Library(dlLinux64)->Count(), 1);
}

TEST_F(Libraries, DeleteAllAndClipboard) {
  TDelphiInstallation inst(key22);
  inst.LoadLibraries();
  inst.DeleteAll(dlpBrowse);
  EXPECT_EQ(inst.Library(dlWin32)->AsLines(dlpBrowse).size(), 0u);
  EXPECT_EQ(inst.Library(dlWin32)->AsLines(dlpSearch).size(), 4u);
  inst.DeleteAll(dlpAll);
  for (int i = 0; i < kDelphiLibraryCount; ++i) EXPECT_EQ(inst.Library(static_cast<TDelphiLibrary>(i))->Count(), 0);

  std::string clip;
  SetClipboardWriter([&clip](const std::string& t) { clip = t; });
  inst.CopyToClipBoard("$(BDS)\\x", dlWin32, false);
  EXPECT_EQ(clip, "$(BDS)\\x");
  inst.CopyToClipBoard("$(BDS)\\x\\$(Platform)", dlWin64, true);
  EXPECT_EQ(clip, "C:\\Program Files (x86)\\Embarcadero\\Studio\\22.0\\\\x\\win64");
  SetClipboardWriter(nullptr);
}

// A template's bare folder (kind None) and an imported folder of kind All
// belong to no registry value: the save writes everything else, fails, and
// names each entry it could not write.
TEST_F(Libraries, EntriesOfNoListKindFailTheSaveByName) {
  MakeFolder("imp\\all");
  const fs::path tpl = tmp.path() / "template.ini";
  idetest::WriteFile(tpl, "[win64]\r\nC:\\tpl\\bare\r\nC:\\tpl\\win64;Search\r\n");
  const fs::path exported = tmp.path() / "export.ini";
  idetest::WriteFile(exported, "[Win32]\r\nC:\\imp\\all;All=\r\n");
  TDelphiInstallation inst(key22);
  inst.LoadLibraries();
  EXPECT_EQ(inst.Apply(tpl.string()), 2);
  EXPECT_NE(inst.Library(dlWin64)->Find("C:\\tpl\\bare", dlpNone), nullptr);
  inst.ImportLibrary(exported.string());
  EXPECT_NE(inst.Library(dlWin32)->Find("C:\\imp\\all", dlpAll), nullptr);

  EXPECT_FALSE(inst.Save(false));
  EXPECT_EQ(regString(key22 + "\\Library\\Win64", "Search Path"), "C:\\win64;C:\\tpl\\win64");
  EXPECT_EQ(logLine("[LOG]: Saving library SOFTWARE\\Embarcadero\\BDS\\22.0\\Library\\Win64\\ path: C:\\tpl\\bare\\"),
            "[LOG]: Saving library SOFTWARE\\Embarcadero\\BDS\\22.0\\Library\\Win64\\ path: C:\\tpl\\bare\\ (None) "
            "failed: its kind has no registry value");
  EXPECT_EQ(logLine("[LOG]: Saving library SOFTWARE\\Embarcadero\\BDS\\22.0\\Library\\Win32\\ path: C:\\imp\\all\\"),
            "[LOG]: Saving library SOFTWARE\\Embarcadero\\BDS\\22.0\\Library\\Win32\\ path: C:\\imp\\all\\ (All) "
            "failed: its kind has no registry value");
  // Without them the save succeeds.
  inst.Library(dlWin64)->Clear(dlpNone);
  inst.Library(dlWin32)->Clear(dlpAll);
  EXPECT_TRUE(inst.Save(false));
}

// A registry store that cannot be read makes the save fail, and says so.
TEST_F(Libraries, FailedSaveIsReported) {
  TDelphiInstallation inst(key22);
  inst.LoadLibraries();
  std::string broken = BreakHive();
  EXPECT_FALSE(inst.SaveLibraries());
  EXPECT_FALSE(inst.Save(false));
  EXPECT_EQ(Hive(), broken);
}

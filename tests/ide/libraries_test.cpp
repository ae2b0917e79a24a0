#include <gtest/gtest.h>

#include "foundation/core/stringlist.h"
#include "ide/installations.h"
#include "ide/logging.h"
#include "ide_fixture.h"

using namespace mirels;
using idetest::WineHive;
namespace fs = std::filesystem;

namespace {

std::string regString(const std::string& key, const std::string& name) {
  return platform::CurrentUserRegistry().openKeyReadOnly(key).readString(name);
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
  struct Row { TDelphiLibrary lib; const char* subkey; const char* search; };
  const Row rows[] = {
      {dlAndroid32, "Android32", "$(BDSLIB)\\$(Platform)\\release;C:\\android32"},
      {dlAndroid64, "Android64", "C:\\android64"},  {dlIOS32, "iOSDevice32", "C:\\ios32"},
      {dlIOS64, "iOSDevice64", "C:\\ios64"},         {dlIOSimulator, "iOSSimulator", "C:\\iossim"},
      {dlOSX32, "OSX32", "C:\\osx32"},               {dlOSX64, "OSX64", "C:\\osx64"},
      {dlOSXARM64, "OSXARM64", "C:\\osxarm64"},
      {dlWin32, "Win32", "$(BDSLIB)\\$(Platform)\\release;C:\\comp\\lib2;C:\\comp\\lib10;C:\\Users\\Public\\J\xc3\xa9r\xc3\xb4me"},
      {dlWin64, "Win64", "C:\\win64"},               {dlLinux64, "Linux64", "C:\\linux64"},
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

// Writing never replaces registry values that were never read: an
// installation whose lists were not loaded, or whose loading stopped at a
// value of the wrong type, leaves those values as they are.
TEST_F(Libraries, ListsNeverLoadedAreNotWritten) {
  TDelphiInstallation fresh("SOFTWARE\\Embarcadero\\BDS\\24.0");
  fresh.Library(dlWin32)->Add("C:\\x", dlpSearch, false);
  std::string before = Hive();
  EXPECT_TRUE(fresh.SaveLibraries());
  EXPECT_EQ(Hive(), before);

  TDelphiInstallation broken("SOFTWARE\\Embarcadero\\BDS\\21.0");
  EXPECT_THROW(broken.LoadLibraries(), platform::ERegistryInvalidDataType);
  EXPECT_EQ(broken.Library(dlWin32)->AsDelimitedString(dlpSearch, ";"), "C:\\keep\\me");
  broken.Library(dlWin32)->Add("C:\\more", dlpSearch, false);
  EXPECT_TRUE(broken.SaveLibraries());
  const std::string key = "SOFTWARE\\Embarcadero\\BDS\\21.0\\Library\\Win32";
  EXPECT_EQ(regString(key, "Search Path"), "C:\\keep\\me;C:\\more");
  auto k = platform::CurrentUserRegistry().openKeyReadOnly(key);
  EXPECT_EQ(k.valueType("Browsing Path"), platform::RegBinary);  // untouched
  EXPECT_FALSE(k.valueExists("Debug DCU Path"));                  // not made up

  // A text property gives a kind's whole content, so it is written.
  fresh.SetLibraryWin32("C:\\given");
  EXPECT_TRUE(fresh.SaveLibraries());
  EXPECT_EQ(regString("SOFTWARE\\Embarcadero\\BDS\\24.0\\Library\\Win32", "Search Path"), "C:\\given");
}

TEST_F(Libraries, MissingSubkeysReadEmptyAndAreNotMade) {
  TDelphiInstallation inst("SOFTWARE\\Embarcadero\\BDS\\23.0");
  inst.Library(dlWin64)->Add("C:\\stale", dlpSearch, false);
  inst.LoadLibraries();  // no Library key: every kind of every list is emptied
  EXPECT_EQ(inst.Library(dlWin64)->Count(), 0);
  inst.Library(dlWin64)->Add("C:\\x", dlpSearch, false);
  std::string before = Hive();
  EXPECT_TRUE(inst.SaveLibraries());
  EXPECT_EQ(Hive(), before);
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
  EXPECT_TRUE(inst.AddPath("$(DLIB)\\$(Platform)", dlWin64, dlpNone));                // already there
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

// A registry store that cannot be read makes the save fail, and says so.
TEST_F(Libraries, FailedSaveIsReported) {
  TDelphiInstallation inst(key22);
  inst.LoadLibraries();
  std::string broken = Hive() + "\n[unterminated key\n";
  idetest::WriteFile(regFile, broken);
  EXPECT_FALSE(inst.SaveLibraries());
  EXPECT_FALSE(inst.Save(false));
  EXPECT_EQ(Hive(), broken);
}

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/text.h"
#include "ide/idetext.h"
#include "ide/installations.h"
#include "ide/logging.h"
#include "ide_fixture.h"

using namespace mirels;
using idetest::WineHive;
namespace fs = std::filesystem;

namespace {

bool logHas(const std::string& line) {
  for (const std::string& l : LoggingU::_Logging().Lines())
    if (l == line) return true;
  return false;
}

class Maintenance : public WineHive {
 protected:
  void SetUp() override {
    WineHive::SetUp();
    if (IsSkipped()) return;
    // The root folder of version 22.0 and a few library folders on drive C:.
    MakeFolder("Program Files (x86)\\Embarcadero\\Studio\\22.0\\lib\\win32\\release");
    MakeFolder("Program Files (x86)\\Embarcadero\\Studio\\22.0\\lib\\win64\\release");
    MakeFolder("comp\\lib");
    MakeFolder("comp\\forms");
    MakeFolder("comp\\inc");
    MakeFolder("comp\\plain");
    idetest::WriteFile(OnDrive("comp\\forms\\Main.DFM"), "object");
    idetest::WriteFile(OnDrive("comp\\inc\\defs.inc"), "{$DEFINE X}");
    idetest::WriteFile(OnDrive("comp\\plain\\unit.pas"), "unit");
    fake.environment->setBlock({"COMP=C:\\comp"});
    inst.Load();
  }
  std::vector<std::string> entries(TDelphiLibrary l) {
    std::vector<std::string> out;
    for (const auto& e : inst.Library(l)->Items())
      out.push_back(e->Path() + "|" + TLibraryPath::PathTypeToString(e->PathType()));
    return out;
  }
  TDelphiInstallation inst{"SOFTWARE\\Embarcadero\\BDS\\22.0"};
};

}  // namespace

TEST_F(Maintenance, CleanupRemovesMissingFolders) {
  TLibraryPaths* w = inst.Library(dlWin32);
  w->Add("$(BDSLIB)\\$(Platform)\\release", dlpSearch, false);  // exists once expanded
  w->Add("C:\\comp\\lib", dlpSearch, false);                    // exists as written
  w->Add("$(UNDEFINED)\\lib", dlpSearch, false);                // a macro nothing replaces: kept
  w->Add("$(COMP)\\gone", dlpBrowse, false);                    // does not exist: removed
  w->Add("C:\\nowhere", dlpDebugDCU, false);
  inst.Library(dlWin64)->Add("$(BDSLIB)\\$(Platform)\\release", dlpSearch, false);
  inst.Library(dlOSX64)->Add("$(BDSLIB)\\$(Platform)\\release", dlpSearch, false);  // lib\osx64 missing
  inst.Cleanup();
  EXPECT_EQ(entries(dlWin32), (std::vector<std::string>{"$(BDSLIB)\\$(Platform)\\release\\|Search",
                                                        "C:\\comp\\lib\\|Search", "$(UNDEFINED)\\lib\\|Search"}));
  EXPECT_EQ(inst.Library(dlWin64)->Count(), 1);
  EXPECT_EQ(inst.Library(dlOSX64)->Count(), 0);
  EXPECT_TRUE(logHas("[LOG]: Removing invalid path \"C:\\comp\\gone\""));
  EXPECT_TRUE(logHas("[LOG]: Removing invalid path \"C:\\nowhere\""));
}

TEST_F(Maintenance, DeduplicateByExpansion) {
  const std::string root = "C:\\Program Files (x86)\\Embarcadero\\Studio\\22.0\\";
  TLibraryPaths* w = inst.Library(dlWin32);
  w->Add(root + "lib\\win32\\release", dlpSearch, false);
  w->Add("$(BDSLIB)\\$(Platform)\\release", dlpSearch, false);  // same folder, written with macros
  w->Add("$(BDSLIB)\\$(Platform)\\release", dlpBrowse, false);  // another kind: no duplicate
  w->Add("$(X)\\a", dlpSearch, false);
  w->Add("$(x)\\A\\", dlpSearch, true);  // already matched by Add
  inst.Library(dlWin64)->Add("C:\\comp\\lib", dlpSearch, false);
  inst.Library(dlWin64)->Add("$(COMP)\\lib", dlpSearch, false);
  EXPECT_EQ(inst.Deduplicate(), 2);
  // Natural order puts "$(BDSLIB)..." first, so the macro form stays.
  EXPECT_EQ(entries(dlWin32),
            (std::vector<std::string>{"$(BDSLIB)\\$(Platform)\\release\\|Search",
                                      "$(BDSLIB)\\$(Platform)\\release\\|Browse", "$(X)\\a\\|Search"}));
  EXPECT_EQ(entries(dlWin64), (std::vector<std::string>{"$(COMP)\\lib\\|Search"}));
  EXPECT_TRUE(logHas("[LOG]: Removing duplicate path: " + root + "lib\\win32\\release\\, type: Search"));
  EXPECT_EQ(inst.Deduplicate(), 0);
}

// Deduplicating removes what a one-by-one walk removes and logs the same
// lines in the same order (each expansion's debug line, each removal):
// after a stable natural sort, each entry's key is its expansion (or its
// text when a macro stays), compared with every key kept so far by the
// list's matching rule. Cases: macros and written-out folders that meet in
// other letter case or with more trailing backslashes, a macro nothing
// replaces, the same folder in two kinds, natural ties (lib2 and lib02, É
// and é) that are not the same folder.
TEST_F(Maintenance, DeduplicateAsAWalkOneByOne) {
  const std::vector<std::pair<std::string, TLibraryPathType>> table = {
      {"C:\\comp\\lib", dlpSearch},          {"$(COMP)\\lib", dlpSearch},          {"c:\\COMP\\LIB\\\\\\", dlpSearch},
      {"$(comp)\\LIB\\\\", dlpSearch},       {"$(COMP)\\lib", dlpBrowse},          {"C:\\comp\\lib", dlpBrowse},
      {"$(NOWHERE)\\x", dlpSearch},          {"$(NOWHERE)\\x\\\\", dlpSearch},     {"$(nowhere)\\X\\", dlpSearch},
      {"C:\\comp\\lib2", dlpSearch},         {"C:\\comp\\lib02", dlpSearch},       {"$(COMP)\\lib02", dlpSearch},
      {"C:\\\xc3\x89t\xc3\xa9", dlpSearch},  {"C:\\\xc3\xa9t\xc3\xa9", dlpSearch}, {"C:\\comp\\plain", dlpDebugDCU},
      {"$(BDSLIB)\\$(Platform)", dlpSearch}, {"$(BDS)\\lib\\win32", dlpSearch},    {"$(BDS)lib\\WIN32\\", dlpSearch},
  };
  std::mt19937 rng(4242);
  for (int round = 0; round < 20; ++round) {
    std::vector<std::pair<std::string, TLibraryPathType>> in = table;
    std::shuffle(in.begin(), in.end(), rng);
    TLibraryPaths* w = inst.Library(dlWin32);
    w->Clear(dlpAll);
    for (const auto& [p, t] : in) w->Add(p, t, false);

    // The walk, on a copy of the entries.
    std::vector<std::pair<std::string, TLibraryPathType>> walk;
    for (const auto& e : w->Items()) walk.emplace_back(e->Path(), e->PathType());
    std::stable_sort(walk.begin(), walk.end(),
                     [](const auto& a, const auto& b) { return StrCmpLogical(a.first, b.first) < 0; });
    LoggingU::_Logging().FLogCache->clear();
    std::vector<std::pair<std::string, TLibraryPathType>> kept, keys;
    for (const auto& [path, type] : walk) {
      std::string key = inst.ExpandLibraryPath(path, dlWin32);
      if (key.find('$') != std::string::npos) key = path;
      bool met = false;
      for (const auto& [k, t] : keys)
        met = met ||
              (t == type && SameText(idetext::IncludeTrailingBackslash(k), idetext::IncludeTrailingBackslash(key)));
      if (met) {
        LoggingU::Log("Removing duplicate path: %s, type: %s",
                      {Variant(path), Variant(TLibraryPath::PathTypeToString(type))});
      } else {
        keys.emplace_back(key, type);
        kept.emplace_back(path, type);
      }
    }
    const std::vector<std::string> expectedLog = LoggingU::_Logging().Lines();
    std::vector<std::string> expected;
    for (const auto& [p, t] : kept) expected.push_back(p + "|" + TLibraryPath::PathTypeToString(t));

    LoggingU::_Logging().FLogCache->clear();
    EXPECT_EQ(inst.Deduplicate(), static_cast<int>(walk.size() - kept.size())) << round;
    EXPECT_EQ(entries(dlWin32), expected) << round;
    EXPECT_EQ(LoggingU::_Logging().Lines(), expectedLog) << round;
  }
}

TEST_F(Maintenance, RemoveBrowseFromSearch) {
  auto fill = [this] {
    TLibraryPaths* w = inst.Library(dlWin32);
    w->Clear(dlpAll);
    for (const char* p : {"$(COMP)\\forms", "C:\\comp\\inc", "C:\\comp\\plain", "C:\\comp\\lib"})
      w->Add(p, dlpSearch, false);
    for (const char* p : {"C:\\comp\\forms", "$(COMP)\\inc", "$(COMP)\\plain", "C:\\other"})
      w->Add(p, dlpBrowse, false);
  };
  fill();
  EXPECT_EQ(inst.RemoveBrowseFromSearch(false), 3);
  EXPECT_EQ(inst.Library(dlWin32)->AsLines(dlpSearch), (std::vector<std::string>{"C:\\comp\\lib\\"}));
  EXPECT_EQ(inst.Library(dlWin32)->AsLines(dlpBrowse).size(), 4u);  // browse entries never change
  EXPECT_TRUE(logHas("[LOG]: Found matching search and browse folder \"C:\\comp\\plain\""));
  EXPECT_TRUE(logHas("[LOG]: Removing matching search and browse folder \"C:\\comp\\plain\""));

  fill();  // smart: folders with forms, include or resource files stay
  EXPECT_EQ(inst.RemoveBrowseFromSearch(true), 1);
  EXPECT_EQ(inst.Library(dlWin32)->AsLines(dlpSearch),
            (std::vector<std::string>{"$(COMP)\\forms\\", "C:\\comp\\inc\\", "C:\\comp\\lib\\"}));
  EXPECT_TRUE(logHas("[LOG]: Skipping folder \"C:\\comp\\forms\" as it contains DFM,INC or RES files."));

  inst.Library(dlWin32)->Clear(dlpBrowse);
  EXPECT_EQ(inst.RemoveBrowseFromSearch(true), 0);
  EXPECT_EQ(inst.Library(dlWin32)->AsLines(dlpSearch).size(), 3u);
}

TEST_F(Maintenance, CopyBetweenKinds) {
  for (TDelphiLibrary l : {dlWin32, dlAndroid64, dlOSXARM64, dlLinux64}) {
    inst.Library(l)->Add("$(BDS)\\source\\rtl", dlpBrowse, false);
    inst.Library(l)->Add("C:\\comp\\src", dlpBrowse, false);
  }
  inst.CopyBrowseToSearch();
  EXPECT_EQ(inst.Library(dlWin32)->AsLines(dlpSearch), (std::vector<std::string>{"$(BDS)\\source\\rtl\\"}));
  EXPECT_EQ(inst.Library(dlLinux64)->AsLines(dlpSearch).size(), 1u);
  EXPECT_EQ(inst.Library(dlAndroid64)->AsLines(dlpSearch).size(), 0u);  // not among the eight lists
  EXPECT_EQ(inst.Library(dlOSXARM64)->AsLines(dlpSearch).size(), 0u);
  inst.CopyBrowseToSearch();  // nothing new
  EXPECT_EQ(inst.Library(dlWin32)->AsLines(dlpSearch).size(), 1u);

  inst.Library(dlWin64)->Add("$(bdslib)\\x", dlpSearch, false);
  inst.CopySearchToBrowse();
  EXPECT_EQ(inst.Library(dlWin64)->AsLines(dlpBrowse), (std::vector<std::string>{"$(bdslib)\\x\\"}));

  TDelphiInstallation empty("SOFTWARE\\Embarcadero\\BDS\\24.0");
  empty.CopyBrowseToSearch();
  empty.CopySearchToBrowse();
  EXPECT_EQ(empty.Library(dlWin32)->Count(), 0);
}

TEST_F(Maintenance, SaveDeduplicatesBeforeWriting) {
  inst.LoadLibraries();
  inst.LoadEnvironmentVariables();
  TLibraryPaths* w = inst.Library(dlWin32);
  w->Add("$(COMP)\\lib2", dlpSearch, false);  // the same folder as C:\comp\lib2 of the hive
  ASSERT_TRUE(inst.Save(true));
  auto key = platform::CurrentUserRegistry().openKeyReadOnly("SOFTWARE\\Embarcadero\\BDS\\22.0\\Library\\Win32");
  EXPECT_EQ(key.readString("Search Path"),
            "$(BDSLIB)\\$(Platform)\\release;$(COMP)\\lib2;C:\\comp\\lib10;C:\\Users\\Public\\J\xc3\xa9r\xc3\xb4me");
  EXPECT_GT(inst.EnvironmentVariables()->LastSaved(), 0);
}

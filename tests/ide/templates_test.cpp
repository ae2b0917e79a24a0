/*
 * Loads an ini template for a product version, applies it to a Delphi installation's library
 * lists, and moves those lists out to ini files and back. Load sorts the template's folders into
 * common, common-fmx, common-vcl and platform groups, and Apply adds the groups to the platform
 * lists and returns how many paths were new. The first tests pick the version themselves. Those on
 * the WineHive fixture let the installation supply it, and also need real folders, because import
 * drops a folder that does not exist.
 */
#include <gtest/gtest.h>

#include "ide/installations.h"
#include "ide/logging.h"
#include "ide/pathtemplate.h"
#include "ide_fixture.h"

using namespace mirels;
using idetest::WineHive;
namespace fs = std::filesystem;

namespace {

std::string templateFile() { return (idetest::FixtureDir() / "template.ini").string(); }

// Turns a list into "path|kind" texts, so that one vector comparison checks folder, kind, order
// and count together.
std::vector<std::string> entries(const TLibraryPaths* l) {
  std::vector<std::string> out;
  for (const auto& e : l->Items()) out.push_back(e->Path() + "|" + TLibraryPath::PathTypeToString(e->PathType()));
  return out;
}

}  // namespace

TEST(PathTemplate, SectionsAndVersionSections) {
  TLibraryPathTemplate t;
  t.Load(templateFile(), 28);
  EXPECT_EQ(entries(t.Common()), (std::vector<std::string>{"C:\\common\\browse\\|Browse", "C:\\common\\lib\\|Search"}));
  EXPECT_EQ(entries(t.CommonFMX()), (std::vector<std::string>{"C:\\fmx\\|Search"}));
  EXPECT_EQ(entries(t.CommonVCL()), (std::vector<std::string>{"C:\\vcl\\|None"}));  // a bare folder
  // lib2 stands before lib10, so the order is not a plain text sort of the paths, which would put
  // lib10 first. The third entry comes from the additions for version 28.
  EXPECT_EQ(entries(t.Win32()), (std::vector<std::string>{"C:\\w32\\lib2\\|Search", "C:\\w32\\lib10\\|Search",
                                                          "C:\\w32\\only28\\|DebugDCU"}));
  EXPECT_EQ(t.OSX64()->Count(), 1);
  EXPECT_EQ(t.OSXARM64()->Count(), 0);  // no section feeds it

  TLibraryPathTemplate other;  // a version without a "profile" key: applies, without the 28 additions
  other.Load(templateFile(), 27);
  EXPECT_EQ(other.Win32()->Count(), 2);

  TLibraryPathTemplate off;  // "29=False"
  off.Load(templateFile(), 29);
  EXPECT_EQ(off.Common()->Count(), 0);
  EXPECT_EQ(off.Win32()->Count(), 0);

  // A template file that is not there leaves the groups empty and must not throw.
  TLibraryPathTemplate missing;
  missing.Load("/nonexistent/template.ini", 28);
  EXPECT_EQ(missing.Common()->Count(), 0);
}

TEST(PathTemplate, ApplyFeedsThePlatformGroups) {
  TLibraryPathTemplate t;
  t.Load(templateFile(), 28);
  TDelphiInstallation inst("SOFTWARE\\Embarcadero\\BDS\\none");
  // Win32 gets 2 common + 1 fmx + 1 vcl + 3 of its own = 7, Win64 gets 2 + 1 + 1 = 4, and six more
  // platforms get 2 + 1 = 3 each, 29 in all.
  EXPECT_EQ(inst.Apply(t), 7 + 4 + 6 * 3);
  // The summary is logged after the lines for the single paths yet is read at the front: the log
  // keeps its newest line first.
  EXPECT_EQ(LoggingU::_Logging().Lines().front(), "[LOG]: Template applied 29 path(s)");
  EXPECT_EQ(inst.Library(dlWin32)->Count(), 7);
  EXPECT_EQ(inst.Library(dlWin64)->Count(), 4);
  // Find takes the folder without its closing backslash, although the list holds it with one.
  EXPECT_NE(inst.Library(dlWin64)->Find("C:\\vcl", dlpNone), nullptr);  // common-vcl: Win32 and Win64 only
  EXPECT_EQ(inst.Library(dlLinux64)->Find("C:\\vcl", dlpNone), nullptr);
  EXPECT_EQ(inst.Library(dlLinux64)->Count(), 3);
  EXPECT_EQ(inst.Library(dlOSX64)->Count(), 0);
  EXPECT_EQ(inst.Library(dlAndroid64)->Count(), 0);
  EXPECT_EQ(inst.Library(dlOSXARM64)->Count(), 0);
  bool logged = false;
  for (const std::string& l : LoggingU::_Logging().Lines())
    logged = logged || l == "[LOG]: Template path \"C:\\w32\\only28\\ (DebugDCU)\" has been added.";
  EXPECT_TRUE(logged);

  // The result counts additions, not template entries, so a second run over the same lists gives
  // 0.
  EXPECT_EQ(inst.Apply(t), 0);  // everything is there already
  EXPECT_EQ(LoggingU::_Logging().Lines().front(), "[LOG]: Template applied 0 path(s)");
}

class TemplatesOnHive : public WineHive {};

TEST_F(TemplatesOnHive, ApplyByFileUsesTheProductVersion) {
  TDelphiInstallation v22("SOFTWARE\\Embarcadero\\BDS\\22.0");  // version 28
  TDelphiInstallation v23("SOFTWARE\\Embarcadero\\BDS\\23.0");  // version 29: switched off
  // This overload takes the file name and loads the template for the installation's own version,
  // so the same file gives 29 paths here and none for the other installation.
  EXPECT_EQ(v22.Apply(templateFile()), 29);
  EXPECT_NE(v22.Library(dlWin32)->Find("C:\\w32\\only28", dlpDebugDCU), nullptr);
  EXPECT_EQ(v23.Apply(templateFile()), 0);
}

TEST_F(TemplatesOnHive, ExportWritesPlatformSections) {
  fs::path file = tmp.path() / "export.ini";
  // Old content is put there first, so that an export that appended or merged would show.
  idetest::WriteFile(file, "[old]\r\nstale=1\r\n");
  TDelphiInstallation inst("SOFTWARE\\Embarcadero\\BDS\\22.0");
  inst.ExportLibrary(file.string());
  EXPECT_EQ(idetest::ReadFile(file), "");  // all lists empty: an empty file in place of the old one

  inst.Library(dlWin32)->Add("C:\\a", dlpSearch, false);
  inst.ExportLibrary(file.string());
  // Each entry is a key made of folder, semicolon and kind, with an empty value. The closing
  // backslash was added by the list.
  EXPECT_EQ(idetest::ReadFile(file), "[win32]\r\nC:\\a\\;Search=\r\n");

  // The iOS entry is added after the Win32 one but its section is written first, so sections do
  // not follow the order of adding. Entries inside a section do.
  inst.Library(dlIOS32)->Add("C:\\ios", dlpBrowse, false);
  inst.Library(dlWin32)->Add("C:\\b", dlpNone, false);
  inst.ExportLibrary(file.string());
  EXPECT_EQ(idetest::ReadFile(file),
            "[iosdevice32]\r\nC:\\ios\\;Browse=\r\n\r\n[win32]\r\nC:\\a\\;Search=\r\nC:\\b\\;None=\r\n");

  // Export does not create missing parent folders; it throws.
  EXPECT_THROW(inst.ExportLibrary((tmp.path() / "no" / "such" / "dir.ini").string()), std::runtime_error);
}

TEST_F(TemplatesOnHive, ImportAddsExistingFoldersOnly) {
  MakeFolder("lib\\a");
  MakeFolder("lib\\b");
  MakeFolder("lib\\ios");
  fs::path file = tmp.path() / "import.ini";
  // Section names match in any letter case, and the iOS list is read from [iOS32] here although
  // export names it [iosdevice32]. The folder "missing" is never made, so its entry must be
  // dropped.
  idetest::WriteFile(file,
                     "[WIN32]\r\nC:\\lib\\a\\;Browse=\r\nC:\\lib\\b=\r\nC:\\lib\\missing\\;Search=\r\n"
                     "[iOS32]\r\nC:\\lib\\ios;DebugDCU=\r\n");
  TDelphiInstallation inst("SOFTWARE\\Embarcadero\\BDS\\22.0");
  // Has to be set before the import, which uses it for entries that name no kind.
  inst.SetLibraryPathType(dlpDebugDCU);
  inst.ImportLibrary(file.string());
  EXPECT_EQ(entries(inst.Library(dlWin32)),
            (std::vector<std::string>{"C:\\lib\\a\\|Browse", "C:\\lib\\b\\|DebugDCU"}));  // no kind: LibraryPathType
  EXPECT_EQ(entries(inst.Library(dlIOS32)), (std::vector<std::string>{"C:\\lib\\ios\\|DebugDCU"}));
  inst.ImportLibrary((tmp.path() / "missing.ini").string());  // nothing happens
  EXPECT_EQ(inst.Library(dlWin32)->Count(), 2);
}

// What an export holds comes back on import, the iOS device lists included.
TEST_F(TemplatesOnHive, ExportImportRoundTrip) {
  MakeFolder("lib\\a");
  MakeFolder("lib\\b");
  fs::path file = tmp.path() / "round.ini";
  TDelphiInstallation inst("SOFTWARE\\Embarcadero\\BDS\\22.0");
  for (int i = 0; i < kDelphiLibraryCount; ++i) {
    auto l = static_cast<TDelphiLibrary>(i);
    inst.Library(l)->Add("C:\\lib\\a", dlpSearch, false);
    inst.Library(l)->Add("C:\\lib\\b", dlpBrowse, false);
    // The same folder goes in under a second kind, since the kind is part of an entry and has to
    // survive the trip too.
    inst.Library(l)->Add("C:\\lib\\b", dlpDebugDCU, false);
  }
  inst.ExportLibrary(file.string());
  // A second object takes the import; reading back into the first would compare its lists with
  // themselves.
  TDelphiInstallation back("SOFTWARE\\Embarcadero\\BDS\\22.0");
  back.ImportLibrary(file.string());
  for (int i = 0; i < kDelphiLibraryCount; ++i) {
    auto l = static_cast<TDelphiLibrary>(i);
    EXPECT_EQ(entries(back.Library(l)), entries(inst.Library(l))) << TDelphiInstallation::GetLibraryName(l);
  }
}

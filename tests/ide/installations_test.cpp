/*
 * Checks how IDE versions are found in the current user's registry, identified, and have their
 * variables and library paths read, expanded and saved. The base fixture gives every test a fresh
 * hive, a folder as drive C: and in-memory processes, environment, folders and shell. SetUp loads
 * the four version keys into one list, and the tests work through pointers to its entries.
 * Variables are taken into tables at loading, so a test fills the fake environment before it calls
 * a load. Saved results are checked in the hive itself or through a second object on the same key.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/stringlist.h"
#include "ide/environment.h"
#include "ide/installations.h"
#include "ide/logging.h"
#include "ide_fixture.h"

using namespace mirels;
using idetest::WineHive;
namespace fs = std::filesystem;

namespace {

// Ends in a backslash, as RootPath returns it, so "lib" or "bin\\" is added without a separator.
const char* kRoot22 = "C:\\Program Files (x86)\\Embarcadero\\Studio\\22.0\\";

// Compares whole lines, so the caller must give the level and the bracketed source too, not just
// the message.
bool logHas(const std::string& line) {
  for (const std::string& l : LoggingU::_Logging().Lines())
    if (l == line) return true;
  return false;
}

class Installations : public WineHive {
 protected:
  // The base part must come first: it points the registry and drive C: at the test's own folder,
  // and the files and the list below depend on both.
  void SetUp() override {
    WineHive::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be asked for here
    // before going on.
    if (IsSkipped()) return;
    fs::create_directories(OnDrive("Program Files (x86)\\Embarcadero\\Studio\\22.0\\bin"));
    // This file is what makes 22.0 count as installed; the other versions get none.
    idetest::WriteFile(OnDrive("Program Files (x86)\\Embarcadero\\Studio\\22.0\\bin\\bds.exe"), "MZ");
    list.Load();
    // Stops here on a wrong count, because GetInstallation throws for an index past the end.
    ASSERT_EQ(list.Count(), 4);
    v21 = list.GetInstallation(0);
    v22 = list.GetInstallation(1);
    v23 = list.GetInstallation(2);
    v24 = list.GetInstallation(3);
  }
  TInstallationList list;
  // These point at entries held by the list. Loading again only appends, so they stay good then;
  // erasing an entry from the list ends the use of its pointer.
  TDelphiInstallation *v21 = nullptr, *v22 = nullptr, *v23 = nullptr, *v24 = nullptr;
};

}  // namespace

TEST_F(Installations, VersionsFoundInRegistryOrder) {
  EXPECT_EQ(v21->RegistryKey(), "SOFTWARE\\Embarcadero\\BDS\\21.0");
  EXPECT_EQ(v24->RegistryKey(), "SOFTWARE\\Embarcadero\\BDS\\24.0");
  EXPECT_EQ(list.InstalledCount(), 1);  // only 22.0 has its "App" file
  EXPECT_THROW(list.GetInstallation(4), std::out_of_range);
  // 21.0 stores its version as a number: the lookup meets the registry's error.
  EXPECT_THROW(list.FindInstallation("delphi athens"), platform::ERegistryInvalidDataType);
  // The four keys are appended again, so indexes 4 to 7 repeat 0 to 3 and index 5 is 22.0 once
  // more.
  list.Load();  // not cleared first
  EXPECT_EQ(list.Count(), 8);
  EXPECT_EQ(list.GetInstallation(5)->RegistryKey(), v22->RegistryKey());
  // Removes both 21.0 entries, the old and the repeated one. The lookup asks the entries for their
  // names in order, and either would throw if reached before a match.
  std::erase_if(list.FDelphiInstallationList, [](auto& i) { return i->RegistryKey().ends_with("21.0"); });
  // The name is matched without regard to case and the first hit wins: v23 itself, not its repeat
  // from the second load. A name that fits nothing gives null.
  EXPECT_EQ(list.FindInstallation("delphi athens"), v23);
  EXPECT_EQ(list.FindInstallation("Delphi 12"), nullptr);
}

TEST_F(Installations, IdentityOfEachVersion) {
  struct Row {
    TDelphiInstallation* inst;
    int version;
    const char* name;
    std::string root;
    std::string bin;
    bool installed;
  };
  const std::string root23 = "C:\\Program Files (x86)\\Embarcadero\\Studio\\23.0\\";
  // For the key without values the version falls back to -1 and an empty folder becomes a single
  // backslash. Its bin path is that backslash alone, not the root with "bin\\" added.
  const Row rows[] = {
      {v22, 28, "Delphi Alexandria", kRoot22, std::string(kRoot22) + "bin\\", true},
      {v23, 29, "Delphi Athens", root23, root23 + "bin\\", false},  // "App" names no file
      {v24, -1, "Unknown Version -1", "\\", "\\", false},           // a key without values
  };
  for (const Row& r : rows) {
    // The rows share the same checks, so a failure needs the key to tell which version it belongs
    // to.
    SCOPED_TRACE(r.inst->RegistryKey());
    EXPECT_EQ(r.inst->ProductVersion(), r.version);
    EXPECT_EQ(r.inst->ProductName(), r.name);
    EXPECT_EQ(r.inst->RootPath(), r.root);
    EXPECT_EQ(r.inst->GetBinPath(), r.bin);
    EXPECT_EQ(r.inst->Installed(), r.installed);
  }
  // A number stored where text belongs: the registry layer's error reaches the caller.
  EXPECT_THROW(v21->ProductVersion(), platform::ERegistryInvalidDataType);
  // The name is looked up from the version number, so it meets the same error.
  EXPECT_THROW(v21->ProductName(), platform::ERegistryInvalidDataType);
}

TEST_F(Installations, ProductNameTable) {
  struct Case {
    const char* value;
    const char* name;
  };
  // The rows sit at the edges of the table: 8 is the last plain number before the year names, 13
  // is a gap between 12 and 14, and 30 lies past the last known version. A number that is unknown
  // keeps its value in the text, as 0 does, while text that is no number, or empty, reads as -1.
  const Case cases[] = {{"1", "Delphi 1"},
                        {"8", "Delphi 8"},
                        {"9", "Delphi 2005"},
                        {"12", "Delphi 2009"},
                        {"13", "Unknown Version 13"},
                        {"14", "Delphi 2010"},
                        {"15", "Delphi XE"},
                        {"22", "Delphi XE8"},
                        {"23", "Delphi Seattle"},
                        {"27", "Delphi Sydney"},
                        {"30", "Unknown Version 30"},
                        {"0", "Unknown Version 0"},
                        {"abc", "Unknown Version -1"},
                        {"", "Unknown Version -1"}};
  auto key = platform::CurrentUserRegistry().openKey(v24->RegistryKey(), platform::RegistryAccess::ReadWrite);
  // The same object is asked each time, so the name has to follow the value now in the registry;
  // one kept from an earlier call would fail at the second row.
  for (const Case& c : cases) {
    key.writeString("ProductVersion", c.value);
    EXPECT_EQ(v24->ProductName(), c.name) << c.value;
  }
}

TEST_F(Installations, ProcessCounting) {
  // Only the file name counts, with or without a folder and in either case. "notbds.exe" ends in
  // the right letters but is another name, so the three processes give 2.
  fake.processes->add("C:\\Program Files (x86)\\Embarcadero\\Studio\\22.0\\bin\\bds.exe");
  fake.processes->add("BDS.EXE");
  fake.processes->add("C:\\tools\\notbds.exe");
  EXPECT_EQ(list.DelphiRunCount(), 2);
  EXPECT_TRUE(list.IsDelphiRunning());
  EXPECT_EQ(LoggingU::_Logging().Lines().front(), "[DEBUG]:(IsDelphiRunning):True");
  fake.processes->clear();
  EXPECT_FALSE(list.IsDelphiRunning());
  EXPECT_EQ(list.DelphiRunCount(), 0);
}

TEST_F(Installations, ProcessVariables) {
  // Six entries leave three variables. The drive entry and the blank name are skipped, "path"
  // falls together with "PATH", and "A=b=c" is split at its first equals sign.
  fake.environment->setBlock({"=C:=C:\\work", "PATH=/usr/bin", "DLIB=C:\\dev\\xlib", "path=/bin", "A=b=c", "  =x"});
  v22->LoadSystemEnvironmentVariables();
  TEnvironmentVariables* sys = v22->SystemEnvironmentVariables();
  ASSERT_EQ(sys->Count(), 3);
  EXPECT_EQ(sys->GetVariable(0)->Name(), "PATH");  // first spelling kept, later value wins
  EXPECT_EQ(sys->GetVariable(0)->Value(), "/bin");
  EXPECT_EQ(sys->GetValue("dlib"), "C:\\dev\\xlib");
  EXPECT_EQ(sys->GetValue("A"), "b=c");
  // Adding a name already there returns its index, 1, instead of making a second entry, and the
  // first spelling stays.
  EXPECT_EQ(sys->Add("Dlib", "x"), 1);
  EXPECT_EQ(sys->GetVariable(1)->Name(), "DLIB");
  // SetValue changes existing entries only; an unknown name is ignored, where Add would make one.
  sys->SetValue("nosuch", "y");
  EXPECT_EQ(sys->Count(), 3);
  EXPECT_THROW(sys->GetVariable(3), std::out_of_range);
}

TEST_F(Installations, IdeVariablesReadAndWrittenBack) {
  v22->LoadEnvironmentVariables();
  TEnvironmentVariables* env = v22->EnvironmentVariables();
  // DLIB, MYSRC and Stale. The key's unnamed default value is not taken into the table.
  ASSERT_EQ(env->Count(), 3);
  EXPECT_EQ(env->GetValue("DLIB"), "C:\\dev\\xlib");
  EXPECT_EQ(env->GetValue("MYSRC"), "$(BDS)source");  // left unexpanded
  EXPECT_GT(env->loaded(), 0);
  EXPECT_EQ(env->LoadedStr().rfind("today ", 0), 0u);
  // Loading does not count as saving: this stays 0 until a save succeeds.
  EXPECT_EQ(env->LastSaved(), 0);

  env->SetValue("DLIB", "D:\\xlib");
  // One added here and one dropped below keep the count at three, which the reload at the end
  // expects.
  env->Add("NEWVAR", "C:\\new");
  // Drop "Stale" from the table.
  std::erase_if(env->FEnviromentVariableList, [](auto& v) { return v->Name() == "Stale"; });
  std::string before = Hive();
  ASSERT_TRUE(v22->SaveEnvironmentVariables());
  EXPECT_GT(env->LastSaved(), 0);

  std::string after = Hive();
  // Wine's text form doubles each backslash and the C++ literal doubles it again, so four here
  // stand for one in the value.
  EXPECT_NE(after.find("\"DLIB\"=\"D:\\\\xlib\""), std::string::npos);
  EXPECT_NE(after.find("\"NEWVAR\"=\"C:\\\\new\""), std::string::npos);
  EXPECT_NE(after.find("\"MYSRC\"=str(2):\"$(BDS)source\""), std::string::npos);  // type kept
  EXPECT_EQ(after.find("Stale"), std::string::npos);
  EXPECT_NE(after.find("@=\"default kept\""), std::string::npos);       // never in the table, never removed
  EXPECT_NE(after.find("\"Keep\"=\"this value\""), std::string::npos);  // other keys untouched

  // A new object has an empty table, so what it finds must have come from the registry and not
  // from memory.
  TDelphiInstallation again(v22->RegistryKey());
  again.LoadEnvironmentVariables();
  EXPECT_EQ(again.EnvironmentVariables()->Count(), 3);
  EXPECT_EQ(again.EnvironmentVariables()->GetValue("newvar"), "C:\\new");
}

TEST_F(Installations, MissingVariablesKeyAndEmptySave) {
  // A missing key is not an error: the table is empty but counts as loaded, with a time.
  v24->LoadEnvironmentVariables();
  EXPECT_EQ(v24->EnvironmentVariables()->Count(), 0);
  EXPECT_EQ(v24->EnvironmentVariables()->LoadedStr().rfind("today ", 0), 0u);
  // Saving the empty table still makes the key, which was not there before.
  ASSERT_TRUE(v24->SaveEnvironmentVariables());
  auto key = platform::CurrentUserRegistry().openKeyReadOnly(v24->RegistryKey() + "\\Environment Variables");
  ASSERT_TRUE(key.isOpen());
  EXPECT_TRUE(key.valueNames().empty());
  // A value of the wrong type is different from a missing key: its error passes through the load
  // to the caller.
  EXPECT_THROW(v21->LoadEnvironmentVariables(), platform::ERegistryInvalidDataType);
}

// Save never removes or writes over IDE variables it never loaded: a table
// never loaded writes only what was given to it; a loaded one removes only
// what it loaded and then dropped (or wrote and then dropped), never a value
// another program added since.
TEST_F(Installations, VariablesNeverLoadedAreNeverRemoved) {
  const std::string envKey = v22->RegistryKey() + "\\Environment Variables";
  // Opens the key anew on each call, so it shows what is stored now. Sorting makes the comparison
  // independent of registry order; the default value has an empty name and so sorts first, as
  // "=default kept".
  auto values = [&] {
    auto key = platform::CurrentUserRegistry().openKeyReadOnly(envKey);
    std::vector<std::string> out;
    for (const std::string& n : key.valueNames()) out.push_back(n + "=" + key.readString(n));
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<std::string> original = values();
  ASSERT_EQ(original,
            (std::vector<std::string>{"=default kept", "DLIB=C:\\dev\\xlib", "MYSRC=$(BDS)source", "Stale=old"}));

  // Never loaded, nothing given: the key stays as it is.
  TDelphiInstallation fresh(v22->RegistryKey());
  std::string before = Hive();
  ASSERT_TRUE(fresh.Save(false));
  // The whole hive is compared, so a change to any other key would show as well.
  EXPECT_EQ(Hive(), before);
  EXPECT_EQ(fresh.EnvironmentVariables()->LastSaved(), 0);  // nothing was written

  // Never loaded, two given: those are written, the rest stays.
  fresh.EnvironmentVariables()->Add("NEW", "n");
  // The name differs only in case from the stored DLIB, so that value is overwritten under its old
  // spelling and no second one appears.
  fresh.EnvironmentVariables()->Add("dlib", "D:\\changed");
  ASSERT_TRUE(fresh.SaveEnvironmentVariables());
  EXPECT_EQ(values(), (std::vector<std::string>{"=default kept", "DLIB=D:\\changed", "MYSRC=$(BDS)source", "NEW=n",
                                                "Stale=old"}));
  EXPECT_GT(fresh.EnvironmentVariables()->LastSaved(), 0);
  // What it wrote is its own: dropping it from the table removes it.
  std::erase_if(fresh.EnvironmentVariables()->FEnviromentVariableList, [](auto& v) { return v->Name() == "NEW"; });
  ASSERT_TRUE(fresh.SaveEnvironmentVariables());
  EXPECT_EQ(values(),
            (std::vector<std::string>{"=default kept", "DLIB=D:\\changed", "MYSRC=$(BDS)source", "Stale=old"}));

  // Loaded, then another program adds a value; the table drops "Stale".
  TDelphiInstallation loaded(v22->RegistryKey());
  // The table now knows DLIB, MYSRC and Stale. "Other" is written after this, so the save cannot
  // take its absence from the table for a removal.
  loaded.LoadEnvironmentVariables();
  platform::CurrentUserRegistry().openKey(envKey, platform::RegistryAccess::ReadWrite).writeString("Other", "o");
  std::erase_if(loaded.EnvironmentVariables()->FEnviromentVariableList, [](auto& v) { return v->Name() == "Stale"; });
  ASSERT_TRUE(loaded.SaveEnvironmentVariables());
  EXPECT_EQ(values(), (std::vector<std::string>{"=default kept", "DLIB=D:\\changed", "MYSRC=$(BDS)source", "Other=o"}));
}

// A save that cannot be written is reported, is not recorded as done, and
// leaves the old values where they were.
TEST_F(Installations, FailedVariableSaveIsReported) {
  // Loading has to come before the hive is broken, since it reads from the same store.
  v22->LoadEnvironmentVariables();
  v22->EnvironmentVariables()->SetValue("DLIB", "changed");
  std::string broken = BreakHive();
  // The failure comes back as false, not as an exception.
  EXPECT_FALSE(v22->SaveEnvironmentVariables());
  EXPECT_EQ(v22->EnvironmentVariables()->LastSaved(), 0);
  EXPECT_EQ(Hive(), broken);
  EXPECT_EQ(LoggingU::_Logging().Lines().front().rfind("[LOG]: Saving the environment variables", 0), 0u);
}

TEST_F(Installations, SpecialPaths) {
  // One folder is given without a closing backslash and the other with one; both must join to the
  // rest with exactly one.
  fake.folders->documentsFolder = "C:\\users\\test\\Documents";
  fake.folders->commonDocumentsFolder = "C:\\users\\Public\\Documents\\";
  // Process variables are listed when their name holds "bds" anywhere, in either case: my_bds_home
  // and BDSX qualify and PATH does not.
  fake.environment->setBlock({"PATH=/bin", "my_bds_home=C:\\bdshome", "BDSX=1"});
  v22->LoadSystemEnvironmentVariables();
  const std::string user = "C:\\users\\test\\Documents\\Embarcadero\\Studio\\22.0";
  const std::string pub = "C:\\users\\Public\\Documents\\Embarcadero\\Studio\\22.0";
  // The order is part of the result: twelve fixed entries, then the two matching process variables
  // in block order, 14 in all. Later checks use the positions 10 and 12.
  std::vector<std::string> expected = {
      std::string("BDS=") + kRoot22,
      std::string("BDSBIN=") + kRoot22 + "bin\\",
      "BDSCatalogRepositoryAllUsers=" + pub + "\\CatalogRepository",
      "BDSCatalogRepository=" + user + "\\CatalogRepository",
      std::string("BDSLIB=") + kRoot22 + "lib",
      std::string("BDSINCLUDE=") + kRoot22 + "include",
      "BDSCOMMONDIR=" + pub,
      "BDSPLATFORMSDKDIR=" + user + "\\SDKs",
      "BDSPROFILESDIR=" + user + "\\Profiles",
      "BDSPROJECTSDIR=" + user + "\\Profiles",
      "BDSUSERDIR=" + user,
      std::string("PASERVER=") + kRoot22 + "PaServer",
      "my_bds_home=C:\\bdshome",
      "BDSX=1",
  };
  EXPECT_EQ(v22->SpecialPathLines(""), expected);
  // The format is applied to the name only, with %s replaced by it; the empty format used before
  // gives the bare name.
  auto formatted = v22->GetSpecialPaths("$(%s)");
  ASSERT_EQ(formatted->Count(), 14);
  EXPECT_EQ(formatted->Strings(0), std::string("$(BDS)=") + kRoot22);
  EXPECT_EQ(formatted->Strings(12), "$(my_bds_home)=C:\\bdshome");

  // Without special folders the formulas start from a single backslash.
  fake.folders->documentsFolder = "";
  // Only the fake folder changed since the last call, so the special folders are asked for each
  // time and not kept from loading.
  EXPECT_EQ(v22->SpecialPathLines("")[10], "BDSUSERDIR=\\Embarcadero\\Studio\\22.0");
}

TEST_F(Installations, MacroExpansionOrder) {
  fake.environment->setBlock({"DLIB=C:\\dev\\xlib", "VIABDS=$(BDS)src", "VIALIB=$(BDSLIB)\\x", "SYSV=sys"});
  // Reads the process block and the IDE variables into their tables, so it must follow setBlock.
  // The two variables added next go only into the IDE table.
  v22->Load();
  v22->EnvironmentVariables()->Add("IDEV", "$(SYSV)\\ide");  // system variables come first
  v22->EnvironmentVariables()->Add("LATE", "${IDEV}");
  const std::string root = kRoot22;
  struct Case {
    std::string path;
    const char* platform;
    std::string expanded;
  };
  // The order of passes decides the results: folder macros, process variables, IDE variables, then
  // $(BDS) and $(Platform). $(VIALIB) yields $(BDSLIB) after the folder pass is over, so it stays;
  // $(VIABDS) yields $(BDS), which is still to come. $(PASERVER) is listed among the special paths
  // but has no pass here.
  const Case cases[] = {
      {"$(bdslib)\\$(Platform)", "win32", root + "lib\\win32"},
      {"$(BDS)\\bin\\", "win32", root + "\\bin"},
      {"C:\\plain\\", "win32", "C:\\plain"},
      {"$(VIABDS)", "", root + "src"},    // a variable holding $(BDS) is expanded
      {"$(VIALIB)", "", "$(BDSLIB)\\x"},  // one holding $(BDSLIB) is not
      {"${DLIB}\\src", "", "C:\\dev\\xlib\\src"},
      {"$(DLIB)\\$(PLATFORM)", "osx64", "C:\\dev\\xlib\\osx64"},
      {"$(IDEV)", "", "$(SYSV)\\ide"},  // system variables were replaced before
      {"$(PASERVER)", "", "$(PASERVER)"},
      {"$(BDSBIN)", "", root + "bin"},
      {"$(BDSUSERDIR)\\x", "", "C:\\users\\test\\Documents\\Embarcadero\\Studio\\22.0\\x"},
      {"$(BDSCatalogRepositoryAllUsers)", "",
       "C:\\users\\Public\\Documents\\Embarcadero\\Studio\\22.0\\CatalogRepository"},
      // Each of the 30 replacements (10 folders, 2 for each of the 4 process
      // and 5 IDE variables, $(BDS), $(Platform)) drops one trailing
      // backslash, also once no macro is left.
      {"C:\\plain\\\\", "win32", "C:\\plain"},
      {"C:\\plain" + std::string(40, '\\'), "win32", "C:\\plain" + std::string(10, '\\')},
      {"$(DLIB)" + std::string(40, '\\'), "win32", "C:\\dev\\xlib" + std::string(10, '\\')},
  };
  for (const Case& c : cases) EXPECT_EQ(v22->ExpandLibraryPath(c.path, c.platform), c.expanded) << c.path;
  // This overload takes the library constant and puts in its folder name, "iosdevice32" for
  // dlIOS32.
  EXPECT_EQ(v22->ExpandLibraryPath("$(BDSLIB)\\$(Platform)", dlIOS32), root + "lib\\iosdevice32");
  EXPECT_TRUE(logHas("[DEBUG]:(ExpandLibraryPath):$(BDSLIB)\\$(Platform) => " + root + "lib\\iosdevice32"));
}

TEST_F(Installations, ForceEnvOptionsUpdate) {
  v22->ForceEnvOptionsUpdate();
  auto key = platform::CurrentUserRegistry().openKeyReadOnly(v22->RegistryKey() + "\\Globals");
  // The flag is stored as a number, so readInteger must find it; the Globals key has to exist
  // beforehand.
  EXPECT_EQ(key.readInteger("ForceEnvOptionsUpdate"), 1u);
  v23->ForceEnvOptionsUpdate();  // no Globals key: nothing is made
  EXPECT_FALSE(platform::CurrentUserRegistry().keyExists(v23->RegistryKey() + "\\Globals"));
  v22->NotifyEnvironmentChanges();  // nothing to tell outside Windows
}

TEST_F(Installations, OpenFolder) {
  MakeFolder("dev\\xlib\\src");
  fake.environment->setBlock({"DLIB=C:\\dev\\xlib"});
  v22->Load();
  EXPECT_TRUE(v22->OpenFolder("$(DLIB)\\src", "win32"));
  ASSERT_EQ(fake.shell->openedFolders().size(), 1u);
  // The shell gets the real folder behind drive C:, not the Windows path that the macro expanded
  // to.
  EXPECT_EQ(fake.shell->openedFolders()[0], OnDrive("dev\\xlib\\src"));
  EXPECT_FALSE(v22->OpenFolder("$(DLIB)\\missing", "win32"));
  // An unknown macro stays in the path, so no such folder is found. Neither failed call reaches
  // the shell, which the unchanged count confirms.
  EXPECT_FALSE(v22->OpenFolder("$(NOSUCH)\\src", "win32"));
  EXPECT_EQ(fake.shell->openedFolders().size(), 1u);
  EXPECT_EQ(v22->ExecuteFile("print", "explorer.exe", "C:\\dev\\xlib", "", 1), 31);
}

TEST_F(Installations, MemberTables) {
  std::vector<std::string> published;
  for (const MemberInfo* m : v22->classInfo()->allProperties())
    if (m->isPublished()) published.push_back(m->name);
  // The list is compared whole and in order, so publishing another property or moving one means
  // changing this line.
  EXPECT_EQ(published, (std::vector<std::string>{"Installed", "ProductVersion", "ProductName", "RootPath"}));
  const MemberInfo* name = v22->classInfo()->findProperty("ProductName");
  // The getter found by name reads the live object and gives the same text as a direct call.
  EXPECT_EQ(name->get(v22).toString(), "Delphi Alexandria");
  // The field entry gives the very object that Library returns, not a copy.
  EXPECT_EQ(v22->classInfo()->findField("FLibraryWin32")->getObject(v22), v22->Library(dlWin32));

  const MemberInfo* items = list.classInfo()->findProperty("DelphiInstallationList");
  // Both pointers are needed below, so the test must stop if the property is missing or has no
  // item access.
  ASSERT_TRUE(items && items->isPublished() && items->items);
  EXPECT_EQ(items->items->count(&list), 4);
  EXPECT_EQ(items->items->itemObject(&list, 2), v23);
  // Classes are found by their exact name, so the spelling here must be that of the class, with
  // its missing "n".
  EXPECT_EQ(ClassRegistry::instance().find("TEnviromentVariable"), TEnviromentVariable::staticClassInfo());
}

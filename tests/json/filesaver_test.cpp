// The file saver of item records, on a temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/inifile.h"
#include "foundation/json/filesaver.h"
#include "persist_family.h"
#include "tests/portable.h"

namespace mirels {
namespace {

namespace fs = std::filesystem;
using namespace ptest;

// Binary mode keeps line ends as they are on disk. A file that can't be opened gives an empty
// string, so a comparison with expected content fails instead of throwing.
std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class Saver : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = mirels::testing::MakeTempDir("mirels-saver-");
    ASSERT_FALSE(dir.empty());
    // The saver member is constructed before SetUp runs, hence before this variable is set. Tests
    // using it rely on setfolder below; the default-folder test builds a new saver to see the
    // variable's effect.
    mirels::testing::SetEnv("MIRELS_HOME", dir.string().c_str());
    saver.setfolder((dir / "out").string());
  }
  void TearDown() override { fs::remove_all(dir); }
  // The saver's list owns the item. The returned pointer is only borrowed and stays valid as long
  // as the list keeps that entry.
  tXJItem* Item(const std::string& name, const std::string& json) {
    saver.items->push_back(std::make_unique<tXJItem>());
    saver.items->back()->name = name;
    saver.items->back()->json = json;
    return saver.items->back().get();
  }
  fs::path dir;
  tXJSaverVCL saver;
};

TEST_F(Saver, DefaultFolderIsBesideTheExecutable) { EXPECT_EQ(tXJSaverVCL().folder(), dir.string()); }

TEST_F(Saver, SaveItemByExtension) {
  tXJItem* it = Item("cfg", R"({"a":1})");
  EXPECT_EQ(saver.SaveItemToFile(it, "settings", ""), 0);
  EXPECT_EQ(ReadFile(dir / "out" / "settings.json"), R"({"a":1})");
  std::string ini = (dir / "sub" / "store.ini").string();
  EXPECT_EQ(saver.SaveItemToFile(it, ini, ""), 0);
  EXPECT_EQ(TIniFile(ini).ReadString("cfg", "json", ""), R"({"a":1})");
  // An extension the saver does not handle still returns 0 but writes no file, so the return value
  // alone does not prove that something was saved.
  EXPECT_EQ(saver.SaveItemToFile(it, "data.txt", ""), 0);
  EXPECT_FALSE(fs::exists(dir / "out" / "data.txt"));
  // With an empty file name the item's own name is used, giving cfg.json.
  EXPECT_EQ(saver.SaveItemToFile(it, "", ""), 0);
  EXPECT_TRUE(fs::exists(dir / "out" / "cfg.json"));
  EXPECT_EQ(saver.LoadItemFromFile("settings", ""), R"({"a":1})");
  EXPECT_EQ(saver.LoadItemFromFile(ini, "cfg"), R"({"a":1})");
  EXPECT_EQ(saver.LoadItemFromFile(ini, "none"), "");
}

TEST_F(Saver, FileNames) {
  // A name that already contains the extension gets no second one, even with .bak after it.
  // Otherwise the extension is appended in the case it was passed.
  EXPECT_EQ(saver.GetFN("report.json.bak", ".json"), (dir / "out" / "report.json.bak").string());
  EXPECT_EQ(saver.GetFN("report", ".JSON"), (dir / "out" / "report.JSON").string());
  EXPECT_EQ(saver.CheckPath("a"), (dir / "out" / "a.json").string());
}

TEST_F(Saver, IniWithoutNameIsReported) {
  LogCapture cap;
  EXPECT_EQ(saver.LoadItemFromFile((dir / "x.ini").string(), ""), "");
  EXPECT_TRUE(cap.log.hasValue("Cannot load from an INI file without specified name for object", xError));
}

TEST_F(Saver, SaveAllToSingleFile) {
  Item("one", "[1]");
  Item("two", "[2]");
  Item("three", "[3]");
  std::string json = (dir / "all.json").string(), ini = (dir / "all.ini").string();
  saver.SaveAllToSingleFile(json);
  // Each item replaces the whole JSON file, so the last one remains. The INI file below keeps all
  // three, one section per item.
  EXPECT_EQ(ReadFile(json), "[3]");
  saver.SaveAllToSingleFile(ini);
  TStringList sections;
  TIniFile(ini).ReadSections(sections);
  EXPECT_EQ(sections.CommaText(), "one,two,three");
  saver.SaveAllToFiles();
  EXPECT_EQ(ReadFile(dir / "out" / "two.json"), "[2]");
}

TEST_F(Saver, LoadMetaRebuildsItems) {
  std::string ini = (dir / "meta.ini").string();
  // The INI file doesn't exist yet, which is reported as -1 rather than as zero items.
  EXPECT_EQ(saver.LoadMeta(ini), -1);
  tXJItem a;
  a.name = "first";
  a.classname = "TPSample";
  TIniFile f(ini);
  f.WriteString("first", "meta", a.MetaJson());
  f.WriteString("broken", "meta", "{not json");
  // The result counts rebuilt items: the section with unreadable meta text is skipped and does not
  // stop the load.
  EXPECT_EQ(saver.LoadMeta(ini), 1);
  ASSERT_EQ(saver.items->size(), 1u);
  EXPECT_EQ((*saver.items)[0]->classname, "TPSample");
}

TEST_F(Saver, OperationsSaveAndLoadThroughTheSaver) {
  RegisterClass<TPItem>();
  TPSample a;
  a.Theme = "saved";
  tXJOps ops(&a);
  ops.NoClassType = true;
  // The saver works on the list inside ops instead of one of its own, so ops has to outlive the
  // use of the saver.
  ops.GetSaver()->items = &ops.Items;
  static_cast<tXJSaverVCL*>(ops.GetSaver())->setfolder(dir.string());
  ops.SaveObject(&a, "obj", "obj");
  TPSample b;
  EXPECT_NE(ops.LoadObject(&b, "obj", ""), "");
  EXPECT_EQ(b.Theme, "saved");
}

}  // namespace
}  // namespace mirels

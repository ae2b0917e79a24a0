// The persistent object base: identity, registry, document file, save/load.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/stringlist.h"
#include "foundation/json/xjops.h"
#include "foundation/persist/ao.h"
#include "tests/portable.h"

namespace mirels {
namespace {

namespace fs = std::filesystem;

// Follows TAO objects from creation to a JSON document and back. TPConfig owns a list of TPNote,
// so a single Save and Load covers plain properties as well as nested objects, and afterCreate
// shows how often the creation step ran. The AO fixture points MIRELS_HOME at a new temporary
// folder before a test makes objects; default documents then land in CFG below it and vanish in
// TearDown.
class TPNote : public TAO {
  MIRELS_CLASS(TPNote)
 public:
  std::string Text;
  int Size = 0;
  int afterCreate = 0;
  void AfterCreate() override { ++afterCreate; }
};

class TPConfig : public TAO {
  MIRELS_CLASS(TPConfig)
 public:
  std::string Title = "start";
  double Scale = 1;
  bool Dark = false;
  taObjectList<TPNote> Notes;
};

MIRELS_DEFINE_CLASS(TPNote, "ptest.notes", TAO) {
  AOClass(c);
  c.fieldProperty("Text", &TPNote::Text);
  c.fieldProperty("Size", &TPNote::Size);
}

MIRELS_DEFINE_CLASS(TPConfig, "ptest", TAO) {
  AOClass(c);
  c.fieldProperty("Title", &TPConfig::Title);
  c.fieldProperty("Scale", &TPConfig::Scale);
  c.fieldProperty("Dark", &TPConfig::Dark);
  // Hands out the address of the member list itself, so that loading can fill it in place although
  // no setter is given. The cast is needed because the getter receives a const object.
  c.property("Notes", [](const TPConfig& o) { return const_cast<taObjectList<TPNote>*>(&o.Notes); });
}

// Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty string.
std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class AO : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = mirels::testing::MakeTempDir("mirels-ao-");
    ASSERT_FALSE(dir.empty());
    mirels::testing::SetEnv("MIRELS_HOME", dir.string().c_str());
    XJsonStart();
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(AO, IdentityAndNames) {
  auto a = TAO::New<TPConfig>();
  auto b = TAO::New<TPConfig>();
  EXPECT_NE(a->AOG(), b->AOG());
  // The identity is decimal text for a number below 2^32.
  EXPECT_LT(std::stoull(a->AOG()), 4294967296ull);
  EXPECT_EQ(a->AOGS(), a->AOG());
  a->SetAOGS("123");
  EXPECT_EQ(a->AOG(), "123");
  // Without fAOName the class name in parentheses stands in, and the default file name follows it.
  EXPECT_EQ(a->GetAOName(), "(TPConfig)");
  EXPECT_EQ(a->GetInfo(), "()");
  EXPECT_EQ(a->getfn(), (dir / "CFG" / "(TPConfig).json").string());
  a->fAOName = "Main";
  EXPECT_EQ(a->getfn(), (dir / "CFG" / "Main.json").string());
  // Takes the type between the angle brackets and drops its dotted prefix; a name without brackets
  // gives an empty string.
  EXPECT_EQ(GetGenericListType("taObjectList<x.fs.types.TbsFile>"), "TbsFile");
  EXPECT_EQ(GetGenericListType("TbsFile"), "");
  EXPECT_TRUE(TPConfig::staticClassInfo()->findProperty("AOG")->isPublished());
  EXPECT_FALSE(TPConfig::staticClassInfo()->findProperty("AOGS")->isPublished());
}

TEST_F(AO, RegistryOfLiveInstances) {
  TPNote* raw;
  {
    auto n = TAO::New<TPNote>();
    raw = n.get();
    EXPECT_TRUE(aoContains(raw));
    EXPECT_EQ(n->afterCreate, 1);
    n->AfterConstruction();
    EXPECT_EQ(n->afterCreate, 1);
  }
  // raw dangles by now, so it may be looked up as an address but not dereferenced.
  EXPECT_FALSE(aoContains(raw));
  // The flag is global and is read while an object is being made, so it is reset right after the
  // one that must stay unlisted.
  DisableList = true;
  auto hidden = TAO::New<TPNote>();
  DisableList = false;
  EXPECT_FALSE(aoContains(hidden.get()));
  // Findable by name, and made by name with its after-construction step.
  std::unique_ptr<TObject> made(ClassRegistry::instance().create("TPNote"));
  EXPECT_EQ(static_cast<TPNote*>(made.get())->afterCreate, 1);
}

TEST_F(AO, SaveAndLoadTheDocument) {
  auto a = TAO::New<TPConfig>();
  a->Title = "Caf\xC3\xA9 \xE2\x82\xAC";
  a->Scale = 1.25;
  a->Dark = true;
  for (int i = 0; i < 2; ++i) {
    // release hands the note to the list; without it the temporary owner would destroy the note at
    // the end of the statement.
    a->Notes.Add(TAO::New<TPNote>().release());
    a->Notes[i]->Text = "n" + std::to_string(i);
    a->Notes[i]->Size = i + 1;
  }
  ASSERT_TRUE(a->Save());
  std::string text = ReadFile(dir / "CFG" / "(TPConfig).json");
  // The members come sorted by name, not as registered: Dark precedes Notes although Title and
  // Scale were declared first.
  EXPECT_EQ(text.rfind("{\"AOG\":\"" + a->AOG() + "\",\"Dark\":true,\"Notes\":[{\"AOG\":", 0), 0u) << text;
  EXPECT_NE(text.find(R"("Title":"Caf\u00E9 \u20AC")"), std::string::npos) << text;
  EXPECT_EQ(text.find("$type"), std::string::npos);

  auto b = TAO::New<TPConfig>();
  std::string aog = b->AOG();
  ASSERT_TRUE(b->Load());
  // The file holds a's identity, but loading leaves b with its own.
  EXPECT_EQ(b->AOG(), aog);
  EXPECT_EQ(b->Title, a->Title);
  EXPECT_EQ(b->Scale, 1.25);
  EXPECT_TRUE(b->Dark);
  ASSERT_EQ(b->Notes.Count(), 2);
  EXPECT_EQ(b->Notes[1]->Text, "n1");
  EXPECT_EQ(b->Notes[1]->Size, 2);
  EXPECT_EQ(b->Notes[1]->afterCreate, 1);
}

TEST_F(AO, ExplicitFileAndMissingFile) {
  auto a = TAO::New<TPNote>();
  a->Ffn = (dir / "note.json").string();
  a->Text = "x";
  ASSERT_TRUE(a->Save());
  EXPECT_TRUE(fs::exists(dir / "note.json"));
  EXPECT_FALSE(fs::exists(dir / "CFG"));
  a->Ffn.clear();
  EXPECT_FALSE(a->Load());  // no (TPNote).json yet
  a->Ffn = (dir / "missing" / "deeper" / "n.json").string();
  EXPECT_FALSE(a->Save());  // the folder of an explicit file is not made
}

}  // namespace
}  // namespace mirels

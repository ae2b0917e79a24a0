// The registry over Wine's text format: the Wine file backend and the memory
// backend run the same behaviour tests.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <functional>
#include <memory>

#include "platform/memory/memory_platform.h"
#ifndef _WIN32
#include "platform/posix/wine_registry.h"
#endif
#include "platform/pathmap.h"
#include "platform/registry.h"
#include "platform/registry_document.h"
#include "platform/settings.h"
#include "test_support.h"

using namespace mirels::platform;
using mirels::platform::testing::ReadAll;
using mirels::platform::testing::TempDir;
using mirels::platform::testing::WriteAll;

namespace {

// A hive as Wine writes it, with every value form.
const std::string kFixture = R"(WINE REGISTRY Version 2
;; All keys relative to \\User\\S-1-5-21-0-0-0-1000

#arch=win64

[Software\\Embarcadero\\BDS\\23.0] 1700000000
#time=1da1b2c3d4e5f60
"App"="C:\\Program Files (x86)\\Embarcadero\\Studio\\23.0\\bin\\bds.exe"
"ProductVersion"="23"
"RootDir"="C:\\Program Files (x86)\\Embarcadero\\Studio\\23.0\\"
"Count"=dword:0000002a
"Bin"=hex:01,02,ff
"Expand"=str(2):"%USERPROFILE%\\Docs"
"Multi"=hex(7):41,00,00,00,42,00,00,00,00,00
"Caf\xe9"="na\xefve \x263a smile"
"Emoji"="\xd83d\xde00!"
"Wide"="\x00e9abc"
"Raw"="café by hand"
"Esc"="tab\there \"quoted\" back\\slash\nnext"
"Long"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\
  17,18,19
@="default"

[Software\\Embarcadero\\BDS\\23.0\\Environment Variables] 1700000000
#time=1da1b2c3d4e5f60
"BDSLIB"="c:\\lib"

[Software\\Embarcadero\\BDS\\22.0] 1700000000

[Software\\tmssoftware\\TMS WEB Core] 1700000000
#time=1da1b2c3d4e5f60
"LibraryPaths"="A;B"
)";

const char* kVersionKey = "Software\\Embarcadero\\BDS\\23.0";

// One backend loaded with a fixture, and its text as it would be stored.
struct Hive {
  std::shared_ptr<Registry> registry;
  std::function<std::string()> text;
  std::unique_ptr<TempDir> dir;
};

struct Backend {
  const char* name;
  Hive (*make)(const std::string& fixture);
};

#ifndef _WIN32
Hive MakeWine(const std::string& fixture) {
  Hive h;
  h.dir = std::make_unique<TempDir>();
  auto file = *h.dir / "user.reg";
  WriteAll(file, fixture);
  h.registry = std::make_shared<posix::WineFileRegistry>(file);
  h.text = [file] { return ReadAll(file); };
  return h;
}

#endif

Hive MakeMemory(const std::string& fixture) {
  Hive h;
  auto reg = std::make_shared<memory::MemoryRegistry>();
  reg->loadWineText(fixture);
  h.registry = reg;
  h.text = [reg] { return reg->wineText(); };
  return h;
}

class RegistryBehaviour : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override { hive = GetParam().make(kFixture); }
  Registry& reg() { return *hive.registry; }
  Hive hive;
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

}  // namespace

TEST_P(RegistryBehaviour, ListsKeysIgnoringCaseAndBackslashes) {
  EXPECT_EQ(reg().openKey("").subkeyNames(), std::vector<std::string>{"Software"});
  auto bds = reg().openKey("\\SOFTWARE\\embarcadero\\bds\\");
  ASSERT_TRUE(bds.isOpen());
  EXPECT_EQ(bds.path(), "Software\\Embarcadero\\BDS");  // the case the hive keeps
  EXPECT_EQ(bds.subkeyNames(), (std::vector<std::string>{"22.0", "23.0"}));
  EXPECT_EQ(reg().openKey(kVersionKey).subkeyNames(), std::vector<std::string>{"Environment Variables"});
  EXPECT_TRUE(reg().keyExists("software\\TMSSOFTWARE"));  // only there through its subkey
  EXPECT_TRUE(reg().openKey("Software\\Embarcadero\\BDS\\22.0").valueNames().empty());
}

TEST_P(RegistryBehaviour, MissingKeyReadsAsNone) {
  auto key = reg().openKey("Software\\Nobody\\Here");
  EXPECT_FALSE(key.isOpen());
  EXPECT_EQ(key.readString("App"), "");
  EXPECT_FALSE(key.readInteger("Count").has_value());
  EXPECT_TRUE(key.subkeyNames().empty());
  EXPECT_TRUE(key.valueNames().empty());
  EXPECT_EQ(key.path(), "");
  EXPECT_THROW(key.writeString("x", "y"), ERegistryException);
  EXPECT_EQ(reg().openKey(kVersionKey).readString("Missing"), "");
}

TEST_P(RegistryBehaviour, ReadsEveryValueForm) {
  auto key = reg().openKey(kVersionKey);
  EXPECT_EQ(key.valueNames(),
            (std::vector<std::string>{"App", "ProductVersion", "RootDir", "Count", "Bin", "Expand", "Multi",
                                      "Caf\u00e9", "Emoji", "Wide", "Raw", "Esc", "Long", ""}));
  struct Case {
    const char* name;
    std::uint32_t type;
    std::string text;  // for string values
  };
  const Case cases[] = {
      {"App", RegSz, "C:\\Program Files (x86)\\Embarcadero\\Studio\\23.0\\bin\\bds.exe"},
      {"productversion", RegSz, "23"},
      {"Expand", RegExpandSz, "%USERPROFILE%\\Docs"},   // left unexpanded
      {"CAF\u00c9", RegSz, "na\u00efve \u263a smile"},  // non-ASCII name, other case
      {"Emoji", RegSz, "\U0001F600!"},                  // a surrogate pair as two \x escapes
      {"Wide", RegSz, "\u00e9abc"},                     // \x00e9 before hex digits
      {"Raw", RegSz, "caf\u00e9 by hand"},              // UTF-8 typed into the file
      {"Esc", RegSz, "tab\there \"quoted\" back\\slash\nnext"},
      {"", RegSz, "default"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(key.valueType(c.name), c.type);
    EXPECT_EQ(key.readString(c.name), c.text);
  }
  EXPECT_EQ(key.readInteger("Count"), 42u);
  EXPECT_EQ(key.readBinary("Bin"), (std::vector<std::uint8_t>{1, 2, 0xff}));
  auto longValue = key.readBinary("Long");
  ASSERT_TRUE(longValue);
  EXPECT_EQ(longValue->size(), 26u);
  EXPECT_EQ(longValue->back(), 0x19);
  auto multi = key.readValue("Multi");
  ASSERT_TRUE(multi);
  EXPECT_EQ(multi->type, RegMultiSz);
  EXPECT_EQ(multi->data.size(), 10u);
}

// A value's type and whether it exists are told from its line, for every
// form, and from the new value once it is changed.
TEST_P(RegistryBehaviour, TellsTypeAndExistenceOfEveryForm) {
  auto key = reg().openKey(kVersionKey, RegistryAccess::ReadWrite);
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"App", RegSz},        {"Count", RegDword}, {"bin", RegBinary}, {"Expand", RegExpandSz},
      {"Multi", RegMultiSz}, {"Long", RegBinary}, {"", RegSz},        {"Missing", RegNone},
  };
  for (const auto& [name, type] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(key.valueType(name), type);
    EXPECT_EQ(key.valueExists(name), type != RegNone);
    auto value = key.readValue(name);
    EXPECT_EQ(value ? value->type : static_cast<std::uint32_t>(RegNone), type);
  }
  key.writeString("Count", "now text");
  key.writeInteger("Missing", 1);
  EXPECT_EQ(key.valueType("Count"), RegSz);
  EXPECT_EQ(key.valueType("Missing"), RegDword);
  EXPECT_FALSE(RegistryKey().valueExists("App"));
  EXPECT_EQ(RegistryKey().valueType("App"), RegNone);
}

TEST_P(RegistryBehaviour, OtherTypeAsTextIsInvalidDataType) {
  auto key = reg().openKey(kVersionKey);
  for (const char* name : {"Count", "Bin", "Multi", "Long"}) {
    SCOPED_TRACE(name);
    try {
      key.readString(name);
      ADD_FAILURE() << "no error";
    } catch (const ERegistryInvalidDataType& e) {
      EXPECT_EQ(e.valueName(), name);
      EXPECT_STREQ(e.what(), ("Invalid data type for '" + std::string(name) + "'").c_str());
    }
  }
  EXPECT_THROW(key.readInteger("App"), ERegistryInvalidDataType);
  EXPECT_THROW(key.readBinary("App"), ERegistryInvalidDataType);
}

TEST_P(RegistryBehaviour, ChangingOneValueKeepsTheRestByteForByte) {
  auto key = reg().openKey(kVersionKey, RegistryAccess::ReadWrite);
  key.writeString("PRODUCTVERSION", "24");  // the stored name keeps its case
  EXPECT_EQ(hive.text(), Replace(kFixture, "\"ProductVersion\"=\"23\"", "\"ProductVersion\"=\"24\""));
  key.writeInteger("count", 7);
  EXPECT_EQ(hive.text(), Replace(Replace(kFixture, "\"ProductVersion\"=\"23\"", "\"ProductVersion\"=\"24\""),
                                 "\"Count\"=dword:0000002a", "\"Count\"=dword:00000007"));
}

TEST_P(RegistryBehaviour, WritingTheSameValueChangesNothing) {
  auto key = reg().openKey(kVersionKey, RegistryAccess::ReadWrite);
  key.writeString("Esc", "tab\there \"quoted\" back\\slash\nnext");
  key.writeBinary("Long", *key.readBinary("Long"));
  key.writeString("Wide", "\u00e9abc");
  EXPECT_EQ(hive.text(), kFixture);
}

TEST_P(RegistryBehaviour, NewValuesAndKeysInWinesForm) {
  {
    auto key = reg().openKey("Software\\tmssoftware\\TMS WEB Core", RegistryAccess::ReadWrite);
    key.writeString("Name \"q\"", "\u00dcn\u00efc\u00f8d\u00e9 \u263a \U0001F600 x\u00e9a");
    key.writeExpandString("Exp", "%PATH%");
    key.writeBinary("Blob", std::vector<std::uint8_t>(40, 0xab));
  }
  auto created = reg().openKey("SOFTWARE\\New Key\\Sub [1]", RegistryAccess::ReadWrite, true);
  ASSERT_TRUE(created.isOpen());
  EXPECT_EQ(created.path(), "Software\\New Key\\Sub [1]");
  created.writeInteger("One", 1);

  std::string text = hive.text();
  EXPECT_EQ(text.substr(0, kFixture.size()), kFixture);  // the old lines first, unchanged
  EXPECT_NE(text.find("\"LibraryPaths\"=\"A;B\"\n\"Name \\\"q\\\"\"=\"\\xdcn\\x00efc\\x00f8d\\xe9 \\x263a "
                      "\\xd83d\\xde00 x\\x00e9a\"\n\"Exp\"=str(2):\"%PATH%\"\n\"Blob\"=hex:ab,ab,"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\\\n  ab,"), std::string::npos) << text;  // long hex wraps as Wine wraps it
  EXPECT_NE(text.find("\n\n[Software\\\\New Key\\\\Sub \\[1\\]] "), std::string::npos) << text;
  EXPECT_NE(text.find("\"One\"=dword:00000001\n"), std::string::npos) << text;

  // What was written reads back, also after parsing the text again.
  memory::MemoryRegistry again;
  again.loadWineText(text);
  auto web = again.openKey("Software\\tmssoftware\\TMS WEB Core");
  EXPECT_EQ(web.readString("name \"Q\""), "\u00dcn\u00efc\u00f8d\u00e9 \u263a \U0001F600 x\u00e9a");
  EXPECT_EQ(web.valueType("Exp"), RegExpandSz);
  EXPECT_EQ(web.readBinary("Blob"), std::vector<std::uint8_t>(40, 0xab));
  EXPECT_EQ(again.openKey("software\\new key\\SUB [1]").readInteger("one"), 1u);
}

TEST_P(RegistryBehaviour, ReadOnlyKeyAndRootRefuseWrites) {
  auto key = reg().openKey(kVersionKey);
  EXPECT_THROW(key.writeString("App", "x"), ERegistryException);
  auto root = reg().openKey("\\", RegistryAccess::ReadWrite);
  ASSERT_TRUE(root.isOpen());
  EXPECT_THROW(root.writeString("Search Path", "x"), ERegistryException);
  EXPECT_EQ(hive.text(), kFixture);
}

TEST_P(RegistryBehaviour, DeletesATreeAndKeepsTheRest) {
  EXPECT_TRUE(reg().deleteKey("software\\embarcadero\\BDS\\23.0\\"));
  EXPECT_FALSE(reg().keyExists(kVersionKey));
  EXPECT_FALSE(reg().keyExists("Software\\Embarcadero\\BDS\\23.0\\Environment Variables"));
  EXPECT_TRUE(reg().keyExists("Software\\Embarcadero\\BDS\\22.0"));
  std::string text = hive.text();
  EXPECT_EQ(text.find("23.0"), std::string::npos);
  EXPECT_NE(text.find("[Software\\\\Embarcadero\\\\BDS\\\\22.0] 1700000000\n\n[Software\\\\tmssoftware\\\\TMS WEB "
                      "Core] 1700000000\n#time=1da1b2c3d4e5f60\n\"LibraryPaths\"=\"A;B\"\n"),
            std::string::npos);
  EXPECT_FALSE(reg().deleteKey(kVersionKey));

  // A parent that existed only through the deleted key stays.
  EXPECT_TRUE(reg().deleteKey("Software\\tmssoftware\\TMS WEB Core"));
  EXPECT_TRUE(reg().keyExists("Software\\tmssoftware"));
  EXPECT_TRUE(reg().openKey("Software\\tmssoftware").subkeyNames().empty());
}

TEST_P(RegistryBehaviour, WritingToADeletedKeyFails) {
  auto key = reg().openKey("Software\\Embarcadero\\BDS\\22.0", RegistryAccess::ReadWrite);
  ASSERT_TRUE(key.isOpen());
  reg().deleteKey("Software\\Embarcadero\\BDS\\22.0");
  EXPECT_THROW(key.writeString("Search Path", "x"), ERegistryException);
  EXPECT_FALSE(reg().keyExists("Software\\Embarcadero\\BDS\\22.0"));
}

TEST_P(RegistryBehaviour, RecreatedKeyAfterDelete) {
  // The IDE variables are written back by deleting the key and making it anew.
  const char* vars = "Software\\Embarcadero\\BDS\\23.0\\Environment Variables";
  reg().deleteKey(vars);
  auto key = reg().openKey(vars, RegistryAccess::ReadWrite, true);
  ASSERT_TRUE(key.isOpen());
  EXPECT_TRUE(key.valueNames().empty());
  key.writeString("B", "2");
  key.writeString("A", "1");
  EXPECT_EQ(reg().openKey(vars).valueNames(), (std::vector<std::string>{"B", "A"}));
}

// The Wine file backend is Linux's; the Win32 backend has its own tests in win/.
INSTANTIATE_TEST_SUITE_P(Backends, RegistryBehaviour,
                         ::testing::Values(
#ifndef _WIN32
                             Backend{"Wine", &MakeWine},
#endif
                             Backend{"Memory", &MakeMemory}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the Wine file ------------------------------------------------------------------

// The Wine file backend is Linux's: its tests are in the Linux program only.
#ifndef _WIN32

TEST(WineRegistryFile, CorruptFileIsRefusedAndLeftAlone) {
  struct Case {
    const char* what;
    std::string text;
    int line;
  };
  const Case cases[] = {
      {"not a registry file", "REGEDIT4\n[a]\n", 1},
      {"key without ]", "WINE REGISTRY Version 2\n\n[Software\\\\A 123\n", 3},
      {"text without closing quote", "WINE REGISTRY Version 2\n[A] 1\n\"x\"=\"open\n", 3},
      {"bad hex byte", "WINE REGISTRY Version 2\n[A] 1\n\"x\"=hex:01,zz\n", 3},
      {"bad dword", "WINE REGISTRY Version 2\n[A] 1\n\"ok\"=\"1\"\n\"x\"=dword:12345678a\n", 4},
      {"stray text", "WINE REGISTRY Version 2\n[A] 1\nhello\n", 3},
      {"value before any key", "WINE REGISTRY Version 2\n\"x\"=\"1\"\n", 2},
      {"unknown form", "WINE REGISTRY Version 2\n[A] 1\n\"x\"=qword:1\n", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    auto file = dir / "user.reg";
    WriteAll(file, c.text);
    posix::WineFileRegistry reg(file);
    try {
      reg.openKey("A");
      ADD_FAILURE() << "no error";
    } catch (const ERegistryFileError& e) {
      EXPECT_EQ(e.file(), file.string());
      EXPECT_EQ(e.line(), c.line);
      std::string msg = e.what();
      EXPECT_NE(msg.find(file.string()), std::string::npos) << msg;
      EXPECT_NE(msg.find("line " + std::to_string(c.line)), std::string::npos) << msg;
    }
    EXPECT_THROW(reg.openKey("A", RegistryAccess::ReadWrite, true), ERegistryFileError);
    EXPECT_THROW(reg.deleteKey("A"), ERegistryFileError);
    EXPECT_EQ(ReadAll(file), c.text);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  }
}

TEST(WineRegistryFile, InterruptedWriteLeavesTheOldFile) {
  TempDir dir;
  auto file = dir / "user.reg";
  WriteAll(file, kFixture);
  // The process dies after the temporary file is complete, before the rename.
  EXPECT_EXIT(
      {
        posix::WineFileRegistry::SetBeforeRenameHook([](const std::filesystem::path&) { ::_exit(3); });
        posix::WineFileRegistry reg(file);
        reg.openKey(kVersionKey, RegistryAccess::ReadWrite).writeString("ProductVersion", "99");
      },
      ::testing::ExitedWithCode(3), "");
  EXPECT_EQ(ReadAll(file), kFixture);
  posix::WineFileRegistry reg(file);
  EXPECT_EQ(reg.openKey(kVersionKey).readString("ProductVersion"), "23");

  // A write that fails before the rename raises, and leaves no temporary file.
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.path() != file) std::filesystem::remove(e.path());
  posix::WineFileRegistry::SetBeforeRenameHook(
      [](const std::filesystem::path&) { throw std::runtime_error("disk gone"); });
  EXPECT_THROW(reg.openKey(kVersionKey, RegistryAccess::ReadWrite).writeString("ProductVersion", "99"),
               std::runtime_error);
  posix::WineFileRegistry::SetBeforeRenameHook(nullptr);
  EXPECT_EQ(ReadAll(file), kFixture);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  EXPECT_EQ(reg.openKey(kVersionKey).readString("ProductVersion"), "23");
}

TEST(WineRegistryFile, SeesChangesMadeByOthers) {
  TempDir dir;
  auto file = dir / "user.reg";
  WriteAll(file, kFixture);
  posix::WineFileRegistry reg(file);
  auto key = reg.openKey(kVersionKey);
  EXPECT_EQ(key.readString("ProductVersion"), "23");
  // Wine's server saves the hive: the next read sees it.
  WriteAll(file, Replace(kFixture, "\"ProductVersion\"=\"23\"", "\"ProductVersion\"=\"29\"\"\""));
  EXPECT_THROW(key.readString("ProductVersion"), ERegistryFileError);
  WriteAll(file, Replace(kFixture, "\"ProductVersion\"=\"23\"", "\"ProductVersion\"=\"29\""));
  EXPECT_EQ(key.readString("ProductVersion"), "29");
}

TEST(WineRegistryFile, MissingFileIsAnEmptyHiveAndFirstWriteMakesIt) {
  TempDir dir;
  auto file = dir / "user.reg";
  posix::WineFileRegistry reg(file);
  EXPECT_FALSE(reg.openKey("Software").isOpen());
  EXPECT_FALSE(std::filesystem::exists(file));
  reg.openKey("Software\\Test", RegistryAccess::ReadWrite, true).writeString("v", "1");
  std::string text = ReadAll(file);
  EXPECT_EQ(text.rfind("WINE REGISTRY Version 2\n", 0), 0u) << text;
  posix::WineFileRegistry again(file);
  EXPECT_EQ(again.openKey("software\\test").readString("V"), "1");
}

TEST(WineRegistryFile, KeepsFilePermissionsAndCrLf) {
  TempDir dir;
  auto file = dir / "user.reg";
  std::string crlf = "WINE REGISTRY Version 2\r\n\r\n[A] 1\r\n\"x\"=\"1\"\r\n";
  WriteAll(file, crlf);
  ::chmod(file.c_str(), 0600);
  posix::WineFileRegistry reg(file);
  auto key = reg.openKey("A", RegistryAccess::ReadWrite);
  key.writeString("y", "2");
  EXPECT_EQ(ReadAll(file), crlf + "\"y\"=\"2\"\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

#endif  // _WIN32

// Quoted text: runs of plain characters go straight through between escapes,
// and the closing quote is the first one after an even run of backslashes.
// Read as text it is the same whether decoded in full or straight to UTF-8.
// Text in Wine's own escaping is written back as it was.
TEST(RegistryDocument, DecodesQuotedTextAroundEscapes) {
  struct Case {
    std::string data;
    std::string text;
    bool wineForm;  // formatting the text gives the data back
  };
  const Case cases[] = {
      {R"("")", "", true},
      {R"("plain text of some length, C:/x;D:/y")", "plain text of some length, C:/x;D:/y", true},
      {R"("\\")", "\\", true},
      {R"("a\\")", "a\\", true},
      {R"("a\\\\")", "a\\\\", true},
      {R"("\"")", "\"", true},
      {R"("a\\\"b")", "a\\\"b", true},
      {R"("C:\\P\\Q;\"x\"\\")", "C:\\P\\Q;\"x\"\\", true},
      {R"("\tlead and trail\n")", "\tlead and trail\n", true},
      {R"("ab\x263acd\x41")", "ab\u263acdA", false},
      {R"("\101\x42;C\x0043")", "AB;CC", false},
      {R"("mixed caf\xe9 and \x263a")", "mixed caf\u00e9 and \u263a", true},
      {"\"raw caf\u00e9 run\"", "raw caf\u00e9 run", false},
  };
  const std::string head = "WINE REGISTRY Version 2\n[K] 1\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    const std::string line = "\"v\"=" + c.data;
    auto doc = RegistryDocument::Parse(head + line + "\n", "t");
    auto value = doc.value({"K"}, "v");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->text(), c.text);
    EXPECT_EQ(doc.text({"K"}, "v"), c.text);  // straight from the line where it can be
    EXPECT_EQ(doc.valueType({"K"}, "v"), RegSz);
    if (c.wineForm) {
      EXPECT_EQ(RegistryDocument::FormatValue("v", *value), line);
    }
  }
  // Every escape and character above ASCII at every place in and across the
  // 16-byte steps of the plain-run search: read straight and in full alike.
  for (const std::string mark : {R"(\\)", R"(\")", "\u00e9", R"(\x263a)", R"(\x41)", R"(\t)"}) {
    for (std::size_t at = 0; at <= 40; ++at) {
      const std::string data = "\"" + std::string(at, 'a') + mark + std::string(40 - at, 'b') + mark + "\"";
      SCOPED_TRACE(data);
      auto doc = RegistryDocument::Parse(head + "\"v\"=" + data + "\n", "t");
      auto value = doc.value({"K"}, "v");
      ASSERT_TRUE(value);
      EXPECT_EQ(doc.text({"K"}, "v"), value->text());
      EXPECT_GE(value->text().size(), 42u);
    }
  }
  // No closing quote, or text after the one that closes.
  for (const char* bad : {R"("v"="a\")", R"("v"="a\\\" b)", R"("v"="a\\" b")", R"("v"="quote ";")"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(RegistryDocument::Parse(head + bad + "\n", "t"), ERegistryFileError);
  }
}

TEST(Registry, CurrentUserRegistryCanBeReplaced) {
  auto mine = std::make_shared<memory::MemoryRegistry>();
  mine->loadWineText(kFixture);
  auto before = SetCurrentUserRegistry(mine);
  EXPECT_EQ(CurrentUserRegistry().openKey(kVersionKey).readString("RootDir"),
            "C:\\Program Files (x86)\\Embarcadero\\Studio\\23.0\\");
  SetCurrentUserRegistry(before);
}

TEST(Registry, KeyPathsAndNames) {
  EXPECT_EQ(SplitKeyPath("\\A\\\\B\\"), (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(SplitKeyPath("\\").empty());
  EXPECT_TRUE(NamesEqual("Stra\u00dfe \u00c9t\u00c9", "STRA\u00dfE \u00e9t\u00e9"));
  EXPECT_FALSE(NamesEqual("abc", "abd"));
}

#ifndef _WIN32
TEST(Registry, NativeHiveIsTheFileTheSettingsName) {
  TempDir dir;
  auto file = dir / "user.reg";
  WriteAll(file, kFixture);
  Settings s;
  s.registry = file.string();
  SetCurrentSettings(s);
  auto before = SetCurrentUserRegistry(nullptr);  // the platform's own, made on next use
  EXPECT_EQ(CurrentUserRegistry().openKey(kVersionKey).readString("ProductVersion"), "23");
  EXPECT_EQ(WinePrefixFolder(), dir.path());
  SetCurrentUserRegistry(before);
  ResetCurrentSettings();
}
#endif

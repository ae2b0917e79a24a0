// The Win32 registry backend on a private hive (HKEY_CURRENT_USER redirected
// to a fresh key), compared with the memory backend loaded from the same
// Wine text.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "platform/memory/memory_platform.h"
#include "platform/registry.h"
#include "platform/win/win_registry.h"
#include "private_hive.h"

using namespace mirels::platform;

namespace {

// Covers the value types and the escapes of Wine's format. dword 2a is 42; hex(7) holds UTF-16
// little-endian text, here the strings A and B, each ended by a zero unit, then a closing zero
// unit; d83d de00 is the surrogate pair for U+1F600. The "@" line is the default value, whose name
// is empty. The 23.0 key has 11 values with it.
const std::string kFixture = R"(WINE REGISTRY Version 2

[Software\\Embarcadero\\BDS\\23.0] 1700000000
"App"="C:\\Program Files (x86)\\Embarcadero\\Studio\\23.0\\bin\\bds.exe"
"ProductVersion"="23"
"Count"=dword:0000002a
"Bin"=hex:01,02,ff
"Empty"=hex:
"Expand"=str(2):"%USERPROFILE%\\Docs"
"Multi"=hex(7):41,00,00,00,42,00,00,00,00,00
"Caf\xe9"="na\xefve \x263a smile"
"Emoji"="\xd83d\xde00!"
"Big"=hex(b):01,02,03,04,05,06,07,08
@="default"

[Software\\Embarcadero\\BDS\\23.0\\Environment Variables] 1700000000
"BDSLIB"="c:\\lib"

[Software\\Embarcadero\\BDS\\22.0] 1700000000

[Software\\Embarcadero\\BDS\\alpha] 1700000000

[Software\\tmssoftware\\TMS WEB Core] 1700000000
"LibraryPaths"="A;B"
)";

const char* kVersionKey = "Software\\Embarcadero\\BDS\\23.0";

// Every key and value of `from` below `path`, written into `to` in order.
void CopyTree(Registry& from, Registry& to, const std::string& path) {
  // The source is opened for reading only; the target is created when missing, so keys without
  // values, such as 22.0, are copied too.
  auto source = from.openKey(path);
  auto target = to.openKey(path, RegistryAccess::ReadWrite, true);
  // The name was just listed by the same key, so the value is there to dereference. Writing in
  // listed order is what lets a later test compare the order of names.
  for (const auto& name : source.valueNames()) target.writeValue(name, *source.readValue(name));
  // Recurses once the key's own values are written. With an empty path the subkey name is used
  // alone, which avoids a leading backslash.
  for (const auto& sub : source.subkeyNames()) CopyTree(from, to, path.empty() ? sub : path + "\\" + sub);
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Each test gets a fresh hive filled from the fixture text. The order of the members matters: the
// hive is built first, so the redirection is in place before the registry object exists, and is
// destroyed last, after that object has gone.
class Win32Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    // The text is parsed once, by the memory backend, and copied from there, so both backends
    // start with equal content.
    memory.loadWineText(kFixture);
    CopyTree(memory, *reg, "Software");
  }
  mirels::platform::testing::PrivateHive hive;
  memory::MemoryRegistry memory;
  std::unique_ptr<Registry> reg = win::CreateWin32Registry();
};

}  // namespace

TEST_F(Win32Registry, KeysOpenIgnoringCaseAndShowTheStoredCase) {
  // Just the one key that SetUp copied: the listing comes from the redirected hive, not from the
  // user's real one.
  EXPECT_EQ(reg->openKey("").subkeyNames(), std::vector<std::string>{"Software"});
  // Backslashes at either end are ignored, and path() reports the case stored in the registry
  // instead of the case asked for.
  auto bds = reg->openKey("\\SOFTWARE\\embarcadero\\bds\\");
  ASSERT_TRUE(bds.isOpen());
  EXPECT_EQ(bds.path(), "Software\\Embarcadero\\BDS");
  EXPECT_EQ(bds.subkeyNames(), (std::vector<std::string>{"22.0", "23.0", "alpha"}));  // sorted ignoring case
  EXPECT_TRUE(reg->keyExists("software\\TMSSOFTWARE\\tms web core"));
  auto made = reg->openKey("software\\New Key\\Sub [1]", RegistryAccess::ReadWrite, true);
  ASSERT_TRUE(made.isOpen());
  EXPECT_EQ(made.path(), "Software\\New Key\\Sub [1]");  // existing names keep their case, new ones get the given
}

TEST_F(Win32Registry, EveryValueReadsBackAsTheMemoryBackendHoldsIt) {
  auto mine = reg->openKey(kVersionKey);
  auto theirs = memory.openKey(kVersionKey);
  auto names = theirs.valueNames();
  // Eleven counts the default value, listed under its empty name. The assertion also guards
  // against comparing two empty lists below.
  ASSERT_EQ(names.size(), 11u);
  // Windows keeps creation order; Wine lists values sorted by name.
  if (win::RunningUnderWine())
    EXPECT_EQ(Sorted(mine.valueNames()), Sorted(names));
  else
    EXPECT_EQ(mine.valueNames(), names);
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    // Compares type and data as the backends return them, so a value that is present in only one
    // of them fails as well.
    EXPECT_EQ(mine.readValue(name), theirs.readValue(name));
  }
  // The stored name ends in a small e with acute and is asked for with the capital, so ignoring
  // case has to reach beyond ASCII.
  EXPECT_EQ(mine.readString("caf\u00c9"), "na\u00efve \u263a smile");
  EXPECT_EQ(mine.readString("Emoji"), "\U0001F600!");
  EXPECT_EQ(mine.readString("Expand"), "%USERPROFILE%\\Docs");  // left unexpanded
  EXPECT_EQ(mine.readString(""), "default");
  EXPECT_EQ(mine.readInteger("COUNT"), 42u);
  // A value without bytes is present and empty, which differs from the "no value" that a missing
  // name gives.
  EXPECT_EQ(mine.readBinary("Empty"), std::vector<std::uint8_t>{});
  // A value of another type throws instead of being converted. The eight-byte "Big" is refused
  // too, as the integer read takes four-byte values.
  EXPECT_THROW(mine.readString("Count"), ERegistryInvalidDataType);
  EXPECT_THROW(mine.readInteger("Big"), ERegistryInvalidDataType);
  EXPECT_THROW(mine.readBinary("App"), ERegistryInvalidDataType);
}

TEST_F(Win32Registry, MissingKeysReadAsNoneAndRefuseWrites) {
  // Opening a missing key does not throw; it gives a key that is not open. The error comes with
  // the first write, which must not create the key.
  auto key = reg->openKey("Software\\Nobody\\Here");
  EXPECT_FALSE(key.isOpen());
  EXPECT_FALSE(reg->keyExists("Software\\Nobody"));
  EXPECT_THROW(key.writeString("x", "y"), ERegistryException);
  // In a key that exists, a missing string reads as empty text, while a missing integer reads as
  // no value, so it cannot be confused with 0.
  EXPECT_EQ(reg->openKey(kVersionKey).readString("Missing"), "");
  EXPECT_FALSE(reg->openKey(kVersionKey).readInteger("Missing").has_value());
}

TEST_F(Win32Registry, ReadOnlyKeysAndTheRootRefuseWrites) {
  auto key = reg->openKey(kVersionKey);
  // A refused write throws, but a refused delete only returns false; callers have to check the
  // result.
  EXPECT_THROW(key.writeString("App", "x"), ERegistryException);
  EXPECT_FALSE(key.deleteValue("App"));
  // The root opens even for writing, yet takes no values of its own, so the refusal comes from
  // writeString and not from openKey.
  auto root = reg->openKey("\\", RegistryAccess::ReadWrite);
  ASSERT_TRUE(root.isOpen());
  EXPECT_THROW(root.writeString("Search Path", "x"), ERegistryException);
  EXPECT_TRUE(reg->openKey("").valueNames().empty());
  EXPECT_EQ(reg->openKey(kVersionKey).readString("App"),
            "C:\\Program Files (x86)\\Embarcadero\\Studio\\23.0\\bin\\bds.exe");
}

TEST_F(Win32Registry, WritesReplaceValuesByNameIgnoringCase) {
  auto key = reg->openKey(kVersionKey, RegistryAccess::ReadWrite);
  key.writeString("PRODUCTVERSION", "24");
  key.writeInteger("count", 7);
  auto names = key.valueNames();
  // Still eleven: the names in another case replaced the existing values and added none.
  EXPECT_EQ(names.size(), 11u);
  EXPECT_NE(std::find(names.begin(), names.end(), "ProductVersion"), names.end());  // the stored name stays
  EXPECT_EQ(key.readString("ProductVersion"), "24");
  EXPECT_EQ(key.readInteger("Count"), 7u);
  // The result tells whether something was removed: true the first time, false once the value has
  // gone.
  EXPECT_TRUE(key.deleteValue("BIN"));
  EXPECT_FALSE(key.valueExists("Bin"));
  EXPECT_FALSE(key.deleteValue("Bin"));
}

TEST_F(Win32Registry, DeletesATreeAndKeepsTheRest) {
  // The key goes together with its subkey "Environment Variables", while its sibling 22.0 stays.
  // Case and the trailing backslash do not matter here either.
  EXPECT_TRUE(reg->deleteKey("software\\embarcadero\\BDS\\23.0\\"));
  EXPECT_FALSE(reg->keyExists(kVersionKey));
  EXPECT_FALSE(reg->keyExists("Software\\Embarcadero\\BDS\\23.0\\Environment Variables"));
  EXPECT_TRUE(reg->keyExists("Software\\Embarcadero\\BDS\\22.0"));
  // Deleting a key that has already gone reports false and does not throw.
  EXPECT_FALSE(reg->deleteKey(kVersionKey));
  EXPECT_TRUE(reg->deleteKey("Software\\tmssoftware\\TMS WEB Core"));
  EXPECT_TRUE(reg->keyExists("Software\\tmssoftware"));  // the parent stays
  // Never the whole hive.
  EXPECT_FALSE(reg->deleteKey("\\"));
  EXPECT_TRUE(reg->keyExists("Software\\Embarcadero"));
}

TEST_F(Win32Registry, WritingToADeletedKeyFailsAndARecreatedKeyStartsEmpty) {
  const char* vars = "Software\\Embarcadero\\BDS\\23.0\\Environment Variables";
  // This key object is held open across the deletion, to show what a stale one does.
  auto old = reg->openKey(vars, RegistryAccess::ReadWrite);
  ASSERT_TRUE(old.isOpen());
  reg->deleteKey(vars);
  EXPECT_THROW(old.writeString("BDSLIB", "x"), ERegistryException);
  // The failed write must not have brought the key back.
  EXPECT_FALSE(reg->keyExists(vars));
  auto key = reg->openKey(vars, RegistryAccess::ReadWrite, true);
  // The old BDSLIB value has not survived under the recreated key.
  EXPECT_TRUE(key.valueNames().empty());
  // B is written before A on purpose, so that creation order and sorted order differ and the check
  // below can tell them apart.
  key.writeString("B", "2");
  key.writeString("A", "1");
  auto names = reg->openKey(vars).valueNames();
  if (win::RunningUnderWine())
    EXPECT_EQ(Sorted(names), (std::vector<std::string>{"A", "B"}));
  else
    EXPECT_EQ(names, (std::vector<std::string>{"B", "A"}));  // creation order
}

TEST_F(Win32Registry, TheNativeHiveIsTheCurrentUsers) {
  // The call returns the registry installed until now, which is kept and put back at the end. "23"
  // is the fixture's value, so the native registry must follow the redirection to the private
  // hive.
  auto before = SetCurrentUserRegistry(nullptr);  // the platform's own, made on next use
  EXPECT_EQ(CurrentUserRegistry().openKey(kVersionKey).readString("ProductVersion"), "23");
  SetCurrentUserRegistry(before);
}

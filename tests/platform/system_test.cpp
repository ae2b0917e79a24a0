// Executable folder, environment block, device, special folders, path mapper.
#include <gtest/gtest.h>

#include "platform/device.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/memory/memory_platform.h"
#include "platform/pathmap.h"
#include "test_support.h"
#include "tests/portable.h"

using namespace mirels::platform;
using mirels::platform::testing::TempDir;
using mirels::platform::testing::WriteAll;
using mirels::testing::SetEnv;
using mirels::testing::UnsetEnv;

// Both sources of the application folder are checked: the executable's own folder by default, and
// MIRELS_HOME when it is set. The variable is read on each call, so setting it between two calls
// changes the answer.
TEST(Folders, ExecutableAndAppDir) {
  auto exe = ExecutablePath();
  EXPECT_TRUE(std::filesystem::exists(exe));
  EXPECT_EQ(exe.stem(), "tests_platform");
  // Cleared first, so that a value inherited from the shell cannot decide the default case.
  UnsetEnv("MIRELS_HOME");
  EXPECT_EQ(AppDir(), exe.parent_path());
  TempDir dir;
  SetEnv("MIRELS_HOME", dir.path().string().c_str());
  EXPECT_EQ(AppDir(), dir.path());
  EXPECT_EQ(BesideApp("dl\\DelphiPaths"), dir.path() / "dl" / "DelphiPaths");
  // Both kinds of slash separate names, and a leading one does not make the path absolute:
  // "\CFG/x.json" still lands under the application folder as CFG, then x.json.
  EXPECT_EQ(BesideApp("\\CFG/x.json"), dir.path() / "CFG" / "x.json");
  UnsetEnv("MIRELS_HOME");
}

TEST(Environment, NativeBlock) {
  // The value itself holds an equals sign, so an entry must be split at the first one after the
  // name: "MIRELS_TEST_VARIABLE=a=b" gives "a=b", not "b".
  SetEnv("MIRELS_TEST_VARIABLE", "a=b");
  auto env = CreateNativeEnvironment();
  auto block = env->block();
  EXPECT_NE(std::find(block.begin(), block.end(), "MIRELS_TEST_VARIABLE=a=b"), block.end());
  EXPECT_EQ(env->get("MIRELS_TEST_VARIABLE"), "a=b");
  EXPECT_FALSE(env->get("MIRELS_NOT_SET_ANYWHERE").has_value());
  EXPECT_EQ(env->value("MIRELS_NOT_SET_ANYWHERE", "fallback"), "fallback");
  UnsetEnv("MIRELS_TEST_VARIABLE");
}

TEST(Environment, MemoryBlockKeepsOrderAndDriveEntries) {
  // The first entry has a name that begins with an equals sign. Its split point is the second one:
  // "=C:=C:\work" gives the name "=C:" and the value "C:\work".
  memory::MemoryEnvironment env({"=C:=C:\\work", "Path=C:\\bin", "BDS=c:\\studio"});
  env.set("path", "x");  // names are exact here, as in the block
  env.set("BDS", "d:\\studio");
  // BDS is replaced where it stood, while "path" differs from "Path" and is therefore appended as
  // a fourth entry.
  EXPECT_EQ(env.block(), (std::vector<std::string>{"=C:=C:\\work", "Path=C:\\bin", "BDS=d:\\studio", "path=x"}));
  EXPECT_EQ(env.get("=C:"), "C:\\work");
  env.unset("path");
  EXPECT_FALSE(env.get("path").has_value());
}

TEST(Device, NamesAreKnown) {
  auto device = CreateNativeDevice();
  EXPECT_FALSE(device->deviceName().empty());
  EXPECT_FALSE(device->userName().empty());
  EXPECT_FALSE(device->hostName().empty());
  EXPECT_NE(device->deviceSummary().find(mirels::testing::kWindows ? "Windows" : "Linux"), std::string::npos);
}

// Linux's own: the special folders and paths of a Wine prefix. (On Windows the
// shell gives the known folders and paths are their own; win/system_win_test.cpp.)
#ifndef _WIN32
TEST(SpecialFolders, FromWinesShellFoldersElseItsDefaults) {
  TempDir prefix;
  memory::MemoryPlatform fake;
  Settings s;
  // Only the folder of this path matters to the common folders: system.reg is written beside it
  // further down. No user.reg is created, since the user's values come from the fake registry.
  s.registry = (prefix / "user.reg").string();
  SetCurrentSettings(s);
  auto folders = CreateNativeSpecialFolders();
  // Set after the folders object was made, yet expected in its answer, so the user name has to be
  // looked up at call time.
  fake.device->user = "anna";
  EXPECT_EQ(folders->documents(), "C:\\users\\anna\\Documents");
  EXPECT_EQ(folders->commonDocuments(), "C:\\users\\Public\\Documents");

  fake.registry->loadWineText(
      "WINE REGISTRY Version 2\n\n"
      "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\Shell Folders] 1\n"
      "\"Personal\"=\"D:\\\\Docs\"\n");
  // The same folders object must now see this file, so the earlier default may not have been
  // cached.
  WriteAll(prefix / "system.reg",
           "WINE REGISTRY Version 2\n\n"
           "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\Shell Folders] 1\n"
           "\"Common Documents\"=\"E:\\\\Shared\"\n");
  EXPECT_EQ(folders->documents(), "D:\\Docs");
  EXPECT_EQ(folders->commonDocuments(), "E:\\Shared");
}

TEST(PathMapper, WindowsPathsIntoTheWinePrefix) {
  TempDir prefix;
  auto drive = prefix / "drive_c";
  std::filesystem::create_directories(drive / "Program Files (x86)" / "Embarcadero" / "Studio" / "23.0" / "BIN");
  WriteAll(drive / "Program Files (x86)" / "Embarcadero" / "Studio" / "23.0" / "BIN" / "bds.exe", "");
  std::filesystem::create_directories(prefix / "dosdevices");
  // A relative link target is resolved from the link's own folder, dosdevices, so "../drive_c"
  // means drive_c in the prefix.
  std::filesystem::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
  auto mapper = CreateWinePathMapper(prefix.path());

  auto exe = mapper->toLocal("C:\\Program Files (x86)\\Embarcadero\\Studio\\23.0\\bin\\bds.exe");
  EXPECT_TRUE(std::filesystem::exists(exe)) << exe;  // names matched ignoring case, as Wine does
  // The result keeps the dosdevices link rather than resolving it, and takes the spelling found on
  // disk: "bin" was asked for, "BIN" comes back.
  EXPECT_EQ(exe, prefix / "dosdevices" / "c:" / "Program Files (x86)" / "Embarcadero" / "Studio" / "23.0" / "BIN" /
                     "bds.exe");
  // The folder x does not exist, so "x/.." has to be folded in the text before the disk is
  // searched. The trailing backslash leaves no empty last element.
  EXPECT_EQ(mapper->toLocal("c:/Program Files (x86)/x/../Embarcadero\\"),
            prefix / "dosdevices" / "c:" / "Program Files (x86)" / "Embarcadero");
  // There is no link for D:, but the path is still built, with the drive letter in lower case and
  // the remaining names as given.
  EXPECT_EQ(mapper->toLocal("D:\\missing\\file.txt"), prefix / "dosdevices" / "d:" / "missing" / "file.txt");
  EXPECT_EQ(mapper->toLocal("\\\\server\\share\\f"), prefix / "dosdevices" / "unc" / "server" / "share" / "f");
  // Text with neither a drive nor a share is passed through. In the relative name the backslash
  // stays an ordinary character, as it is in Linux file names.
  EXPECT_EQ(mapper->toLocal("/usr/lib/x"), std::filesystem::path("/usr/lib/x"));
  EXPECT_EQ(mapper->toLocal("relative\\name"), std::filesystem::path("relative\\name"));
}
#endif  // _WIN32

TEST(PathMapper, MemoryMapperAndCurrent) {
  memory::MemoryPlatform fake;
  fake.paths->mapDrive('C', "/tmp/c");
  EXPECT_EQ(MapToLocal("c:\\a\\b"), std::filesystem::path("/tmp/c/a/b"));
  // A drive that was not mapped gives an empty path here, whereas the Wine mapper builds a path
  // for it.
  EXPECT_EQ(MapToLocal("Q:\\a"), std::filesystem::path());
  EXPECT_EQ(MapToLocal("/x"), std::filesystem::path("/x"));
}

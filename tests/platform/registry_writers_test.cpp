// Writers of the Wine registry file with no Wine server running: two at
// once, the files they leave beside the hive, a hive that is a symbolic
// link. And the route through Wine's reg tool against a stand-in for Wine,
// which takes an import and then shows what the test says it holds.
#include <gtest/gtest.h>

// The Wine file backend is Linux's: these tests are in the Linux program only.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <random>
#include <set>
#include <thread>

#include "core/text.h"
#include "platform/posix/wine_registry.h"
#include "platform/registry.h"
#include "platform/registry_regfile.h"
#include "test_support.h"

using namespace mirels::platform;
using mirels::platform::testing::ReadAll;
using mirels::platform::testing::TempDir;
using mirels::platform::testing::WriteAll;

namespace {

std::set<std::string> FileNames(const std::filesystem::path& folder) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

}  // namespace

// Two programs write 30 values each into the same hive at the same time:
// each write holds the lock from reading the file to replacing it, so every
// value of both is there at the end, and nothing is left beside the hive.
TEST(WineRegistryWriters, TwoWritersAtOnceLoseNothing) {
  TempDir dir;
  auto file = dir / "user.reg";
  WriteAll(file, "WINE REGISTRY Version 2\n\n[A] 1\n\"first\"=\"1\"\n");
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  pid_t writers[2];
  for (int w = 0; w < 2; ++w) {
    writers[w] = ::fork();
    ASSERT_GE(writers[w], 0);
    if (writers[w] == 0) {
      ::close(go[1]);
      char c;
      (void)::read(go[0], &c, 1);  // both start together
      try {
        posix::WineFileRegistry reg(file);
        auto key = reg.openKey("A", RegistryAccess::ReadWrite);
        for (int i = 0; i < 30; ++i) key.writeString("w" + std::to_string(w) + "-" + std::to_string(i), "x");
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
  }
  ::close(go[0]);
  ::close(go[1]);
  for (pid_t w : writers) {
    int status = 0;
    ASSERT_EQ(::waitpid(w, &status, 0), w);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer reported an error";
  }
  posix::WineFileRegistry reg(file);
  auto names = reg.openKey("A").valueNames();
  EXPECT_EQ(names.size(), 61u);
  EXPECT_EQ(FileNames(dir.path()), std::set<std::string>{"user.reg"});
}

// A writer that finds the lock held waits for it, and then writes its
// change onto the file as the other writer left it, not onto the copy it
// read before.
TEST(WineRegistryWriters, WriterWaitsForTheLockAndWritesOntoTheFileAsItIsThen) {
  TempDir dir;
  auto file = dir / "user.reg";
  WriteAll(file, "WINE REGISTRY Version 2\n\n[A] 1\n\"v\"=\"0\"\n");
  posix::WineFileRegistry first(file), second(file);
  auto secondKey = second.openKey("A", RegistryAccess::ReadWrite);
  EXPECT_EQ(secondKey.readString("v"), "0");  // its copy, from before the first write

  std::promise<void> holding, letGo;
  std::shared_future<void> go = letGo.get_future().share();
  int calls = 0;
  posix::WineFileRegistry::SetBeforeRenameHook([&](const std::filesystem::path&) {
    if (++calls > 1) return;
    holding.set_value();
    go.wait();
  });
  auto firstWrite = std::async(std::launch::async,
                               [&] { first.openKey("A", RegistryAccess::ReadWrite).writeString("v", "1"); });
  holding.get_future().wait();
  auto secondWrite = std::async(std::launch::async, [&] { secondKey.writeString("w", "2"); });
  EXPECT_EQ(secondWrite.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
      << "the second writer did not wait for the lock";
  letGo.set_value();
  firstWrite.get();
  secondWrite.get();
  posix::WineFileRegistry::SetBeforeRenameHook(nullptr);
  auto key = posix::WineFileRegistry(file).openKey("A");
  EXPECT_EQ(key.readString("v"), "1");
  EXPECT_EQ(key.readString("w"), "2");
  EXPECT_EQ(FileNames(dir.path()), std::set<std::string>{"user.reg"});
}

// Beside the hive only our own temporary files are ever removed, and only
// those that no writer holds (a killed writer's): never a user's
// ".user.reg.backup" or anything else of a like name.
TEST(WineRegistryWriters, OnlyOurOwnForsakenTemporaryFilesAreRemoved) {
  TempDir dir;
  auto file = dir / "user.reg";
  WriteAll(file, "WINE REGISTRY Version 2\n\n[A] 1\n\"v\"=\"0\"\n");
  const std::set<std::string> others = {
      ".user.reg.backup",       ".user.reg.123456",          ".user.reg.mirels-abc",    ".user.reg.mirels-abcdefg",
      "user.reg.mirels-ABC123", ".system.reg.mirels-ABC123", ".user.reg.mirels-AB.123", "user.reg.bak"};
  for (const auto& name : others) WriteAll(dir / name, "a user's file");
  WriteAll(dir / ".user.reg.mirels-Zq09Xy", "forsaken");
  WriteAll(dir / ".user.reg.mirels-HELD01", "being written");
  int held = ::open((dir / ".user.reg.mirels-HELD01").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);  // as its writer holds it

  std::set<std::string> expected = others;
  expected.insert({"user.reg", ".user.reg.mirels-HELD01"});
  posix::WineFileRegistry reg(file);
  EXPECT_EQ(reg.openKey("A").readString("v"), "0");
  EXPECT_EQ(FileNames(dir.path()), expected);
  WriteAll(dir / ".user.reg.mirels-Zq09Xy", "forsaken again");
  reg.openKey("A", RegistryAccess::ReadWrite).writeString("v", "1");
  EXPECT_EQ(FileNames(dir.path()), expected);
  for (const auto& name : others) EXPECT_EQ(ReadAll(dir / name), "a user's file");

  ::close(held);  // its writer died
  reg.openKey("A", RegistryAccess::ReadWrite).writeString("v", "2");
  expected.erase(".user.reg.mirels-HELD01");
  EXPECT_EQ(FileNames(dir.path()), expected);
}

// A user.reg that is a symbolic link (or a chain of them) stays one: the
// write goes to the file it leads to, through a temporary file beside that.
TEST(WineRegistryWriters, SymbolicLinkIsWrittenThroughToItsTarget) {
  TempDir dir;
  std::filesystem::create_directories(dir / "prefix");
  std::filesystem::create_directories(dir / "store");
  auto target = dir / "store" / "hive.reg";
  WriteAll(target, "WINE REGISTRY Version 2\n\n[A] 1\n\"v\"=\"0\"\n");
  ::chmod(target.c_str(), 0640);
  std::filesystem::create_symlink("../store/hive.reg", dir / "prefix" / "link.reg");
  std::filesystem::create_symlink("link.reg", dir / "prefix" / "user.reg");
  auto file = dir / "prefix" / "user.reg";
  {
    posix::WineFileRegistry reg(file);
    auto key = reg.openKey("A", RegistryAccess::ReadWrite);
    EXPECT_EQ(key.readString("v"), "0");
    key.writeString("v", "1");
    {
      RegistryBatch batch(reg);
      key.writeString("w", "2");
      reg.openKey("B", RegistryAccess::ReadWrite, true).writeString("x", "3");
    }
  }
  EXPECT_TRUE(std::filesystem::is_symlink(file));
  EXPECT_EQ(std::filesystem::read_symlink(file), "link.reg");
  EXPECT_EQ(std::filesystem::read_symlink(dir / "prefix" / "link.reg"), "../store/hive.reg");
  EXPECT_EQ(FileNames(dir / "prefix"), (std::set<std::string>{"link.reg", "user.reg"}));
  EXPECT_EQ(FileNames(dir / "store"), std::set<std::string>{"hive.reg"});
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  posix::WineFileRegistry again(target);
  EXPECT_EQ(again.openKey("A").readString("v"), "1");
  EXPECT_EQ(again.openKey("A").readString("w"), "2");
  EXPECT_EQ(again.openKey("B").readString("x"), "3");
}

namespace {

// Stands in for a running Wine server of `prefix` where WineServerRunning()
// looks: another process holds the lock in the server folder that the
// prefix names (as Debian's Wine names it).
class StandInServer {
 public:
  explicit StandInServer(const std::filesystem::path& prefix) : prefix_(prefix) {
    struct stat st {};
    EXPECT_EQ(::stat(prefix.c_str(), &st), 0);
    std::random_device rd;
    name_ = "mirels-test-server-" + std::to_string(::getpid()) + "-" + std::to_string(rd());
    char leaf[64];
    std::snprintf(leaf, sizeof leaf, "server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    const auto folder = std::filesystem::path("/tmp") / name_ / leaf;
    std::filesystem::create_directories(folder);
    WriteAll(prefix / "wineserver", name_ + "\n");
    int ready[2], go[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(go), 0);
    child_ = ::fork();
    if (child_ == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      int fd = ::open((folder / "lock").c_str(), O_RDWR | O_CREAT, 0600);
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      if (fd < 0 || ::fcntl(fd, F_SETLK, &fl) != 0) ::_exit(1);
      (void)::write(ready[1], "r", 1);
      char c;
      (void)::read(go[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    go_ = go[1];
    char c = 0;
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
  }
  ~StandInServer() {
    ::close(go_);
    int status = 0;
    ::waitpid(child_, &status, 0);
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path("/tmp") / name_, ec);
    std::filesystem::remove(prefix_ / "wineserver", ec);
  }

 private:
  std::filesystem::path prefix_;
  std::string name_;
  pid_t child_ = -1;
  int go_ = -1;
};

// Puts a `wine` first on the PATH that plays Wine's reg tool: an import
// does nothing (and is kept), an export gives export.reg of the folder
// `state`, or ends with 1 as the reg tool does for a missing key.
class StandInWine {
 public:
  explicit StandInWine(const TempDir& dir) : bin_(dir / "bin"), state_(dir / "wine-state") {
    std::filesystem::create_directories(bin_);
    std::filesystem::create_directories(state_);
    WriteAll(bin_ / "wine",
             "#!/bin/sh\n"
             "echo \"$2\" >> \"$MIRELS_STAND_IN_WINE/calls\"\n"
             "case \"$2\" in\n"
             "  import) cp \"$3\" \"$MIRELS_STAND_IN_WINE/imported.reg\"; exit 0 ;;\n"
             "  export) if [ -f \"$MIRELS_STAND_IN_WINE/export.reg\" ]; then\n"
             "            cp \"$MIRELS_STAND_IN_WINE/export.reg\" \"$4\"; exit 0; fi\n"
             "          echo 'reg: Unable to find the specified registry key'; exit 1 ;;\n"
             "esac\n"
             "exit 2\n");
    ::chmod((bin_ / "wine").c_str(), 0755);
    path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin_.string() + ":" + path_).c_str(), 1);
    ::setenv("MIRELS_STAND_IN_WINE", state_.c_str(), 1);
  }
  ~StandInWine() {
    ::setenv("PATH", path_.c_str(), 1);
    ::unsetenv("MIRELS_STAND_IN_WINE");
  }
  // What Wine shows it holds from now on, in the reg tool's text.
  void holds(const std::string& utf8) {
    std::string bytes = "\xFF\xFE";
    for (char16_t u : mirels::Utf8ToUtf16(utf8)) {
      bytes += static_cast<char>(u & 0xFF);
      bytes += static_cast<char>(u >> 8);
    }
    WriteAll(state_ / "export.reg", bytes);
  }
  std::string calls() const { return ReadAll(state_ / "calls"); }
  std::string imported() const { return ReadAll(state_ / "imported.reg"); }

 private:
  std::filesystem::path bin_;
  std::filesystem::path state_;
  std::string path_;
};

}  // namespace

// Wine's import ends with 0 even where it skipped what it was given: a
// write counts as done only when an export afterwards shows that Wine holds
// what was written, and then it is done.
TEST(WineRegistryThroughWine, WriteThatWineDoesNotHoldAfterwardsFails) {
  TempDir dir;
  const auto prefix = dir / "prefix";
  std::filesystem::create_directories(prefix);
  const std::string hive = "WINE REGISTRY Version 2\n\n[Software\\\\A] 1\n\"v\"=\"old\"\n";
  WriteAll(prefix / "user.reg", hive);
  StandInWine wine(dir);
  const std::string head = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software]\r\n\r\n";
  wine.holds(head + "[HKEY_CURRENT_USER\\Software\\A]\r\n\"v\"=\"old\"\r\n\r\n");
  StandInServer server(prefix);
  ASSERT_TRUE(posix::WineServerRunning(prefix));

  posix::WineFileRegistry reg(prefix / "user.reg");
  auto key = reg.openKey("Software\\A", RegistryAccess::ReadWrite);
  ASSERT_TRUE(key.isOpen());
  EXPECT_EQ(key.readString("v"), "old");
  EXPECT_EQ(wine.calls(), "export\n");
  try {
    key.writeString("v", "new");
    ADD_FAILURE() << "the write reported success";
  } catch (const ERegistryException& e) {
    EXPECT_NE(std::string(e.what()).find("Wine does not hold what was written"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("\"old\" instead of \"new\""), std::string::npos) << e.what();
  }
  EXPECT_EQ(wine.calls(), "export\nimport\nexport\n");
  // The import holds this change alone, not the hive.
  EXPECT_EQ(
      wine.imported(),
      RegImportText({RegistryChange{RegistryChange::SetValue, {"Software", "A"}, "v", RegistryValue::String("new")}}));
  EXPECT_EQ(ReadAll(prefix / "user.reg"), hive);  // Wine's file is Wine's while its server runs

  wine.holds(head + "[HKEY_CURRENT_USER\\Software\\A]\r\n\"v\"=\"new\"\r\n\r\n");
  key.writeString("v", "new");
  EXPECT_EQ(key.readString("v"), "new");
  wine.holds(head);  // a key made is there afterwards, or the write fails
  EXPECT_THROW(reg.openKey("Software\\B", RegistryAccess::ReadWrite, true), ERegistryException);
}
#endif  // _WIN32

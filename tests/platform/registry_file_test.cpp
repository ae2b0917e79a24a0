// The Wine registry file under faults: a last line without its line end,
// writers killed mid-write, files owned by another user, batches; its copy
// in memory read ahead (on a thread of its own or the caller's), dropped and
// read again.
#include <gtest/gtest.h>

#include "platform/memory/memory_platform.h"
#include "platform/registry.h"
#include "test_support.h"

using namespace mirels::platform;

// The Wine file backend is Linux's: its tests are in the Linux program only,
// as the Win32 backend's (win/) are in the Windows one only.
#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <random>
#include <thread>

#include "platform/posix/wine_registry.h"
#include "platform/registry_document.h"

using mirels::platform::testing::ReadAll;
using mirels::platform::testing::TempDir;
using mirels::platform::testing::WriteAll;

namespace {

std::size_t FilesIn(const TempDir& dir) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir.path()), {}));
}

}  // namespace

// Every combination of line end, final line end and last value form: a write
// must leave a file that parses, with the old values intact.
TEST(WineRegistryFile, WritesAfterALastLineWithoutLineEnd) {
  struct Last {
    const char* line;
    const char* name;
    RegistryValue value;
  };
  const Last lasts[] = {
      {R"("last"="C:\\x;y")", "last", RegistryValue::String("C:\\x;y")},
      {R"("last"=dword:0000002a)", "last", RegistryValue::Dword(42)},
      {"\"last\"=hex:01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,18,\\\n  19,1a", "last",
       RegistryValue::Binary(
           {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26})},
  };
  for (std::string eol : {"\n", "\r\n"}) {
    for (bool finalEol : {true, false}) {
      for (const auto& last : lasts) {
        SCOPED_TRACE(std::string(eol == "\n" ? "LF" : "CRLF") + (finalEol ? ", final line end, " : ", none, ") +
                     last.line);
        std::string text = std::string("WINE REGISTRY Version 2\n\n[Software\\\\Last] 1700000000\n") +
                           "#time=1da1b2c3d4e5f60\n\"first\"=\"1\"\n" + last.line + (finalEol ? "\n" : "");
        std::string native;
        for (char c : text) native += c == '\n' ? eol : std::string(1, c);
        TempDir dir;
        auto file = dir / "user.reg";
        WriteAll(file, native);
        {
          posix::WineFileRegistry reg(file);
          reg.openKey("Software\\Last", RegistryAccess::ReadWrite).writeString("new", "v");
          reg.openKey("Software\\Other", RegistryAccess::ReadWrite, true).writeInteger("n", 1);
        }
        std::string written = ReadAll(file);
        EXPECT_EQ(written.substr(0, native.size()), native);  // the old lines untouched
        for (std::size_t at = written.find('\n'); at != std::string::npos; at = written.find('\n', at + 1))
          EXPECT_EQ(at > 0 && written[at - 1] == '\r', eol == "\r\n") << "mixed line ends at " << at;
        posix::WineFileRegistry again(file);
        auto key = again.openKey("Software\\Last");
        EXPECT_EQ(key.valueNames(), (std::vector<std::string>{"first", "last", "new"}));
        EXPECT_EQ(key.readValue(last.name), last.value);
        EXPECT_EQ(key.readString("new"), "v");
        EXPECT_EQ(again.openKey("Software\\Other").readInteger("n"), 1u);
      }
    }
  }
}

// A writer that dies before its rename leaves its temporary file (and its
// lock file); the next start-up and the next write remove them, and the hive
// is never torn.
TEST(WineRegistryFile, KilledWritersTemporaryFilesAreRemoved) {
  TempDir dir;
  auto file = dir / "user.reg";
  const std::string text = "WINE REGISTRY Version 2\n\n[A] 1\n\"v\"=\"old\"\n";
  WriteAll(file, text);
  auto dieBeforeRename = [&file] {
    EXPECT_EXIT(
        {
          posix::WineFileRegistry::SetBeforeRenameHook([](const std::filesystem::path&) { ::_exit(3); });
          posix::WineFileRegistry reg(file);
          reg.openKey("A", RegistryAccess::ReadWrite).writeString("v", std::string(100000, 'n'));
        },
        ::testing::ExitedWithCode(3), "");
  };
  dieBeforeRename();
  ASSERT_EQ(FilesIn(dir), 3u);        // the hive, the dead writer's temporary file and lock file
  posix::WineFileRegistry reg(file);  // start-up
  EXPECT_EQ(FilesIn(dir), 1u);
  EXPECT_EQ(ReadAll(file), text);

  dieBeforeRename();
  ASSERT_EQ(FilesIn(dir), 3u);
  reg.openKey("A", RegistryAccess::ReadWrite).writeString("v", "new");  // the next write
  EXPECT_EQ(FilesIn(dir), 1u);
  EXPECT_EQ(posix::WineFileRegistry(file).openKey("A").readString("v"), "new");
}

// Real kills at random moments of writes of a large hive: the hive is the
// old or the new one, and nothing stays behind after the next start-up.
TEST(WineRegistryFile, RandomKillsNeverTearTheHive) {
  TempDir dir;
  auto file = dir / "user.reg";
  std::string big(4 << 20, 'p');
  WriteAll(file, "WINE REGISTRY Version 2\n\n[A] 1\n\"v\"=\"0\"\n\"big\"=\"" + big + "\"\n");
  std::mt19937 random(12345);
  int leftBehind = 0;
  for (int round = 1; round <= 20; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      posix::WineFileRegistry reg(file);
      auto key = reg.openKey("A", RegistryAccess::ReadWrite);
      for (int i = 1;; ++i) key.writeString("v", std::to_string(round * 1000 + i));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 60000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (FilesIn(dir) > 1) ++leftBehind;
    posix::WineFileRegistry reg(file);  // start-up cleans
    EXPECT_EQ(FilesIn(dir), 1u) << "round " << round;
    auto key = reg.openKey("A");
    EXPECT_EQ(key.readString("big"), big) << "round " << round;
    EXPECT_FALSE(key.readString("v").empty());
  }
  std::cout << leftBehind << " of 20 kills left a temporary file behind\n";
}

TEST(WineRegistryFile, KeepsOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another user";
  TempDir dir;
  auto file = dir / "user.reg";
  WriteAll(file, "WINE REGISTRY Version 2\n\n[A] 1\n\"v\"=\"1\"\n");
  const uid_t nobody = 65534;
  const gid_t nogroup = 65534;
  ASSERT_EQ(::chown(file.c_str(), nobody, nogroup), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  posix::WineFileRegistry reg(file);
  reg.openKey("A", RegistryAccess::ReadWrite).writeString("v", "2");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, nobody);
  EXPECT_EQ(st.st_gid, nogroup);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(posix::WineFileRegistry(file).openKey("A").readString("v"), "2");
}

// A batch writes the file once, at the end of the outermost scope.
TEST(WineRegistryFile, BatchReplacesTheFileOnceAtTheEnd) {
  TempDir dir;
  auto file = dir / "user.reg";
  const std::string text = "WINE REGISTRY Version 2\n\n[A] 1\n\"v\"=\"1\"\n";
  WriteAll(file, text);
  posix::WineFileRegistry reg(file);
  int replaced = 0;
  posix::WineFileRegistry::SetBeforeRenameHook([&replaced](const std::filesystem::path&) { ++replaced; });
  {
    RegistryBatch outer(reg);
    auto key = reg.openKey("A", RegistryAccess::ReadWrite);
    key.writeString("v", "2");
    {
      RegistryBatch inner(reg);
      key.writeString("w", "3");
      reg.openKey("B", RegistryAccess::ReadWrite, true).writeInteger("n", 4);
    }
    EXPECT_EQ(ReadAll(file), text);       // nothing stored yet
    EXPECT_EQ(key.readString("w"), "3");  // but read back
    reg.deleteKey("B");
  }
  posix::WineFileRegistry::SetBeforeRenameHook(nullptr);
  EXPECT_EQ(replaced, 1);
  auto key = posix::WineFileRegistry(file).openKey("A");
  EXPECT_EQ(key.readString("v"), "2");
  EXPECT_EQ(key.readString("w"), "3");
  EXPECT_FALSE(reg.keyExists("B"));
}

// A batch whose final replace fails reports it, and its writes are gone.
TEST(WineRegistryFile, BatchThatCannotBeStoredRaises) {
  TempDir dir;
  auto file = dir / "user.reg";
  const std::string text = "WINE REGISTRY Version 2\n\n[A] 1\n\"v\"=\"1\"\n";
  WriteAll(file, text);
  posix::WineFileRegistry reg(file);
  posix::WineFileRegistry::SetBeforeRenameHook(
      [](const std::filesystem::path&) { throw ERegistryException("disk full"); });
  auto run = [&reg] {
    RegistryBatch batch(reg);
    reg.openKey("A", RegistryAccess::ReadWrite).writeString("v", "2");
  };
  EXPECT_THROW(run(), ERegistryException);
  // While another exception leaves the scope, that one is what the caller sees.
  EXPECT_THROW(
      {
        RegistryBatch batch(reg);
        reg.openKey("A", RegistryAccess::ReadWrite).writeString("v", "3");
        throw std::logic_error("caller's own");
      },
      std::logic_error);
  posix::WineFileRegistry::SetBeforeRenameHook(nullptr);
  EXPECT_EQ(ReadAll(file), text);
  EXPECT_EQ(reg.openKey("A").readString("v"), "1");
  EXPECT_EQ(FilesIn(dir), 1u);
}

namespace {

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

const std::string kHive = "WINE REGISTRY Version 2\n\n[A] 1\n\"v\"=\"C:\\\\one\"\n\"n\"=dword:00000001\n";

// Holds the read-ahead thread, once it has read the file, until let go.
class HeldReadAhead {
 public:
  HeldReadAhead() {
    posix::WineFileRegistry::SetPrefetchHook([this] {
      read_.set_value();
      go_.wait();
    });
  }
  ~HeldReadAhead() {
    letGo();
    posix::WineFileRegistry::SetPrefetchHook(nullptr);
  }
  void waitUntilRead() { read_.get_future().wait(); }
  void letGo() {
    if (!released_) promise_.set_value();
    released_ = true;
  }

 private:
  std::promise<void> read_;
  std::promise<void> promise_;
  std::shared_future<void> go_ = promise_.get_future().share();
  bool released_ = false;
};

}  // namespace

// What a caller may expect reading the hive to take: the file's size, 0
// while there is no file.
TEST(WineRegistryFile, StoreBytesIsTheFileSize) {
  TempDir dir;
  auto file = dir / "user.reg";
  posix::WineFileRegistry reg(file);
  EXPECT_EQ(reg.storeBytes(), 0u);
  WriteAll(file, kHive);
  EXPECT_EQ(reg.storeBytes(), kHive.size());
}

// A value read while the read ahead is still going waits for it and then
// reads from what it read, the file read once.
TEST(WineRegistryFile, ReadBeforeTheReadAheadFinishesWaitsForIt) {
  TempDir dir;
  auto file = dir / "user.reg";
  WriteAll(file, kHive);
  posix::WineFileRegistry reg(file);
  HeldReadAhead held;
  reg.prefetch();
  held.waitUntilRead();
  auto reading = std::async(std::launch::async, [&reg] { return reg.openKey("A").readString("v"); });
  // Held: the reader cannot have finished, so the read cannot have either.
  EXPECT_EQ(reading.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  held.letGo();
  EXPECT_EQ(reading.get(), "C:\\one");
  EXPECT_EQ(reg.openKey("A").readInteger("n"), 1u);
}

// The read ahead is used only while the file is as it was read: a file
// replaced or rewritten in the meantime is read again.
TEST(WineRegistryFile, ReadAheadOfAFileChangedSinceIsNotUsed) {
  const std::string changed[] = {
      Replace(kHive, "one", "two"),             // same size, rewritten in place
      Replace(kHive, "one", "three and more"),  // another size
  };
  for (const auto& text : changed) {
    TempDir dir;
    auto file = dir / "user.reg";
    WriteAll(file, kHive);
    posix::WineFileRegistry reg(file);
    {
      HeldReadAhead held;
      reg.prefetch();
      held.waitUntilRead();
      // A later modification time than the read ahead's, even on a coarse clock.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      WriteAll(file, text);
      held.letGo();
      EXPECT_EQ(reg.openKey("A").readString("v"), RegistryDocument::Parse(text, "x").value({"A"}, "v")->text());
    }
  }
}

// A released copy is read again from the file on the next use, changes made
// by others included; a copy that holds writes not yet stored stays.
TEST(WineRegistryFile, ReleasedCopyIsReadAgainFromTheFile) {
  TempDir dir;
  auto file = dir / "user.reg";
  WriteAll(file, kHive);
  posix::WineFileRegistry reg(file);
  auto key = reg.openKey("A", RegistryAccess::ReadWrite);
  EXPECT_EQ(key.readString("v"), "C:\\one");
  reg.releaseCopy();
  reg.releaseCopy();  // nothing held: nothing to do
  WriteAll(file, Replace(kHive, "one", "two"));
  EXPECT_EQ(key.readString("v"), "C:\\two");
  {
    RegistryBatch batch(reg);
    key.writeString("w", "held");
    reg.releaseCopy();
    EXPECT_EQ(key.readString("w"), "held");
  }
  reg.releaseCopy();
  EXPECT_EQ(key.readString("w"), "held");
  EXPECT_EQ(key.readString("v"), "C:\\two");
  EXPECT_NE(ReadAll(file).find("\"w\"=\"held\""), std::string::npos);
}

// The caller of a read ahead is told once when it has ended: by the reader,
// after the file is read and indexed (a read then finds it ready); at once
// when no reading starts (a copy already held, another backend).
TEST(WineRegistryFile, ReadAheadTellsWhenItHasEnded) {
  TempDir dir;
  auto file = dir / "user.reg";
  WriteAll(file, kHive);
  posix::WineFileRegistry reg(file);
  std::promise<std::thread::id> ended;
  std::atomic<int> calls{0};
  {
    HeldReadAhead held;
    reg.prefetch([&] {
      if (calls.fetch_add(1) == 0) ended.set_value(std::this_thread::get_id());
    });
    held.waitUntilRead();
    // Read but not yet indexed: not told yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(calls.load(), 0);
    held.letGo();
    auto told = ended.get_future();
    ASSERT_EQ(told.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(told.get(), std::this_thread::get_id());
  }
  EXPECT_EQ(reg.openKey("A").readString("v"), "C:\\one");
  EXPECT_EQ(calls.load(), 1);
  // The copy is held now: nothing to read ahead, told at once on this thread.
  std::thread::id at;
  reg.prefetch([&] { at = std::this_thread::get_id(); });
  EXPECT_EQ(at, std::this_thread::get_id());
  memory::MemoryRegistry other;
  bool told = false;
  other.prefetch([&] { told = true; });
  EXPECT_TRUE(told);
}

// A registry that goes before it was ever used waits for its reader.
TEST(WineRegistryFile, ReadAheadThatIsNeverUsedEndsWithItsRegistry) {
  TempDir dir;
  auto file = dir / "user.reg";
  WriteAll(file, kHive);
  for (bool hold : {false, true}) {
    std::optional<HeldReadAhead> held;
    if (hold) held.emplace();
    auto reg = std::make_unique<posix::WineFileRegistry>(file);
    reg->prefetch();
    reg->prefetch();  // one reader at a time
    if (held) {
      held->waitUntilRead();
      held->letGo();
    }
    reg.reset();
  }
  // A file that does not parse fails the read that uses it, not the reader.
  WriteAll(file, "not a hive\n");
  posix::WineFileRegistry reg(file);
  reg.prefetch();
  EXPECT_THROW(reg.openKey("A"), ERegistryFileError);
}

// A read ahead on the caller's own thread (a task of the program's): the
// file read once, there; a use meanwhile waits for it, and the first use
// after it reads nothing more. A copy already held, and a file that does not
// parse, are nothing for it to do or report: the use that reads such a file
// fails.
TEST(WineRegistryFile, ReadAheadOnTheCallersThreadIsWhatTheFirstUseFinds) {
  TempDir dir;
  auto file = dir / "user.reg";
  WriteAll(file, kHive);
  posix::WineFileRegistry reg(file);
  std::atomic<int> reads{0};
  std::promise<void> read, go;
  std::shared_future<void> letGo = go.get_future().share();
  posix::WineFileRegistry::SetPrefetchHook([&] {
    if (reads.fetch_add(1) == 0) {
      read.set_value();
      letGo.wait();
    }
  });
  auto ahead = std::async(std::launch::async, [&reg] {
    reg.readAhead();
    return std::this_thread::get_id();
  });
  ASSERT_EQ(read.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the file was not read";
  auto reading = std::async(std::launch::async, [&reg] { return reg.openKey("A").readString("v"); });
  EXPECT_EQ(reading.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  go.set_value();
  const std::thread::id aheadThread = ahead.get();
  EXPECT_NE(aheadThread, std::this_thread::get_id());
  EXPECT_EQ(reading.get(), "C:\\one");
  EXPECT_EQ(reg.openKey("A").readInteger("n"), 1u);
  reg.readAhead();  // the copy is held: nothing to read
  EXPECT_EQ(reads.load(), 1);
  posix::WineFileRegistry::SetPrefetchHook(nullptr);

  WriteAll(file, "not a hive\n");
  posix::WineFileRegistry broken(file);
  EXPECT_NO_THROW(broken.readAhead());
  EXPECT_THROW(broken.openKey("A"), ERegistryFileError);
  memory::MemoryRegistry other;
  EXPECT_NO_THROW(other.readAhead());
}

#endif  // _WIN32

TEST(Registry, BatchOnTheMemoryHiveWritesAtOnce) {
  memory::MemoryRegistry reg;
  {
    RegistryBatch batch(reg);
    reg.openKey("A", RegistryAccess::ReadWrite, true).writeString("v", "1");
    EXPECT_EQ(reg.openKey("A").readString("v"), "1");
  }
  EXPECT_NE(reg.wineText().find("\"v\"=\"1\""), std::string::npos);
}

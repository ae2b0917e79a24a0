// The file-system service's contract, run on every backend that runs here:
// the native one in a temporary folder and the one held in memory.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "core/utf8path.h"
#include "platform/filesystem.h"
#include "platform/memory/memory_filesystem.h"
#include "test_support.h"

namespace mirels::platform {
namespace {

// One row of the table at the end of the file. SetUp calls make for each test, so a test starts
// with its own FileSystem object; onDisk decides whether the tests work below a temporary folder
// or below a fixed path.
struct Backend {
  const char* name;
  std::function<std::unique_ptr<FileSystem>()> make;
  bool onDisk;
};

// Runs the same expectations against each backend. Calls on fs return a std::error_code, which
// converts to false on success; that is why a success reads as ASSERT_FALSE and a particular
// failure as EXPECT_EQ with a std::errc value.
class FileSystemContract : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    fs = GetParam().make();
    if (GetParam().onDisk) {
      disk = std::make_unique<testing::TempDir>();
      root = disk->path().string();
    } else {
      root = "/work";
      // The memory backend gets its working folder here, through the service itself. If this
      // fails, gtest does not run the test body.
      ASSERT_FALSE(fs->createDirectory(root));
    }
  }
  std::string At(const std::string& name) const { return root + "/" + name; }
  // Wine 8 answers a symbolic link's creation with success and makes none;
  // the backend reports that as not supported.
  bool MakesNoLinks() {
    // The target does not have to exist, since a link may dangle. Only the not-supported answer
    // counts as making no links; after another error the test goes on and its own assertions
    // report it.
    if (fs->createSymlink(At("probe"), At("probe-link")) == std::errc::operation_not_supported) return true;
    // The probe has to go again: the listing test counts the entries of root exactly, and a
    // leftover link would make seven of six.
    fs->removeFile(At("probe-link"));
    return false;
  }
  // Creates the file or empties an existing one, then writes in one call. The handle is local, so
  // returning closes it and gives up the exclusive lock before a later Read or Write opens the
  // same path. A failed ASSERT here leaves only this helper, not the calling test.
  void Write(const std::string& path, const std::string& bytes) {
    std::error_code ec;
    OpenOptions o;
    o.create = true;
    o.lock = FileLock::Exclusive;
    auto f = fs->open(path, o, ec);
    ASSERT_TRUE(f) << ec.message();
    f->write(bytes.data(), static_cast<std::int64_t>(bytes.size()), ec);
    ASSERT_FALSE(ec);
  }
  std::string Read(const std::string& path) {
    std::error_code ec;
    auto f = fs->open(path, {}, ec);
    // A failed open comes back as text in angle brackets, so the caller's comparison fails and
    // shows the reason.
    if (!f) return "<" + ec.message() + ">";
    std::string out(static_cast<std::size_t>(f->size(ec)), '\0');
    // Shrinks the buffer to the count that read returned, so a short read shows up as a shorter
    // string and not as trailing zeros.
    out.resize(static_cast<std::size_t>(f->read(out.data(), static_cast<std::int64_t>(out.size()), ec)));
    return out;
  }
  EntryStatus Status(const std::string& path, bool follow = true) {
    // A non-void function cannot use ASSERT, so a failure is recorded with the path and the test
    // continues with whatever s then holds.
    EntryStatus s;
    EXPECT_FALSE(fs->status(path, follow, s)) << path;
    return s;
  }

  std::unique_ptr<FileSystem> fs;
  std::unique_ptr<testing::TempDir> disk;
  std::string root;
};

TEST_P(FileSystemContract, EntriesHaveKindSizeAndIdentity) {
  Write(At("a.txt"), "hello");
  ASSERT_FALSE(fs->createDirectory(At("sub")));
  EXPECT_EQ(fs->createDirectory(At("sub")), std::errc::file_exists);
  // Only the last component is made; the missing parent "none" is an error here, whereas
  // createDirectories fills in such gaps.
  EXPECT_EQ(fs->createDirectory(At("none/deeper")), std::errc::no_such_file_or_directory);

  EntryStatus file = Status(At("a.txt"));
  EXPECT_EQ(file.kind, EntryKind::File);
  EXPECT_EQ(file.size, 5);
  EXPECT_TRUE(file.writable);
  EXPECT_EQ(Status(At("sub")).kind, EntryKind::Directory);
  EntryStatus missing;
  EXPECT_EQ(fs->status(At("missing"), true, missing), std::errc::no_such_file_or_directory);
  // Going through a file as if it were a folder is told apart from a name that is simply absent.
  EXPECT_EQ(fs->status(At("a.txt/x"), true, missing), std::errc::not_a_directory);

  // A second name is the same entry; a copy is another one with the same bytes.
  ASSERT_FALSE(fs->createHardLink(At("a.txt"), At("b.txt")));
  ASSERT_FALSE(fs->copyFile(At("a.txt"), At("c.txt"), false));
  EXPECT_EQ(fs->copyFile(At("a.txt"), At("c.txt"), false), std::errc::file_exists);
  EntryStatus hard = Status(At("b.txt")), copy = Status(At("c.txt"));
  // Device and node are compared together because a node number identifies an entry only within
  // its device.
  EXPECT_EQ(std::make_pair(hard.device, hard.node), std::make_pair(file.device, file.node));
  EXPECT_NE(copy.node, file.node);
  EXPECT_EQ(Read(At("c.txt")), "hello");
  // Writing under one name must show under the other, so opening with create has to empty the
  // existing entry and not put a new one in its place.
  Write(At("b.txt"), "changed");
  EXPECT_EQ(Read(At("a.txt")), "changed");
  ASSERT_FALSE(fs->copyFile(At("a.txt"), At("c.txt"), true));
  EXPECT_EQ(Read(At("c.txt")), "changed");
}

TEST_P(FileSystemContract, LinksLeadWhereTheyPointAndGoAlone) {
  if (MakesNoLinks()) GTEST_SKIP() << "this system makes no symbolic links (Wine 8 answers success and makes none)";
  Write(At("target.txt"), "t");
  ASSERT_FALSE(fs->createDirectory(At("dir")));
  ASSERT_FALSE(fs->createSymlink("../target.txt", At("dir/rel")));  // relative to the link's folder
  ASSERT_FALSE(fs->createSymlink(At("dir"), At("dirlink")));
  ASSERT_FALSE(fs->createSymlink(At("gone"), At("dangling")));

  EXPECT_EQ(Status(At("dir/rel"), false).kind, EntryKind::Link);
  EXPECT_EQ(Status(At("dir/rel"), true).kind, EntryKind::File);
  EXPECT_EQ(Read(At("dir/rel")), "t");
  EXPECT_EQ(Read(At("dirlink/rel")), "t");  // through a link to a folder
  std::string text;
  ASSERT_FALSE(fs->readSymlink(At("dir/rel"), text));
  EXPECT_EQ(text, "../target.txt");
  EXPECT_TRUE(fs->readSymlink(At("target.txt"), text));  // no link
  // By default exists follows the link and finds no target; with false it asks about the link
  // itself.
  EXPECT_FALSE(fs->exists(At("dangling")));
  EXPECT_TRUE(fs->exists(At("dangling"), false));

  ASSERT_FALSE(fs->removeFile(At("dirlink")));  // the link only
  EXPECT_TRUE(fs->isDirectory(At("dir")));
  EXPECT_EQ(fs->removeFile(At("dir")), std::errc::is_a_directory);
}

TEST_P(FileSystemContract, ListingsSayWhatEachEntryIsAndLeadsTo) {
  if (MakesNoLinks()) GTEST_SKIP() << "this system makes no symbolic links (Wine 8 answers success and makes none)";
  Write(At("f"), "12345");
  ASSERT_FALSE(fs->createDirectory(At("d")));
  ASSERT_FALSE(fs->createSymlink(At("d"), At("ld")));
  ASSERT_FALSE(fs->createSymlink(At("nowhere"), At("lx")));
  std::vector<DirectoryEntry> entries;
  EntryStatus self;
  // The third argument receives the status of the listed folder itself.
  ASSERT_FALSE(fs->readDirectory(root, entries, &self));
  EXPECT_EQ(self.node, Status(root).node);
  std::map<std::string, DirectoryEntry> byName;
  for (auto& e : entries) byName[e.name] = e;
  ASSERT_EQ(byName.size(), 6u);  // ".", "..", f, d, ld, lx
  EXPECT_TRUE(byName.count(".") && byName.count(".."));
  EXPECT_EQ(byName["f"].status.kind, EntryKind::File);
  EXPECT_EQ(byName["f"].status.size, 5);
  EXPECT_FALSE(byName["f"].isLink);
  EXPECT_TRUE(byName["ld"].isLink);
  EXPECT_EQ(byName["ld"].status.kind, EntryKind::Directory);
  // The status describes the target, so ld carries the node of d, and isLink alone tells the two
  // apart.
  EXPECT_EQ(byName["ld"].status.node, byName["d"].status.node);
  EXPECT_TRUE(byName["lx"].isLink);
  EXPECT_EQ(byName["lx"].status.kind, EntryKind::Link);  // leads nowhere: the link itself
  std::vector<DirectoryEntry> none;
  EXPECT_EQ(fs->readDirectory(At("f"), none), std::errc::not_a_directory);
  EXPECT_EQ(fs->readDirectory(At("missing"), none), std::errc::no_such_file_or_directory);
}

TEST_P(FileSystemContract, LocksAreRefusedAtOnceWhileAConflictingOneIsHeld) {
  Write(At("locked"), "x");
  // The lock lives as long as the returned handle. All the handles belong to this one process, so
  // the conflict has to arise between handles and not just between processes.
  auto open = [&](FileLock lock, std::error_code& ec) {
    OpenOptions o;
    o.access = FileAccess::ReadWrite;
    o.lock = lock;
    return fs->open(At("locked"), o, ec);
  };
  std::error_code ec;
  {
    auto exclusive = open(FileLock::Exclusive, ec);
    ASSERT_TRUE(exclusive);
    EXPECT_FALSE(open(FileLock::Exclusive, ec));
    EXPECT_EQ(ec, std::errc::resource_unavailable_try_again);
    // Cleared so that the next check cannot pass on the error left by the previous open.
    ec.clear();
    EXPECT_FALSE(open(FileLock::Shared, ec));
    EXPECT_EQ(ec, std::errc::resource_unavailable_try_again);
  }
  ec.clear();
  auto a = open(FileLock::Shared, ec);
  auto b = open(FileLock::Shared, ec);
  EXPECT_TRUE(a && b);
  EXPECT_FALSE(open(FileLock::Exclusive, ec));
  // Both shared holders must be gone before the exclusive open below can succeed.
  a.reset();
  b.reset();
  ec.clear();
  EXPECT_TRUE(open(FileLock::Exclusive, ec)) << ec.message();
}

TEST_P(FileSystemContract, HandlesReadWriteSeekAndTruncate) {
  std::error_code ec;
  OpenOptions create;
  create.create = true;
  auto f = fs->open(At("h"), create, ec);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->write("abcdef", 6, ec), 6);
  EXPECT_EQ(f->seek(2, SeekFrom::Begin, ec), 2);
  char buf[8] = {};
  // Eight bytes are asked for, but from position 2 of 6 only four remain; the position is then 6.
  EXPECT_EQ(f->read(buf, 8, ec), 4);
  EXPECT_EQ(std::string(buf, 4), "cdef");
  EXPECT_EQ(f->seek(-1, SeekFrom::End, ec), 5);
  // Moving by zero from the current position is how the position is queried.
  EXPECT_EQ(f->seek(0, SeekFrom::Current, ec), 5);
  f->truncate(3, ec);
  EXPECT_FALSE(ec);
  EXPECT_EQ(f->size(ec), 3);
  // Growing from 3 to 5 fills with zero bytes. The expected string gives its length explicitly, as
  // a plain literal would end at the first zero.
  f->truncate(5, ec);
  f.reset();
  EXPECT_EQ(Read(At("h")), std::string("abc\0\0", 5));
  // Creating empties an existing file.
  f = fs->open(At("h"), create, ec);
  f.reset();
  EXPECT_EQ(Read(At("h")), "");
  ASSERT_FALSE(fs->createDirectory(At("folder")));
  EXPECT_FALSE(fs->open(At("folder"), {}, ec));
  EXPECT_EQ(ec, std::errc::is_a_directory);
  ec.clear();
  EXPECT_FALSE(fs->open(At("none"), {}, ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST_P(FileSystemContract, TimesAndTheWriteFlagAreSetAsAsked) {
  Write(At("t"), "x");
  const FileTime access{1'000'000'000, 250'000'000}, write{1'500'000'000, 125'000'000};
  ASSERT_FALSE(fs->setTimes(At("t"), &access, &write));
  // The times are checked through Status, because reading the contents could itself move the
  // access time.
  EntryStatus s = Status(At("t"));
  EXPECT_EQ(s.lastAccess, access);
  EXPECT_EQ(s.lastWrite, write);
  const FileTime later{1'600'000'000, 0};
  ASSERT_FALSE(fs->setTimes(At("t"), nullptr, &later));  // access stays
  s = Status(At("t"));
  EXPECT_EQ(s.lastAccess, access);
  EXPECT_EQ(s.lastWrite, later);
  EXPECT_EQ(fs->setTimes(At("none"), &access, nullptr), std::errc::no_such_file_or_directory);

  ASSERT_FALSE(fs->setWritable(At("t"), false));
  EXPECT_FALSE(Status(At("t")).writable);
  ASSERT_FALSE(fs->setWritable(At("t"), true));
  EXPECT_TRUE(Status(At("t")).writable);
}

TEST_P(FileSystemContract, RenamesRemovalsAndFolderTrees) {
  Write(At("a"), "A");
  Write(At("b"), "B");
  ASSERT_FALSE(fs->rename(At("a"), At("b")));  // replaces a file
  EXPECT_EQ(Read(At("b")), "A");
  EXPECT_FALSE(fs->exists(At("a")));
  ASSERT_FALSE(fs->createDirectories(At("x/y/z")));
  ASSERT_FALSE(fs->createDirectories(At("x/y/z")));  // already there: fine
  EXPECT_TRUE(fs->isDirectory(At("x/y/z")));
  // By now b is the file that was renamed from a, so no folder can be made below it.
  EXPECT_EQ(fs->createDirectories(At("b/c")), std::errc::not_a_directory);
  // A folder cannot move into its own subtree, which would cut it off from the root.
  EXPECT_EQ(fs->rename(At("x"), At("x/y/inside")), std::errc::invalid_argument);
  EXPECT_EQ(fs->removeDirectory(At("x")), std::errc::directory_not_empty);
  // The whole subtree moves along, so z is then found below moved.
  ASSERT_FALSE(fs->rename(At("x/y"), At("moved")));
  EXPECT_TRUE(fs->isDirectory(At("moved/z")));
  ASSERT_FALSE(fs->removeDirectory(At("moved/z")));
  EXPECT_FALSE(fs->exists(At("moved/z")));
  EXPECT_EQ(fs->removeFile(At("none")), std::errc::no_such_file_or_directory);

  std::string t1, t2;
  ASSERT_FALSE(fs->createTemporaryFile(root, t1));
  ASSERT_FALSE(fs->createTemporaryFile(root, t2));
  // The first file still exists when the second is asked for, so the names must differ.
  EXPECT_NE(t1, t2);
  EXPECT_EQ(PathFromUtf8(t1).parent_path(), PathFromUtf8(root));
  EXPECT_EQ(Status(t1).size, 0);
}

TEST_P(FileSystemContract, TheCurrentFolderAnswersRelativePaths) {
  std::string before;
  ASSERT_FALSE(fs->currentDirectory(before));
  ASSERT_FALSE(fs->createDirectory(At("here")));
  Write(At("here/f"), "rel");
  ASSERT_FALSE(fs->setCurrentDirectory(At("here")));
  std::string now;
  ASSERT_FALSE(fs->currentDirectory(now));
  // Compared by node, since the reported path may spell the same folder differently.
  EXPECT_EQ(Status(now).node, Status(At("here")).node);
  EXPECT_EQ(Read("f"), "rel");
  EXPECT_EQ(fs->setCurrentDirectory(At("here/f")), std::errc::not_a_directory);
  // Puts the starting folder back, so that later relative paths resolve as before.
  ASSERT_FALSE(fs->setCurrentDirectory(before));
}

// Runs each test once per backend. The last lambda turns the row's name into the test's suffix,
// such as "/memory"; gtest requires these names to be unique.
INSTANTIATE_TEST_SUITE_P(
    Backends, FileSystemContract,
    ::testing::Values(Backend{"posix", [] { return CreateNativeFileSystem(); }, true},
                      Backend{"memory",
                              [] { return std::unique_ptr<FileSystem>(std::make_unique<memory::MemoryFileSystem>()); },
                              false}),
    [](const ::testing::TestParamInfo<Backend>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace mirels::platform

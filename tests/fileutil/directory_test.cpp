// Folders on disk: listings, checks, and the tree operations with links
// inside and out of the tree.
#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/fileutil/ioutils.h"
#include "tests/fileutil/tempdir.h"

using namespace mirels::ioutils;
using namespace fstest;

namespace {

// Follows the path rules of the host system. Tests that need drive letters take
// TDirectory::Windows() instead, with a WindowsDrives object alive.
const TDirectory D = TDirectory::Native();

// Folder listings come in no promised order, so they are sorted before being compared with a fixed
// list.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Returns the size of the list when the name is absent, so a missing entry ranks after the ones
// that are present.
std::size_t IndexOf(const std::vector<std::string>& v, const std::string& s) {
  return static_cast<std::size_t>(std::find(v.begin(), v.end(), s) - v.begin());
}

// Maps C: (and D:) of the Windows rules to temporary folders for one test.
struct WindowsDrives {
  // The destructor unmaps the drives in its body, which runs before these members are destroyed,
  // so the shared rules do not keep pointing at folders whose owners are gone.
  TempDir c, d;
  WindowsDrives() {
    auto& r = FileSystemRules::Windows();
    r.MapDrive('C', c.str());
    r.MapDrive('D', d.str());
    int err;
    // Relative names such as "a" are resolved against this folder, so it has to lie on a mapped
    // drive. The drives are mapped first for that reason.
    r.SetCurrentDirectoryText("C:\\", &err);
  }
  ~WindowsDrives() { FileSystemRules::Windows().UnmapDrives(); }
};

}  // namespace

TEST(DirectoryListing, WindowsExampleTree) {
  WindowsDrives drives;
  Write(drives.c / "a/x.txt", "x");
  Write(drives.c / "a/s/y.txt", "y");
  const TDirectory W = TDirectory::Windows();
  auto all = W.GetFileSystemEntries("C:\\a", soAllDirectories, nullptr);
  EXPECT_EQ(Sorted(all), (std::vector<std::string>{"C:\\a\\s", "C:\\a\\s\\y.txt", "C:\\a\\x.txt"}));
  // Sorting hides the order of the walk, so this checks separately that a folder is listed before
  // its contents.
  EXPECT_LT(IndexOf(all, "C:\\a\\s"), IndexOf(all, "C:\\a\\s\\y.txt"));
  // Results start with the path as the caller gave it: a relative start yields relative entries,
  // not full paths.
  auto rel = W.GetFileSystemEntries("a", soAllDirectories, nullptr);
  EXPECT_EQ(Sorted(rel), (std::vector<std::string>{"a\\s", "a\\s\\y.txt", "a\\x.txt"}));
  // Under the Windows rules the pattern ignores case, so *.TXT finds x.txt and y.txt.
  EXPECT_EQ(Sorted(W.GetFiles("C:\\a", "*.TXT", soAllDirectories)),
            (std::vector<std::string>{"C:\\a\\s\\y.txt", "C:\\a\\x.txt"}));
  EXPECT_EQ(W.GetDirectories("C:\\a"), (std::vector<std::string>{"C:\\a\\s"}));
  EXPECT_EQ(W.GetLogicalDrives(), (std::vector<std::string>{"C:\\", "D:\\"}));
  EXPECT_EQ(W.GetParent("C:\\a\\s"), "C:\\a");
  EXPECT_EQ(W.GetDirectoryRoot("a\\s"), "C:\\");
}

TEST(DirectoryListing, ChecksAndMessages) {
  TempDir t;
  const std::string miss = t / "missing";
  EXPECT_EQ(ErrorOf<EDirectoryNotFoundException>([&] { D.GetFiles(miss); }),
            "The specified path was not found\r\n[" + miss + "]");
  // The inner listing skips the check that GetFiles makes, so a missing folder gives an empty
  // result instead of an exception.
  EXPECT_TRUE(D.DoGetFileSystemEntries(miss, "*", soAllDirectories, nullptr).empty());
  // A pattern of blanks counts as empty, and this message carries no bracketed value.
  EXPECT_EQ(ErrorOf<EInOutArgumentException>([&] { D.GetFiles(t.str(), "   "); }), "Search pattern is empty");
  // A pattern applies to names within one folder, so a separator in it is refused rather than
  // taken as a path.
  EXPECT_EQ(ErrorOf<EInOutArgumentException>([&] { D.GetFiles(t.str(), "sub/*.txt"); }),
            "Invalid characters in search pattern\r\n[sub/*.txt]");
  WindowsDrives drives;
  EXPECT_EQ(ErrorOf<EInOutArgumentException>([&] { TDirectory::Windows().GetFiles("C:\\", "sub\\*.txt"); }),
            "Invalid characters in search pattern\r\n[sub\\*.txt]");
}

TEST(DirectoryListing, WhatEachListingTakes) {
  TempDir t;
  Write(t / "a.txt", "");
  Write(t / "README", "");
  Write(t / ".hidden", "");
  Write(t / "sub/inner.txt", "");
  std::filesystem::create_directory(t / "dir.txt");
  // Hidden files are listed, and dir.txt is left out because entries are told apart by what they
  // are, not by an extension.
  EXPECT_EQ(Sorted(D.GetFiles(t.str())), (std::vector<std::string>{t / ".hidden", t / "README", t / "a.txt"}));
  EXPECT_EQ(Sorted(D.GetDirectories(t.str())), (std::vector<std::string>{t / "dir.txt", t / "sub"}));
  EXPECT_EQ(D.GetFiles(t.str(), "*.*").size(), 3u);  // names without "." too
  EXPECT_EQ(D.GetFiles(t.str(), "*.txt"), (std::vector<std::string>{t / "a.txt"}));
  // A predicate that refuses a folder does not keep the walk out of it.
  auto onlyFiles = D.GetFileSystemEntries(t.str(), soAllDirectories,
                                          [](const std::string&, const TSearchRec& r) { return !(r.Attr & 0x10); });
  EXPECT_NE(std::find(onlyFiles.begin(), onlyFiles.end(), t / "sub/inner.txt"), onlyFiles.end());
  EXPECT_EQ(std::find(onlyFiles.begin(), onlyFiles.end(), t / "sub"), onlyFiles.end());
  // A hidden file makes a folder non-empty.
  Write(t / "h/.only", "");
  EXPECT_FALSE(D.IsEmpty(t / "h"));
  std::filesystem::create_directory(t / "e");
  EXPECT_TRUE(D.IsEmpty(t / "e"));
}

TEST(DirectoryListing, SurvivesALinkLoop) {
  TempDir t;
  Write(t / "a/b/f.txt", "");
  // The link points back to its own ancestor, so a walk that followed it would meet
  // a/b/back/b/back and so on without end.
  MAKE_LINK_OR_SKIP(t / "a", t / "a/b/back");
  auto files = D.GetFiles(t / "a", "*", soAllDirectories);
  // A single entry shows both that f.txt was not found again through the link and that the link
  // itself is not reported as a file.
  EXPECT_EQ(files, (std::vector<std::string>{t / "a/b/f.txt"}));
}

TEST(DirectoryTree, Delete) {
  TempDir t;
  const std::string root = t / "tree";
  Write(root + "/f.txt", "x");
  // Without the recursive flag a folder with contents is refused and left untouched, which the
  // later steps rely on.
  EXPECT_EQ(ErrorOf<EInOutError>([&] { D.Delete(root); }), "The specified directory is not empty\r\n[" + root + "]");
  EXPECT_EQ(ErrorOf<EInOutError>([&] { D.Delete(t / "tree/f.txt"); }),
            "The specified directory name is invalid\r\n[" + (t / "tree/f.txt") + "]");
  EXPECT_EQ(ErrorOf<EDirectoryNotFoundException>([&] { D.Delete(t / "none"); }),
            "The specified path was not found\r\n[" + (t / "none") + "]");
  Write(root + "/ro/deep/g.txt", "y");
  ChangeMode(root + "/f.txt", 0444);
  ChangeMode(root + "/ro/deep", 0555);
  ChangeMode(root + "/ro", 0555);
  // On POSIX, removing an entry needs write permission on the folder that holds it. The recursive
  // delete therefore has to lift the 0555 modes on ro and deep before it can empty them.
  D.Delete(root, true);
  EXPECT_FALSE(std::filesystem::exists(root));
}

TEST(DirectoryTree, LinksInsideAndOutOfTheTree) {
  TempDir t;
  const std::string outside = t / "outside", tree = t / "tree";
  Write(outside + "/keep.txt", "precious");
  Write(tree + "/own.txt", "own");
  Write(tree + "/sub/x.txt", "x");
  MAKE_LINK_OR_SKIP(outside, t / "tree/out");                // out of the tree
  // The target is relative, so it is resolved from wherever the link lies. Once copied, the link
  // leads to the copy's own sub folder, as the read through copy/in shows below.
  MAKE_LINK_OR_SKIP("sub", t / "tree/in");                   // inside it
  MAKE_LINK_OR_SKIP(t / "outside/keep.txt", t / "tree/kf");  // a file link out

  // Copy: links arrive as links; nothing outside is copied in.
  D.Copy(tree, t / "copy");
  EXPECT_TRUE(std::filesystem::is_symlink(t / "copy/out"));
  EXPECT_TRUE(std::filesystem::is_symlink(t / "copy/in"));
  EXPECT_TRUE(std::filesystem::is_symlink(t / "copy/kf"));
  EXPECT_EQ(Read(t / "copy/sub/x.txt"), "x");
  EXPECT_EQ(Read(t / "copy/in/x.txt"), "x");  // "sub" of the copy

  // A link already waiting in the destination is replaced, not written through.
  std::filesystem::create_directory(t / "copy2");
  MAKE_LINK_OR_SKIP(t / "outside/keep.txt", t / "copy2/own.txt");
  D.Copy(tree, t / "copy2");
  EXPECT_FALSE(std::filesystem::is_symlink(t / "copy2/own.txt"));
  EXPECT_EQ(Read(t / "copy2/own.txt"), "own");
  // Had the copy written through the waiting link, this file would now read "own".
  EXPECT_EQ(Read(outside + "/keep.txt"), "precious");

  // Move: the links move as links; the target keeps its content.
  D.Move(tree, t / "moved");
  EXPECT_FALSE(std::filesystem::exists(tree));
  EXPECT_TRUE(std::filesystem::is_symlink(t / "moved/out"));
  EXPECT_EQ(Read(t / "moved/own.txt"), "own");

  // Delete: the links go, what they point at stays.
  D.Delete(t / "moved", true);
  // The copy still holds links to the outside folder and file, so this delete would destroy
  // keep.txt if it followed them.
  D.Delete(t / "copy", true);
  EXPECT_FALSE(std::filesystem::exists(t / "moved"));
  EXPECT_EQ(Read(outside + "/keep.txt"), "precious");
  // Deleting through a link to a folder removes the link only.
  MAKE_LINK_OR_SKIP(outside, t / "alias");
  // With a trailing separator the system would normally resolve the link to its folder, so the
  // separator has to be dropped for the operation to act on the link itself.
  D.Move(t / "alias/", t / "alias2");  // moving it moves the link
  EXPECT_TRUE(std::filesystem::is_symlink(t / "alias2"));
  D.Delete(t / "alias2/", true);
  EXPECT_FALSE(std::filesystem::exists(t / "alias2"));
  // exists() follows links and is also false for a dangling one, so this second check is what
  // proves that the link is gone.
  EXPECT_FALSE(std::filesystem::is_symlink(t / "alias2"));
  EXPECT_EQ(Read(outside + "/keep.txt"), "precious");
}

TEST(DirectoryTree, MoveAndCopyChecks) {
  TempDir t;
  Write(t / "src/sub/f.txt", "f");
  std::filesystem::create_directory(t / "taken");
  // An existing destination is refused; the source is not moved inside it.
  EXPECT_EQ(ErrorOf<EInOutError>([&] { D.Move(t / "src", t / "taken"); }),
            "The specified directory already exists\r\n[" + (t / "taken") + "]");
  // The paths differ as text, so they have to be normalised before being compared: src/. comes
  // down to src.
  EXPECT_EQ(ErrorOf<EInOutError>([&] { D.Copy(t / "src", t / "src/."); }),
            "The source directory is the same as the destination directory\r\n[" + (t / "src") + "]");
  // A folder cannot be moved below itself, because its new parent would be part of what is moving.
  EXPECT_EQ(ErrorOf<EInOutError>([&] { D.Move(t / "src", t / "src/sub/deeper"); }),
            "Invalid argument\r\n[" + (t / "src") + "]");
  EXPECT_EQ(ErrorOf<EDirectoryNotFoundException>([&] { D.Move(t / "none", t / "x"); }),
            "The specified path was not found\r\n[" + (t / "none") + "]");

  // A trailing separator on the source changes nothing.
  D.Copy(t / "src/", t / "c1");
  EXPECT_EQ(Read(t / "c1/sub/f.txt"), "f");
  D.Move(t / "c1/", t / "m1");
  EXPECT_EQ(Read(t / "m1/sub/f.txt"), "f");
  EXPECT_FALSE(std::filesystem::exists(t / "c1"));
}

TEST(DirectoryTree, CopyIntoItsOwnSubfolderEnds) {
  TempDir t;
  Write(t / "src/a.txt", "a");
  Write(t / "src/sub/b.txt", "b");
  // The destination appears inside the tree being copied. Unless the walk leaves it out, it would
  // copy its own output one level deeper each time.
  D.Copy(t / "src", t / "src/sub/copy");
  EXPECT_EQ(Read(t / "src/sub/copy/a.txt"), "a");
  EXPECT_EQ(Read(t / "src/sub/copy/sub/b.txt"), "b");
  // sub was copied, but without the copy folder that lies in it, which is where the recursion
  // would have started.
  EXPECT_FALSE(std::filesystem::exists(t / "src/sub/copy/sub/copy"));
}

TEST(DirectoryTree, CopyCollectsFailures) {
  TempDir t;
  Write(t / "src/ok.txt", "ok");
  Write(t / "src/f1.txt", "1");
  Write(t / "src/f2.txt", "2");
  // Folders in the way of two files: those copies fail, even for root.
  std::filesystem::create_directories(t / "dst/f1.txt/x");
  // The inner x keeps each blocking folder non-empty, so it cannot simply be removed to make room
  // for the file.
  std::filesystem::create_directories(t / "dst/f2.txt/x");
  // With false as the last argument, failures are gathered while the copy goes on, and a single
  // exception at the end lists them.
  std::string msg = ErrorOf<EInOutError>([&] { TDirectoryHelper::Native().Copy(t / "src", t / "dst", false); });
  // rfind with position 0 tests only the start of the text, so 0 means that the message begins
  // with this heading.
  EXPECT_EQ(msg.rfind("Failed to copy files between directories\r\n[", 0), 0u) << msg;
  EXPECT_NE(msg.find(t / "src/f1.txt: "), std::string::npos);
  EXPECT_NE(msg.find(t / "src/f2.txt: "), std::string::npos);
  // Either file may fail first, so the search uses only their common beginning. The first line
  // follows "[", so a match directly after CR LF has to be the second one.
  EXPECT_NE(msg.find("\r\n" + (t / "src/f")), std::string::npos);  // lines joined by CR LF
  EXPECT_EQ(msg.back(), ']');
  EXPECT_EQ(Read(t / "dst/ok.txt"), "ok");        // everything else was copied
  EXPECT_NO_THROW(D.Copy(t / "src", t / "dst"));  // ignoring failures
}

TEST(DirectoryTree, WindowsRulesAcrossDrives) {
  WindowsDrives drives;
  const TDirectory W = TDirectory::Windows();
  Write(drives.c / "src/f.txt", "f");
  EXPECT_EQ(ErrorOf<EInOutError>([&] { W.Move("C:\\src", "D:\\dst"); }),
            "The source and destination paths must contain the same root drive\r\n[C:\\src]");
  // E: is not mapped, yet the error is about differing roots, so the roots are compared before the
  // destination drive is looked up.
  EXPECT_EQ(ErrorOf<EInOutError>([&] { W.Move("C:\\", "E:\\"); }),
            "The source and destination paths must contain the same root drive\r\n[C:\\]");
  EXPECT_EQ(ErrorOf<EDirectoryNotFoundException>([&] { W.CreateDirectory("Q:\\x\\y"); }),
            "The drive cannot be found\r\n[Q:\\x\\y]");
  // The missing levels x and y are created along with z.
  W.CreateDirectory("D:\\x\\y\\z");
  EXPECT_TRUE(std::filesystem::is_directory(drives.d / "x/y/z"));
  // Copying between drives is allowed, unlike the move refused above.
  W.Copy("C:\\src", "D:\\copy");
  EXPECT_EQ(Read(drives.d / "copy/f.txt"), "f");
  W.Move("C:\\src\\", "C:\\moved");
  EXPECT_EQ(Read(drives.c / "moved/f.txt"), "f");
  W.SetCurrentDirectory("C:\\moved");
  EXPECT_EQ(W.GetCurrentDirectory(), "C:\\moved");
  // The current folder is kept in the shared Windows rules, so a separate TFile object resolves
  // f.txt to C:\moved\f.txt.
  EXPECT_EQ(TFile::Windows().ReadAllText("f.txt"), "f");
}

TEST(DirectoryTree, CurrentFolderOfTheProcess) {
  TempDir t;
  std::string before = D.GetCurrentDirectory();
  D.SetCurrentDirectory(t.str());
  // The system reports the current folder with links resolved, while the temporary path may itself
  // run through a link, so the expected value is made canonical first.
  EXPECT_EQ(D.GetCurrentDirectory(), std::filesystem::canonical(t.str()).string());
  EXPECT_EQ(TPath::Native().GetFullPath("x"), std::filesystem::canonical(t.str()).string() + kSep + "x");
  // The current folder belongs to the whole process; without this, later tests would start in this
  // test's temporary folder.
  D.SetCurrentDirectory(before);
}

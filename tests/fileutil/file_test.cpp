// Single files on disk: open modes, sharing, copy, move, replace, delete,
// attributes and times, under the native rules and the Windows rules (whose
// drive C: is mapped to a temporary folder).
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "foundation/fileutil/ioutils.h"
#include "platform/filesystem.h"
#include "tests/fileutil/tempdir.h"

using namespace mirels::ioutils;
using namespace fstest;

namespace {
const TFile F = TFile::Native();
}

TEST(FileOps, OpenModes) {
  TempDir t;
  const std::string ex = t / "existing.bin", miss = t / "missing.bin";
  struct Case {
    TFileMode mode;
    bool exists;
    std::string error;       // "" when it opens
    std::int64_t size, pos;  // of the returned stream
  };
  const Case cases[] = {
      {fmCreateNew, true, "The specified file already exists\r\n[" + ex + "]", 0, 0},
      {fmCreateNew, false, "", 0, 0},
      {fmCreate, true, "", 0, 0},
      {fmOpen, true, "", 10, 0},
      {fmOpen, false, "The specified file was not found\r\n[" + miss + "]", 0, 0},
      {fmOpenOrCreate, true, "", 10, 0},
      {fmOpenOrCreate, false, "", 0, 0},
      {fmTruncate, true, "", 0, 0},
      {fmTruncate, false, "The specified file was not found\r\n[" + miss + "]", 0, 0},
      {fmAppend, true, "", 10, 10},
      {fmAppend, false, "", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.exists ? " existing" : " missing"));
    Write(ex, "0123456789");
    std::filesystem::remove(miss);
    const std::string& p = c.exists ? ex : miss;
    if (!c.error.empty()) {
      EXPECT_EQ(ErrorOf<EInOutError>([&] { F.Open(p, c.mode); }), c.error);
      continue;
    }
    auto s = F.Open(p, c.mode);
    EXPECT_EQ(s->Size(), c.size);
    EXPECT_EQ(s->Position(), c.pos);
    EXPECT_TRUE(F.Exists(p));
  }
}

TEST(FileOps, AppendAppliesRequestedAccessOnlyToExistingFile) {
  TempDir t;
  const std::string p = t / "a.txt";
  F.Open(p, fmAppend, faRead)->WriteBytes("new");  // created: read and write whatever was asked
  EXPECT_EQ(Read(p), "new");
  auto s = F.Open(p, fmAppend, faRead);
  EXPECT_THROW(s->WriteBytes("x"), EInOutError);  // existing: read access only
}

TEST(FileOps, SecondOpenWithoutSharingFails) {
  TempDir t;
  const std::string p = t / "locked.txt";
  Write(p, "x");
  auto first = F.Open(p, fmOpen);
  std::string msg = ErrorOf<EInOutError>([&] { F.Open(p, fmOpen); });
  EXPECT_EQ(msg.rfind("Cannot open file \"" + p + "\". ", 0), 0u) << msg;
  EXPECT_NE(msg.find("\r\n[" + p + "]"), std::string::npos);
  first.reset();
  EXPECT_NO_THROW(F.Open(p, fmOpen));
  auto r1 = F.OpenRead(p);
  EXPECT_NO_THROW(F.OpenRead(p));  // readers share with readers
  EXPECT_THROW(F.Create(p), EInOutError);
}

TEST(FileOps, CopyMoveReplace) {
  TempDir t;
  const std::string a = t / "a.txt", b = t / "b.txt", c = t / "c.txt", bak = t / "b.bak";
  Write(a, "A");
  Write(b, "B");
  EXPECT_EQ(ErrorOf<EInOutError>([&] { F.Copy(a, b); }), "The specified file already exists\r\n[" + b + "]");
  EXPECT_EQ(Read(b), "B");
  F.Copy(a, b, true);
  EXPECT_EQ(Read(b), "A");

  Write(b, "B");
  const std::string rel = t / "sub/../b.txt";
  std::filesystem::create_directory(t / "sub");
  EXPECT_EQ(ErrorOf<EInOutError>([&] { F.Move(a, rel); }), "The specified file already exists\r\n[" + b + "]");
  F.Move(a, c);
  EXPECT_FALSE(F.Exists(a));
  EXPECT_EQ(Read(c), "A");

  EXPECT_EQ(ErrorOf<EInOutError>([&] { F.Replace(c, t / "./c.txt", ""); }),
            "The source file is the same as the destination file\r\n[" + c + "]");
  F.Replace(c, b, bak);
  EXPECT_EQ(Read(b), "A");
  EXPECT_EQ(Read(bak), "B");
  EXPECT_FALSE(F.Exists(c));
  Write(c, "C");
  F.Replace(c, b, "");
  EXPECT_EQ(Read(b), "C");
  EXPECT_EQ(Read(bak), "B");  // untouched: no backup asked for
}

TEST(FileOps, MissingPathsAndTheirMessages) {
  TempDir t;
  const std::string miss = t / "nope.txt", inMissing = t / "nofolder/x.txt";
  EXPECT_EQ(ErrorOf<EFileNotFoundException>([&] { F.OpenRead(miss); }),
            "The specified file was not found\r\n[" + miss + "]");
  EXPECT_EQ(ErrorOf<EDirectoryNotFoundException>([&] { F.Create(inMissing); }),
            "The specified path was not found\r\n[" + inMissing + "]");
  EXPECT_EQ(ErrorOf<EInOutError>([&] { F.Delete(miss); }), "No such file or directory\r\n[" + miss + "]");
  EXPECT_EQ(ErrorOf<EPathNotFoundException>([&] { TPath::Native().GetAttributes(miss); }),
            "The specified path was not found\r\n[" + miss + "]");
  EXPECT_EQ(F.GetSize(miss), -1);
  EXPECT_FALSE(F.Exists(t.str()));  // a folder is no file
  EXPECT_EQ(ErrorOf<EInOutArgumentException>([&] { F.Create(t / "a?.txt"); }),
            "Invalid characters in path\r\n[" + (t / "a?.txt") + "]");
}

TEST(FileOps, WindowsRulesOnAMappedDrive) {
  TempDir t;
  auto& rules = FileSystemRules::Windows();
  rules.MapDrive('C', t.str());
  const TFile W = TFile::Windows();
  W.Create("C:\\made.txt")->WriteBytes("hi");
  EXPECT_EQ(Read(t / "made.txt"), "hi");
  EXPECT_EQ(W.GetSize("c:/made.txt"), 2);
  EXPECT_EQ(ErrorOf<EFileNotFoundException>([&] { W.OpenRead("C:\\missing.txt"); }),
            "The specified file was not found\r\n[C:\\missing.txt]");
  EXPECT_EQ(ErrorOf<EDirectoryNotFoundException>([&] { W.OpenRead("Q:\\x.txt"); }),
            "The specified path was not found\r\n[Q:\\x.txt]");
  EXPECT_EQ(ErrorOf<ENotSupportedException>([&] { W.OpenRead("C:\\a:b"); }), "The path format is not supported");
  // Roots are compared with letter case: C:\ and c:\ take the copy-and-delete
  // road (a new file), C:\ and C:\ a rename (the same file).
  auto inode = [](const std::string& p) {
    mirels::platform::EntryStatus st;
    return mirels::platform::CurrentFileSystem().status(p, true, st) ? 0 : st.node;
  };
  const auto before = inode(t / "made.txt");
  W.Move("C:\\made.txt", "C:\\renamed.txt");
  EXPECT_EQ(inode(t / "renamed.txt"), before);
  W.Move("C:\\renamed.txt", "c:\\moved.txt");
  EXPECT_EQ(Read(t / "moved.txt"), "hi");
  EXPECT_NE(inode(t / "moved.txt"), before);
  EXPECT_FALSE(W.Exists("C:\\renamed.txt"));
  rules.UnmapDrives();
}

TEST(FileOps, Attributes) {
  TempDir t;
  const std::string p = t / "f.txt";
  Write(p, "x");
  F.SetAttributes(p, {faReadOnly});
  EXPECT_TRUE(F.GetAttributes(p).has(faReadOnly));
  F.SetAttributes(p, {faNormal});
  EXPECT_FALSE(F.GetAttributes(p).has(faReadOnly));
  EXPECT_TRUE(TDirectory::Native().GetAttributes(t.str()).has(faDirectory));
}

TEST(FileOps, Links) {
  TempDir t;
  const std::string p = t / "f.txt", link = t / "l.txt";
  Write(p, "x");
  MAKE_LINK_OR_SKIP(p, t / "probe.txt");  // does this system make links at all?
  EXPECT_TRUE(F.CreateSymLink(link, "f.txt"));
  EXPECT_FALSE(F.CreateSymLink("", "f.txt"));
  std::string target;
  EXPECT_TRUE(F.GetSymLinkTarget(link, target));
  EXPECT_EQ(target, "f.txt");
  EXPECT_FALSE(F.GetSymLinkTarget(p, target));
  EXPECT_TRUE(F.GetAttributes(link, false).empty());  // the link's own bit is not read back
}

TEST(FileOps, TimesInAZoneOneHourAhead) {
  TempDir t;
  const std::string p = t / "f.txt";
  Write(p, "x");
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  mirels::testing::SetEnv("TZ", "XYZ-1");  // one hour ahead of UTC, no daylight saving
  ::tzset();
  const double noon = 45000.5;  // a local 12:00
  F.SetLastWriteTime(p, noon);
  EXPECT_NEAR(F.GetLastWriteTime(p), noon, 1e-6);
  EXPECT_NEAR(F.GetLastWriteTimeUtc(p), 45000.0 + 11.0 / 24, 1e-6);
  F.SetLastAccessTimeUtc(p, 45001.25);
  EXPECT_NEAR(F.GetLastAccessTimeUtc(p), 45001.25, 1e-6);
  EXPECT_EQ(TDirectory::ConvertDateTimeToFileTime(noon, true),
            (static_cast<std::int64_t>((45000 - 25569) * 86400 + 11 * 3600) + 11644473600LL) * 10000000LL);
  // A folder takes times too.
  TDirectory::Native().SetLastWriteTime(t.str(), noon);
  EXPECT_NEAR(TDirectory::Native().GetLastWriteTime(t.str()), noon, 1e-6);
  if (old)
    mirels::testing::SetEnv("TZ", saved.c_str());
  else
    mirels::testing::UnsetEnv("TZ");
  ::tzset();
}

// Operations whose failure the caller must learn about.
TEST(FileOps, UncheckedResultsAreReported) {
  TempDir t;
  const std::string p = t / "f.txt";
  Write(p, "x");
  // A system that keeps creation times (Windows on NTFS) takes it; one that
  // does not (Linux; Wine on a Linux disk) says so instead of dropping it.
  const std::string created = ErrorOf<EInOutError>([&] { F.SetCreationTime(p, 45000.0); });
  if (created == "<no error>")
    EXPECT_NEAR(F.GetCreationTime(p), 45000.0, 1e-6);
  else
    EXPECT_EQ(created, "Operation not supported\r\n[" + p + "]");
  EXPECT_EQ(ErrorOf<EArgumentOutOfRangeException>([&] { F.SetLastWriteTime(p, 1e9); }),
            "Invalid argument to date encode");
  EXPECT_EQ(ErrorOf<EInOutError>([&] { F.Encrypt(p); }), "Operation not supported\r\n[" + p + "]");
  // A folder that cannot be made because a file stands in its way.
  EXPECT_EQ(ErrorOf<EInOutError>([&] { TDirectory::Native().CreateDirectory(p + Native("/sub")); }),
            "Not a directory\r\n[" + p + Native("/sub]"));
}

TEST(FileOps, ReadOnlyFolder) {
  MIRELS_POSIX_ONLY("a folder's write permission is POSIX; a Windows folder's read-only mark guards none of its files");
  TempDir t;
  const std::string dir = t / "ro", f = t / "ro/f.txt";
  Write(f, "x");
  ChangeMode(dir, 0555);
  EXPECT_TRUE(TDirectory::Native().GetAttributes(dir).has(faReadOnly));
  if (!IsRoot()) {  // root is not bound by folder permissions
    EXPECT_EQ(ErrorOf<EInOutError>([&] { F.Delete(f); }), "Permission denied\r\n[" + f + "]");
    EXPECT_EQ(ErrorOf<EInOutError>([&] { F.Create(t / "ro/new.txt"); }).rfind("Cannot create file \"", 0), 0u);
    EXPECT_EQ(ErrorOf<EInOutError>([&] { F.Move(f, t / "out.txt"); }), "Permission denied\r\n[" + f + "]");
    EXPECT_TRUE(F.Exists(f));
  }
  // Removing the tree clears the read-only mark on the way down.
  TDirectory::Native().Delete(dir, true);
  EXPECT_FALSE(std::filesystem::exists(dir));
}

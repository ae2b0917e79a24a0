// Path texts under the Windows rules (every example of the layer's rules) and
// the native rules on the same operations.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "foundation/fileutil/ioutils.h"
#include "tempdir.h"

using namespace mirels::ioutils;
using fstest::ErrorOf;

namespace {

// The Windows rules keep their current folder, version and drive mappings in
// FileSystemRules::Windows(), which the tests below change and W then follows. A test that changes
// one of these sets it back to a plain value at its end, since later tests in the process share
// it.
const TPath W = TPath::Windows();
const TPath N = TPath::Native();

}  // namespace

TEST(PathWindows, ClassData) {
  // 36 is 32 entries plus the four characters checked below, and 41 is 32 plus nine. Both tails
  // stand in ascending character code, the order an ordered lookup such as IsCharInOrderedArray
  // relies on.
  EXPECT_EQ(W.GetInvalidPathChars().size(), 36u);
  EXPECT_EQ(W.GetInvalidFileNameChars().size(), 41u);
  EXPECT_EQ(W.GetInvalidPathChars().substr(32), "\"<>|");
  EXPECT_EQ(W.GetInvalidFileNameChars().substr(32), "\"*/:<>?\\|");
  EXPECT_TRUE(W.IsValidPathChar('*'));  // wildcards are not in the sets
  EXPECT_FALSE(W.IsValidFileNameChar('*'));
  EXPECT_FALSE(TPath::IsCharInOrderedArray('a', ""));
  EXPECT_EQ(W.DirectorySeparatorChar(), '\\');
  EXPECT_EQ(W.PathSeparator(), ';');
}

TEST(PathWindows, Extensions) {
  struct Case {
    const char* in;
    const char* ext;
    const char* noExt;
    bool has;
  };
  // A leading dot counts as the start of an extension, so ".profile" is all extension and its bare
  // name is empty. In "dir.old\file" the backslash ends the scan from the right before it reaches
  // the folder's dot.
  const Case cases[] = {
      {"archive.tar.gz", ".gz", "archive.tar", true},
      {"file.", ".", "file", true},
      {".profile", ".profile", "", true},
      {"dir.old\\file", "", "file", false},
      {"C:\\x\\a.txt", ".txt", "a", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(W.GetExtension(c.in), c.ext);
    EXPECT_EQ(W.GetFileNameWithoutExtension(c.in), c.noExt);
    EXPECT_EQ(W.HasExtension(c.in), c.has);
  }
  // Positions count from 1: the dot has index 3 in the C++ string and the result is 4.
  EXPECT_EQ(W.GetExtensionSeparatorPos("a:b.c"), 4);  // ":" does not stop the scan
  EXPECT_EQ(W.GetExtension(""), "");
  EXPECT_EQ(ErrorOf([] { W.GetExtension("a<b.txt"); }), "Invalid characters in file name\r\n[a<b.txt]");
}

TEST(PathWindows, ChangeExtension) {
  // An empty extension still leaves the dot, so this does not strip the extension. A missing dot
  // is added ("md") and a given one is not doubled (".md").
  EXPECT_EQ(W.ChangeExtension("a.txt", ""), "a.");
  EXPECT_EQ(W.ChangeExtension("a", "md"), "a.md");
  EXPECT_EQ(W.ChangeExtension("a.txt", ".md"), "a.md");
  // An empty path stays empty instead of becoming a bare ".md".
  EXPECT_EQ(W.ChangeExtension("", ".md"), "");
  EXPECT_EQ(W.ChangeExtension("d.x\\a", "b"), "d.x\\a.b");
}

TEST(PathWindows, Combine) {
  struct Case {
    const char* a;
    const char* b;
    const char* out;
  };
  // A rooted second path replaces the first. "C:" gets no separator because "C:\x" would name the
  // root, not the drive's current folder. The join is text alone: ".." and "." stay in place, and
  // "a/" keeps its slash.
  const Case cases[] = {
      {"C:\\dir", "D:\\x", "D:\\x"},
      {"C:", "x", "C:x"},
      {"a/", "b", "a/b"},
      {"", "b", "b"},
      {"a", "", "a"},
      {"a", "b*", "a\\b*"},
      {"a", "\\\\?\\C:\\x", "\\\\?\\C:\\x"},
      {"a\\..", ".\\b", "a\\..\\.\\b"},
  };
  for (const auto& c : cases) EXPECT_EQ(W.Combine(c.a, c.b), c.out) << c.a << " + " << c.b;
  EXPECT_EQ(ErrorOf([] { W.Combine("a|", "b"); }), "Invalid characters in path\r\n[a|]");
  // The third argument switches off the check for invalid characters, so the same "a|" that raised
  // an error above is now joined.
  EXPECT_EQ(W.Combine("a|", "b", false), "a|\\b");
}

TEST(PathWindows, DirectoryName) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A bare root has no folder, hence the empty results for "C:\", "C:" and "\\server\share".
  // "C:\file" keeps its backslash, as "C:" alone means the drive's current folder, while
  // "\\?\C:\dir" gives the drive without one. Blanks around the path are trimmed first.
  const Case cases[] = {
      {"C:\\", ""},
      {"C:\\file", "C:\\"},
      {"C:\\dir\\file", "C:\\dir"},
      {"\\file", "\\"},
      {"\\\\server\\share", ""},
      {"\\\\server\\share\\file", "\\\\server\\share"},
      {"C:file", "C:"},
      {"C:", ""},
      {"dir\\file", "dir"},
      {"file", ""},
      {"\\\\?\\C:\\dir", "\\\\?\\C:"},
      {"\\\\?\\UNC\\server\\share\\file", "\\\\?\\UNC\\server\\share"},
      {"  C:\\dir\\file  ", "C:\\dir"},
  };
  for (const auto& c : cases) EXPECT_EQ(W.GetDirectoryName(c.in), c.out) << c.in;
  EXPECT_EQ(ErrorOf([] { W.GetDirectoryName("  "); }), "File name is empty");
  // ErrorOf catches the named kind and those derived from it; any other exception escapes and
  // fails the test, so the type is checked along with the message.
  EXPECT_EQ(ErrorOf<EInOutArgumentException>([] { W.GetDirectoryName("a>b"); }),
            "Invalid characters in file name\r\n[a>b]");
}

TEST(PathWindows, PathRoot) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A slash after the drive comes back as a backslash. A UNC root reaches through the share, or
  // ends at the server when no share follows. After the extended prefix a drive's root has no
  // trailing backslash.
  const Case cases[] = {
      {"C:/dir", "C:\\"},
      {"C:\\dir", "C:\\"},
      {"C:dir", "C:"},
      {"\\\\?\\C:\\dir", "\\\\?\\C:"},
      {"\\\\server\\share\\dir", "\\\\server\\share"},
      {"\\\\?\\UNC\\server\\share\\dir", "\\\\?\\UNC\\server\\share"},
      {"dir\\x", ""},
      {"\\dir", "\\"},
      {"\\\\server", "\\\\server"},
  };
  for (const auto& c : cases) EXPECT_EQ(W.GetPathRoot(c.in), c.out) << c.in;
  EXPECT_EQ(ErrorOf<EInOutArgumentException>([] { W.GetPathRoot(""); }), "Path is empty");
}

TEST(PathWindows, RootedAndPrefixes) {
  // A colon in second place is enough for a rooted path, but a drive must be a letter, so "1:"
  // passes the first test and fails the second.
  EXPECT_TRUE(W.IsPathRooted("1:"));
  EXPECT_FALSE(W.IsDriveRooted("1:"));
  EXPECT_TRUE(W.IsDriveRooted("c:"));
  // The "*" is refused here although IsValidPathChar accepts it: wildcards are checked apart from
  // the invalid set.
  EXPECT_EQ(ErrorOf<EInOutArgumentException>([] { W.IsPathRooted("a*"); }), "Invalid characters in path\r\n[a*]");
  EXPECT_TRUE(W.IsPathRooted("/x"));
  EXPECT_TRUE(W.IsPathRooted("\\\\?\\UNC\\s"));
  EXPECT_FALSE(W.IsPathRooted("x\\y"));
  EXPECT_FALSE(W.IsPathRooted(""));

  EXPECT_EQ(W.GetExtendedPrefix("\\\\?\\UNC\\s\\x"), pptExtendedUNC);
  EXPECT_EQ(W.GetExtendedPrefix("\\\\?\\C:\\x"), pptExtended);
  EXPECT_EQ(W.GetExtendedPrefix("\\\\?\\unc\\s"), pptExtended);  // case-sensitive
  // The result is the 1-based position of the first character after the prefix: "\\?\UNC\" has 8
  // characters, giving 9, "\\?\" has 4, giving 5, and no prefix gives 1.
  EXPECT_EQ(W.GetPosAfterExtendedPrefix("\\\\?\\UNC\\s"), 9);
  EXPECT_EQ(W.GetPosAfterExtendedPrefix("\\\\?\\C:"), 5);
  EXPECT_EQ(W.GetPosAfterExtendedPrefix("C:"), 1);

  EXPECT_TRUE(W.IsUNCRooted("\\\\server"));
  EXPECT_FALSE(W.IsUNCRooted("\\\\?\\C:\\x"));
  EXPECT_FALSE(W.IsUNCRooted("\\\\|x"));
  EXPECT_TRUE(W.IsUNCPath("\\\\s\\share"));

  // "Relative" is not the opposite of "rooted" here: "/x" is rooted above yet relative below,
  // because this check takes only the backslash as a root. "C:x" is not relative even though it
  // depends on the drive's current folder.
  EXPECT_FALSE(W.IsRelativePath("\\x"));
  EXPECT_FALSE(W.IsRelativePath("C:x"));
  EXPECT_TRUE(W.IsRelativePath("/x"));
  EXPECT_TRUE(W.IsRelativePath(""));
}

TEST(PathWindows, ColonAndPathChecks) {
  // A colon is accepted after the drive letter, also behind the extended prefix, and a second one
  // makes the path invalid. Blank text passes; the "Path is empty" error comes from
  // InternalCheckPathParam.
  EXPECT_FALSE(W.HasPathValidColon("C:\\a:b"));
  EXPECT_TRUE(W.HasPathValidColon("\\\\?\\C:\\a"));
  EXPECT_TRUE(W.HasPathValidColon("   "));
  EXPECT_EQ(ErrorOf<ENotSupportedException>([] { W.InternalCheckPathParam("C:\\a:b", false); }),
            "The path format is not supported");
  EXPECT_EQ(ErrorOf<ENotSupportedException>([] { TFile::Windows().InternalCheckFilePathParam("C:\\a:b", false); }),
            "The path format is not supported");
  EXPECT_EQ(ErrorOf<ENotSupportedException>([] { TDirectory::Windows().InternalCheckDirPathParam("C:\\a:b", false); }),
            "The path format is not supported");
  EXPECT_EQ(ErrorOf<EInOutArgumentException>([] { W.InternalCheckPathParam(" ", false); }), "Path is empty");
  EXPECT_EQ(ErrorOf<EInOutArgumentException>([] { W.InternalCheckPathParam("C:\\a?", false); }),
            "Invalid characters in path\r\n[C:\\a?]");
  EXPECT_TRUE(W.HasValidPathChars("\\\\?\\C:\\a", false));  // the prefix's "?" is skipped
  // With true, wildcards are allowed although "*" is in the file name set; a separator is still
  // refused, as the next check shows.
  EXPECT_TRUE(W.HasValidFileNameChars("a*.txt", true));
  EXPECT_FALSE(W.HasValidFileNameChars("sub\\*.txt", true));
}

TEST(PathWindows, LengthLimitByWindowsBuild) {
  auto& rules = FileSystemRules::Windows();
  // 3 characters of root plus 257 make 260. Dropping the first character gives 259, no longer a
  // real path, but this check looks at the length alone.
  const std::string p260 = "C:\\" + std::string(257, 'a');
  const std::string p259 = p260.substr(1);
  const std::string prefixed = "\\\\?\\" + p260;
  // Below build 14393 the limit is exclusive: 260 characters fail and 259 pass. The extended
  // prefix lifts it, so 264 characters pass as well.
  rules.SetWindowsVersion(10, 0, 14392);
  EXPECT_EQ(ErrorOf<EPathTooLongException>([&] { W.CheckPathLength(p260, 260); }),
            "The specified path is too long\r\n[" + p260 + "]");
  EXPECT_NO_THROW(W.CheckPathLength(p259, 260));
  EXPECT_NO_THROW(W.CheckPathLength(prefixed, 260));
  // Folders have the lower limit of 248, and exactly 248 characters already fail. This must run
  // before the build is raised, as the limit is then lifted for long paths.
  EXPECT_THROW(TDirectory::Windows().InternalCheckDirPathParam(p260.substr(0, 248), false), EPathTooLongException);
  rules.SetWindowsVersion(10, 0, 14393);
  EXPECT_NO_THROW(W.CheckPathLength(p260, 260));
  rules.SetWindowsVersion(6, 1, 7601);
  EXPECT_THROW(W.CheckPathLength(p260, 260), EPathTooLongException);
  // Leaves the shared rules on a build past 14393, so later tests are not bound by the limit set
  // for 7601.
  rules.SetWindowsVersion(10, 0, 19045);
}

TEST(PathWindows, FileNames) {
  EXPECT_EQ(W.GetFileName("C:\\a\\b.txt"), "b.txt");
  EXPECT_EQ(W.GetFileName("C:b.txt"), "b.txt");
  EXPECT_EQ(W.GetFileName("a/b"), "b");
  EXPECT_EQ(W.GetFileName(""), "");
  // The message says "path" here, while GetExtension reports the same kind of fault as "file
  // name".
  EXPECT_EQ(ErrorOf([] { W.GetFileName("a\"b"); }), "Invalid characters in path\r\n[a\"b]");
}

TEST(PathWindows, FullPathAsText) {
  auto& rules = FileSystemRules::Windows();
  int err = 0;
  // The relative cases below are resolved against this text, so their results depend on it and not
  // on the folder the test runs in.
  rules.SetCurrentDirectoryText("C:\\work\\dir", &err);
  struct Case {
    const char* in;
    const char* out;
  };
  // "C:rel" uses the current folder because it lies on drive C; "E:rel" has none on its drive and
  // starts at the root. In "..\y\.\z" the ".." removes "dir" and the "." vanishes. Doubled
  // separators shrink to one, a closing one stays, and a path with the extended prefix is returned
  // untouched, ".." included.
  const Case cases[] = {
      {"x", "C:\\work\\dir\\x"},
      {"..\\y\\.\\z", "C:\\work\\y\\z"},
      {"\\root", "C:\\root"},
      {"D:\\a\\..\\b", "D:\\b"},
      {"C:rel", "C:\\work\\dir\\rel"},
      {"E:rel", "E:\\rel"},
      {"C:", "C:\\work\\dir"},
      {"e:", "e:\\"},
      {"C:/a//b/", "C:\\a\\b\\"},
      {"\\\\srv\\sh\\a\\..\\b", "\\\\srv\\sh\\b"},
      {"\\\\?\\C:\\a\\..", "\\\\?\\C:\\a\\.."},
  };
  for (const auto& c : cases) EXPECT_EQ(W.GetFullPath(c.in), c.out) << c.in;
  // The empty path is reported as invalid characters with nothing in the brackets, while
  // DoGetFullPath calls a blank one empty.
  EXPECT_EQ(ErrorOf<EInOutArgumentException>([] { W.GetFullPath(""); }), "Invalid characters in path\r\n[]");
  EXPECT_EQ(ErrorOf<EInOutArgumentException>([] { W.DoGetFullPath(" "); }), "Path is empty");
  try {
    // The length 3 is given because a string built from the literal alone would end at the zero
    // byte. Path must bring back all three bytes.
    W.DoGetFullPath(std::string("a\0b", 3));
    ADD_FAILURE();
  } catch (const EInOutArgumentException& e) {
    EXPECT_EQ(e.Path, std::string("a\0b", 3));
  }
  rules.SetCurrentDirectoryText("C:\\", &err);
}

TEST(PathWindows, MatchesPattern) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  };
  // "*.*" also matches a name without a dot, and "?" needs exactly one character, so "ac" fails
  // "a?c". Case is ignored for ASCII letters, as "*.TXT" shows, but not for "Ä" and "ä", which is
  // what makes that row fail.
  const Case cases[] = {
      {"readme", "*.*", true},
      {"a.txt", "*.TXT", true},
      {"a.txtx", "*.txt", false},
      {"abc", "a?c", true},
      {"ac", "a?c", false},
      {"b1.log", "[a-c]?.log", true},
      {"d1.log", "[a-c]?.log", false},
      {"x", "[xyz]", true},
      {"Äb", "äB", false},
      {"", "*", true},
  };
  for (const auto& c : cases) EXPECT_EQ(W.MatchesPattern(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
  // A set left open is an error in the mask, not a failed match. Below, wildcards are refused in
  // the name, though the mask may hold them.
  EXPECT_THROW(W.MatchesPattern("a", "[a-"), EMaskException);
  EXPECT_EQ(ErrorOf<EInOutArgumentException>([] { W.MatchesPattern("a*", "*"); }),
            "Invalid characters in path\r\n[a*]");
}

TEST(PathWindows, GeneratedNames) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    // The names have eight characters, a dot and three more: 8 + 1 + 3 = 12.
    std::string r = TPath::GetRandomFileName();
    ASSERT_EQ(r.size(), 12u);
    EXPECT_EQ(r[8], '.');
    for (std::size_t k = 0; k < r.size(); ++k)
      if (k != 8) {
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(r[k])));
      }
    seen.insert(r);
  }
  // The names are random, so a few repeats among the 50 are tolerated instead of demanding 50
  // different ones.
  EXPECT_GT(seen.size(), 45u);
  std::string g = TPath::GetGUIDFileName(false);
  ASSERT_EQ(g.size(), 32u);
  // The digits must be upper case. With true, four hyphens join the 32 digits, which gives the 36
  // below.
  EXPECT_EQ(g.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  std::string gs = TPath::GetGUIDFileName(true);
  EXPECT_EQ(gs.size(), 36u);
  EXPECT_EQ(std::count(gs.begin(), gs.end(), '-'), 4);
}

TEST(PathWindows, AttributeConversions) {
  // faDevice and faSymLink share the value 0x40, and the way back picks faSymLink, so a round trip
  // does not keep faDevice.
  EXPECT_EQ(TFile::FileAttributesToInteger({faDevice}), 0x40);
  EXPECT_EQ(TFile::IntegerToFileAttributes(0x40), (TFileAttributes{faSymLink}));
  // 0x400 is written for faReparsePoint but yields no attribute when read back. Bits without an
  // attribute, such as 0x80000 below, are dropped without an error.
  EXPECT_TRUE(TFile::IntegerToFileAttributes(0x400).empty());
  EXPECT_EQ(TFile::FileAttributesToInteger({faReadOnly, faDirectory, faReparsePoint, faSymLink}),
            0x1 | 0x10 | 0x400 | 0x40);
  EXPECT_EQ(TFile::IntegerToFileAttributes(0x1 | 0x20 | 0x4000 | 0x80000),
            (TFileAttributes{faReadOnly, faArchive, faEncrypted}));
}

TEST(PathWindows, DrivesAreTheMappedOnes) {
  auto& rules = FileSystemRules::Windows();
  // Mappings live in the shared rules, so the test clears them first to be sure that Q is unknown.
  rules.UnmapDrives();
  EXPECT_FALSE(W.DriveExists("Q:\\x"));
  rules.MapDrive('q', "/tmp");
  EXPECT_TRUE(W.DriveExists("q:\\x"));
  // A share has no drive letter, so it is no existing drive even while Q is mapped.
  EXPECT_FALSE(W.DriveExists("\\\\srv\\share"));
  rules.UnmapDrives();
  EXPECT_EQ(W.GetTempPath(), "");  // no system behind the Windows rules
}

// The native rules on the same operations: on Linux the POSIX rules ('/' the
// one separator and root; '\\' and ':' are ordinary characters), on Windows
// the Windows rules over the system itself.
TEST(PathNative, SameOperations) {
  // The expected values are picked by this constant at run time, so both branches of the if below
  // must compile on either system.
  constexpr bool win = mirels::testing::kWindows;
  EXPECT_EQ(N.GetExtension("archive.tar.gz"), ".gz");
  EXPECT_EQ(N.GetExtension("dir.old/file"), "");
  // On Linux the backslash is an ordinary character and does not stop the scan, so everything from
  // the folder's dot on is the extension.
  EXPECT_EQ(N.GetExtension("dir.old\\file"), win ? "" : ".old\\file");
  EXPECT_EQ(N.GetFileNameWithoutExtension(".profile"), "");
  EXPECT_EQ(N.ChangeExtension("a.txt", ""), "a.");
  EXPECT_EQ(N.Combine("/dir", "/x"), "/x");
  EXPECT_EQ(N.Combine("a/", "b"), "a/b");
  EXPECT_EQ(N.Combine("a", "b"), win ? "a\\b" : "a/b");
  EXPECT_EQ(N.Combine("a:", "b"), win ? "a:b" : "a:/b");  // ":" ends a drive only on Windows
  EXPECT_EQ(N.GetDirectoryName("/"), "");
  EXPECT_EQ(N.GetDirectoryName("/file"), "/");
  EXPECT_EQ(N.GetDirectoryName("/dir/file"), "/dir");
  EXPECT_EQ(N.GetDirectoryName("dir/file"), "dir");
  EXPECT_EQ(N.GetDirectoryName("C:\\file"), win ? "C:\\" : "");
  EXPECT_EQ(N.GetPathRoot("/dir"), "/");
  EXPECT_EQ(N.GetPathRoot("dir/x"), "");
  EXPECT_EQ(N.IsDriveRooted("C:"), win);
  EXPECT_EQ(N.IsPathRooted("C:x"), win);
  EXPECT_TRUE(N.IsPathRooted("/x"));
  EXPECT_EQ(N.IsRelativePath("C:\\x"), !win);
  EXPECT_EQ(N.HasPathValidColon("/a:b"), !win);
  EXPECT_EQ(N.GetExtendedPrefix("\\\\?\\C:"), win ? pptExtended : pptNoPrefix);
  EXPECT_EQ(N.GetFileName("/a/b:c"), win ? "c" : "b:c");
  EXPECT_TRUE(N.MatchesPattern("readme", "*.*"));
  EXPECT_TRUE(N.MatchesPattern("A.TXT", "*.txt"));
  EXPECT_EQ(ErrorOf<EInOutArgumentException>([] { N.InternalCheckPathParam("/a*", false); }),
            "Invalid characters in path\r\n[/a*]");
  EXPECT_EQ(ErrorOf<EInOutArgumentException>([] { N.GetFullPath(""); }), "Invalid characters in path\r\n[]");
  if (win) {
    // A path from the root is on the current folder's drive.
    const std::string drive = std::filesystem::current_path().root_name().string();
    // "." goes, ".." cancels "b", the doubled slash becomes one and the closing separator stays. A
    // ".." above the root, next, stays at the root.
    EXPECT_EQ(N.GetFullPath("/a/./b/../c//d/"), drive + "\\a\\c\\d\\");
    EXPECT_EQ(N.GetFullPath("/.."), drive + "\\");
    // The extended prefix lifts the length limit on every version.
    EXPECT_NO_THROW(N.CheckPathLength("\\\\?\\C:\\" + std::string(4096, 'a'), 4096));
    EXPECT_EQ(N.GetTempPath().back(), '\\');
  } else {
    EXPECT_EQ(N.GetFullPath("/a/./b/../c//d/"), "/a/c/d/");
    EXPECT_EQ(N.GetFullPath("/.."), "/");
    // The root and 4096 letters make 4097 characters, over the limit of 4096. The POSIX rules have
    // no prefix to lift it.
    EXPECT_THROW(N.CheckPathLength("/" + std::string(4096, 'a'), 4096), EPathTooLongException);
    // The temporary folder ends in a separator, so a name can be appended directly.
    EXPECT_EQ(N.GetTempPath().back(), '/');
  }
}

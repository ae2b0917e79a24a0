// File lists by mask, the path helpers, the file search and file records.
#include <gtest/gtest.h>

#include "foundation/fileutil/pathutils.h"
#include "tests/fileutil/tempdir.h"

using namespace mirels;
using namespace fstest;
using ioutils::FileSystemRules;

namespace {
// A reference to the shared rules, so drives mapped later through FileSystemRules::Windows() are
// seen here too. Helpers called without this argument use the native rules.
const FileSystemRules& Win = FileSystemRules::Windows();

std::vector<std::string> Lines(const TStringList& l) { return l.ToVector(); }

// Cuts the root and the one separator after it, so each entry must lie below root, which must not
// end in a separator. Sorting makes the result independent of the search order; it goes by bytes,
// so upper case comes before lower case.
std::vector<std::string> SortedNames(const TStringList& l, const std::string& root) {
  std::vector<std::string> out;
  for (const auto& s : l) out.push_back(s.substr(root.size() + 1));
  std::sort(out.begin(), out.end());
  return out;
}
}  // namespace

// Positions count characters from 1, not the bytes of the UTF-8 text.
TEST(PathHelpers, PosLastCountsCharacters) {
  struct Case {
    const char* text;
    const char* sub;
    int pos;
  };
  // In the third row a, €, -, 😀 and - give position 5, where counting bytes would give 1 + 3 + 1 +
  // 4 + 1 = 10.
  const Case cases[] = {
      {"\xC3\xA9-x", "-", 2},                                                   // é-x
      {"\xC3\xA9\xC3\xA9", "\xC3\xA9", 2},                                      // éé, é
      {"a\xE2\x82\xAC-\xF0\x9F\x98\x80-z", "-", 5},                             // a€-😀-z: one character each
      {"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", "\xE2\x82\xAC\xE2\x82\xAC", 2},  // overlapping
      {"\xC3\xA9", "\xA9", 0},  // a piece of a character is no character
      {"\xC3\xA9\\x\\y", "\\", 4},
  };
  for (const Case& c : cases) EXPECT_EQ(PosLast(c.text, c.sub), c.pos) << c.text << " / " << c.sub;
}

TEST(PathHelpers, WindowsExamples) {
  EXPECT_EQ(PosLast("a-b-c", "-"), 4);
  // Matches may overlap: "aa" starts at 1 and again at 2, and the last start counts. 0 means not
  // found, also for an empty piece.
  EXPECT_EQ(PosLast("aaa", "aa"), 2);
  EXPECT_EQ(PosLast("abc", "x"), 0);
  EXPECT_EQ(PosLast("abc", ""), 0);
  struct Case {
    const char* in;
    const char* out;
  };
  // The folder is dropped, and the extension's text is cut where it first occurs, not at the end:
  // ".txt" leaves "my.txtfile.txt" after "my", giving "myfile.txt". A name without an extension
  // stays as it is.
  const Case rext[] = {{"C:\\x\\Win32.txt", "Win32"},
                       {"a.TXT", "a"},
                       {"my.txtfile.txt", "myfile.txt"},
                       {"noext", "noext"},
                       {"C:name.ini", "name"}};
  for (const auto& c : rext) EXPECT_EQ(rEXT(c.in, Win), c.out) << c.in;
  EXPECT_EQ(delR("C:\\a\\", Win), "C:\\a");
  // One closing separator is removed per call, so a doubled one leaves one behind.
  EXPECT_EQ(delR("C:\\a\\\\", Win), "C:\\a\\");
  EXPECT_EQ(delR("", Win), "");
  // One closing separator is ignored when looking for the last part. If no other separator is
  // left, the input comes back whole, which is why "abc\" keeps its backslash.
  const Case last[] = {{"C:\\a\\b\\", "b"}, {"C:\\a\\b", "b"}, {"abc\\", "abc\\"}, {"abc", "abc"}, {"", ""}};
  for (const auto& c : last) EXPECT_EQ(GetFolderLastBit(c.in, Win), c.out) << c.in;
}

// The native rules' separator: '/' on Linux, '\\' on Windows (the helpers
// split at it alone, and on Windows at a drive's ':').
TEST(PathHelpers, NativeRules) {
  struct Case {
    const char* in;
    const char* posix;
    const char* windows;
  };
  // The foreign separator is plain text: on Windows "/x/Win32.txt" loses its extension but keeps
  // "/x/", and on Linux the same happens to "C:\x\Win32.txt".
  const Case rext[] = {{"/x/Win32.txt", "Win32", "/x/Win32"},
                       {"/x.d/my.txtfile.txt", "myfile.txt", "/x.d/myfile.txt"},
                       {"C:\\x\\Win32.txt", "C:\\x\\Win32", "Win32"}};
  for (const auto& c : rext) EXPECT_EQ(rEXT(c.in), mirels::testing::kWindows ? c.windows : c.posix) << c.in;
  const Case delr[] = {{"/a/", "/a", "/a/"}, {"C:\\a\\", "C:\\a\\", "C:\\a"}};
  for (const auto& c : delr) EXPECT_EQ(delR(c.in), mirels::testing::kWindows ? c.windows : c.posix) << c.in;
  // "abc/" is unchanged on both systems for different reasons: on Linux no other separator
  // precedes the closing one, on Windows "/" does not separate at all.
  const Case last[] = {{"/a/b/", "b", "/a/b/"}, {"abc/", "abc/", "abc/"}, {"C:\\a\\b\\", "C:\\a\\b\\", "b"}};
  for (const auto& c : last) EXPECT_EQ(GetFolderLastBit(c.in), mirels::testing::kWindows ? c.windows : c.posix) << c.in;
  TempDir t;
  Write(t / "f", "");
  std::filesystem::create_directory(t / "d");
  EXPECT_TRUE(isFolder(t / "d"));
  EXPECT_FALSE(isFolder(t / "f"));
  // A missing path is simply no folder; it raises no error.
  EXPECT_FALSE(isFolder(t / "none"));
}

TEST(PathHelpers, IsFolderOfALink) {
  TempDir t;
  std::filesystem::create_directory(t / "d");
  // Where the system makes no link, the macro leaves the test here and the checks below do not
  // run; the destructor of t still removes the folder.
  MAKE_LINK_OR_SKIP(t / "d", t / "ld");
  EXPECT_TRUE(isFolder(t / "d"));
  EXPECT_FALSE(isFolder(t / "ld"));  // the link's own entry decides
}

TEST(FileLists, ByMask) {
  TempDir t;
  Write(t / "b.txt", "");
  Write(t / "A.txt", "");
  Write(t / "c.log", "");
  Write(t / "sub/d.txt", "");
  // A folder whose name fits the mask, to show that the list takes files and not folders.
  std::filesystem::create_directory(t / "folder.txt");
  auto top = FileList(t / "*.txt", false);
  EXPECT_EQ(Lines(*top), (std::vector<std::string>{t / "A.txt", t / "b.txt"}));  // sorted, no folder
  auto all = FileList(t / "*.txt", true);
  EXPECT_EQ(SortedNames(*all, t.str()), (std::vector<std::string>{"A.txt", "b.txt", Native("sub/d.txt")}));
  auto one = FileList(t / "c.log", false);
  EXPECT_EQ(Lines(*one), (std::vector<std::string>{t / "c.log"}));
  // A missing start folder gives an empty list, not an error.
  EXPECT_EQ(FileList(t / "missing/*.txt", true)->Count(), 0);
  Write(t / "case/x.txt", "");
  // On a file system that ignores case this overwrites x.txt, and on others it makes a second
  // file. The count of 1 below holds either way.
  Write(t / "case/X.TXT", "");
  EXPECT_EQ(FileList(t / "case/*", false)->Count(), 1);  // never two names differing in case only
}

TEST(FileLists, WindowsRulesOnAMappedDrive) {
  TempDir t;
  // Must come before FileList, which reaches the files through this mapping. The results carry the
  // mapped "C:\" form, not the real folder's path.
  FileSystemRules::Windows().MapDrive('C', t.str());
  Write(t / "lists/Win32.txt", "");
  Write(t / "lists/Win64.txt", "");
  auto l = FileList("C:\\lists\\*.txt", false, Win);
  EXPECT_EQ(Lines(*l), (std::vector<std::string>{"C:\\lists\\Win32.txt", "C:\\lists\\Win64.txt"}));
  EXPECT_EQ(rEXT(l->Strings(0), Win), "Win32");
  // The shared rules outlive the test, while the folder behind C is removed with t.
  FileSystemRules::Windows().UnmapDrives();
}

TEST(FileSearch, ExclusionsAndExtensions) {
  TempDir t;
  for (const char* f :
       {"x.PNG", "x.txt", "y.svg", "_a.png", "thumbs.db", "sub/Thumbs.db", "sub/z.png", "_old/w.png", "sub/deep/v.svg"})
    Write(t / f, "data");
  TFileSearcher s;
  s.Setdirname(t.str());
  s.SetExt(".png,.svg");
  s.SetRecurse(true);
  // Of the nine files, x.PNG, y.svg, sub/z.png and sub/deep/v.svg remain. Extensions match without
  // regard to case, and a leading underscore excludes a file (_a.png) as well as a folder's
  // content (_old/w.png).
  EXPECT_EQ(s.Search(), 4);
  EXPECT_EQ(SortedNames(*s.FoundFiles(), t.str()),
            (std::vector<std::string>{Native("sub/deep/v.svg"), Native("sub/z.png"), "x.PNG", "y.svg"}));
  s.SetExt(".png, .svg");  // the space belongs to the entry
  // A new search replaces the former results: two names are left of the four.
  s.Search();
  EXPECT_EQ(SortedNames(*s.FoundFiles(), t.str()), (std::vector<std::string>{Native("sub/z.png"), "x.PNG"}));
  // An empty list of extensions lets every extension through, so here it is the exclusions that
  // keep out _a.png and thumbs.db.
  s.SetExt("");
  s.SetRecurse(false);
  s.Search();
  EXPECT_EQ(SortedNames(*s.FoundFiles(), t.str()), (std::vector<std::string>{"x.PNG", "x.txt", "y.svg"}));
}

TEST(FileSearch, Records) {
  TempDir t;
  Write(t / "a/b/f.png", "12345");
  TFileSearcher s;
  s.Setdirname(t / "a");
  s.SetRecurse(true);
  s.SetGetObjects(true);
  s.SetAddtoSL(true);
  EXPECT_EQ(s.Search(), 1);
  // ASSERT ends the test on a wrong count, so the next line never reads the first entry of an
  // empty list.
  ASSERT_EQ(s.foundList()->size(), 1u);
  const tfileinfo& info = *(*s.foundList())[0];
  EXPECT_EQ(info.dir(), t / "a/b/");
  EXPECT_EQ(info.fn(), "f.png");
  EXPECT_TRUE(info.Exists());
  EXPECT_EQ(info.Size(), 5);
  // The name list carries the record itself, not a copy: both point to the same object.
  EXPECT_EQ(s.FoundFiles()->Objects(0), &info);
  // The folder was set without a closing separator and comes back with one, as dir() does above.
  EXPECT_EQ(s.dirname(), t / "a/");
}

TEST(FileSearch, SurvivesALinkLoop) {
  TempDir t;
  Write(t / "a/b/f.png", "12345");
  // The link leads back to the folder the search starts in, so following it without a stop would
  // find a/b/loop/b/loop and so on. The file must be found once, under its direct path.
  MAKE_LINK_OR_SKIP(t / "a", t / "a/b/loop");
  TFileSearcher s;
  s.Setdirname(t / "a");
  s.SetRecurse(true);
  EXPECT_EQ(s.Search(), 1);
  EXPECT_EQ(s.FoundFiles()->ToVector(), (std::vector<std::string>{t / "a/b/f.png"}));
}

TEST(FileInfo, GetInfoAndStartValues) {
  TempDir t;
  Write(t / "f.txt", "abc");
  tfileinfo info;
  EXPECT_FALSE(info.Exists());
  // A new record already holds a time, so Exists, not the time, tells whether a file was read.
  EXPECT_GT(info.WriteTime(), 40000.0);
  info.GetInfo(t / "f.txt");
  EXPECT_TRUE(info.Exists());
  EXPECT_EQ(info.fn(), "f.txt");
  EXPECT_EQ(info.dir(), t.str() + kSep);
  EXPECT_EQ(info.Size(), 3);
  EXPECT_NEAR(info.WriteTime(), info.Checktime(), 1.0);  // written just now (UTC vs local within a day)
  // Reusing the record for a missing file clears Exists but keeps the new name, which copyfrom
  // then passes on.
  info.GetInfo(t / "gone.txt");
  EXPECT_FALSE(info.Exists());
  tfileinfo copy;
  copy.copyfrom(info);
  EXPECT_EQ(copy.FullFN(), t / "gone.txt");
  auto names = [](const std::vector<const MemberInfo*>& ms) {
    std::vector<std::string> out;
    for (auto* m : ms) out.push_back(m->name);
    return out;
  };
  // The vectors are compared in order, so adding, removing or moving a property makes this fail.
  EXPECT_EQ(names(tfileinfo::staticClassInfo()->allProperties()),
            (std::vector<std::string>{"FullFN", "fn", "dir", "WriteTime", "AccessTime", "CreateTime", "Size", "attr",
                                      "Exists", "Checktime"}));
  EXPECT_EQ(tfileinfo::staticClassInfo()->findField("FWriteTime")->typeName, "TDateTime");
}

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "core/inifile.h"
#include "core/stringlist.h"
#include "core/text.h"

using namespace mirels;
namespace fs = std::filesystem;

namespace {

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("mirels-ini-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string file(const char* name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

std::string ReadBytes(const std::string& f) {
  std::ifstream in(f, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteBytes(const std::string& f, const std::string& bytes) {
  std::ofstream out(f, std::ios::binary);
  out << bytes;
}

const char* kSample =
    "; settings\r\n"
    "[Main]\r\n"
    "Name = Alpha \r\n"
    "Url=http://host/?a=1&b=2\r\n"
    "Count=$1F\r\n"
    "Flag=1\r\n"
    "Quoted=\"  padded  \"\r\n"
    "Empty=\r\n"
    "Name=second wins never\r\n"
    "\r\n"
    "[zeta]\r\n"
    "C:\\lib\\;Search=\r\n"
    "bare line\r\n"
    "[Alpha]\r\n"
    "k=v\r\n";

}  // namespace

TEST(IniFile, ProfileRulesWhenReading) {
  TMemIniFile ini;
  ini.SetText(kSample);
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {"MAIN", "name", "Alpha"},                // names ignore case, values trimmed
      {"main", "URL", "http://host/?a=1&b=2"},  // '=' inside the value
      {"Main", "Quoted", "  padded  "},         // matching quotes removed
      {"Main", "Empty", ""},                    // present but empty: not the default
      {"Main", "Missing", "default"},
      {"Nowhere", "Name", "default"},
  };
  for (const Case& c : cases) EXPECT_EQ(ini.ReadString(c.section, c.key, "default"), c.expected) << c.key;
  EXPECT_EQ(ini.ReadInteger("Main", "Count", 0), 31);
  EXPECT_EQ(ini.ReadInteger("Main", "Name", -1), -1);
  EXPECT_TRUE(ini.ReadBool("Main", "Flag", false));
  EXPECT_TRUE(ini.ReadBool("Main", "Missing", true));

  TStringList list;
  ini.ReadSections(list);
  EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"Main", "zeta", "Alpha"}));  // file order
  ini.ReadSection("ZETA", list);
  EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"C:\\lib\\;Search", "bare line"}));
  ini.ReadSectionValues("zeta", list);
  EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"C:\\lib\\;Search=", "bare line"}));
}

TEST(IniFile, WritingKeepsShapeAndRoundTrips) {
  TMemIniFile ini;
  ini.SetText(kSample);
  ini.WriteString("main", "NAME", "Beta");  // replaced in place, original spelling kept
  ini.WriteString("New", "json", "{\"a\":\"x=y\"}");
  ini.WriteString("New", "quoted", "\"text\"");  // a JSON string survives the quote rule
  ini.WriteString("New", "lines", "one\r\ntwo\nthree");
  ini.WriteString("New", "blank", " x ");
  ini.DeleteKey("Main", "flag");
  ini.EraseSection("ALPHA");

  TMemIniFile back;
  back.SetText(ini.Text());
  EXPECT_EQ(back.ReadString("Main", "Name", ""), "Beta");
  EXPECT_EQ(back.ReadString("new", "json", ""), "{\"a\":\"x=y\"}");
  EXPECT_EQ(back.ReadString("new", "quoted", ""), "\"text\"");
  EXPECT_EQ(back.ReadString("new", "lines", ""), "one two three");
  EXPECT_EQ(back.ReadString("new", "blank", ""), " x ");
  EXPECT_FALSE(back.ValueExists("Main", "Flag"));
  EXPECT_FALSE(back.SectionExists("Alpha"));
  TStringList list;
  back.ReadSections(list);
  EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"Main", "zeta", "New"}));
  EXPECT_NE(ini.Text().find("; settings\r\n[Main]\r\nName=Beta\r\n"), std::string::npos);
}

TEST(IniFile, FilesMemoryAndWriteThrough) {
  TempDir dir;
  const std::string path = dir.file("a.ini");
  {
    TMemIniFile mem(path);  // missing file: empty, nothing written yet
    mem.WriteString("S", "k", "v\xC3\xA9");
    EXPECT_FALSE(fs::exists(path));
    mem.UpdateFile();
  }
  EXPECT_EQ(ReadBytes(path), "[S]\r\nk=v\xC3\xA9\r\n");

  TIniFile live(path);
  TMemIniFile other(path);
  other.WriteInteger("S", "n", 5);
  other.UpdateFile();
  EXPECT_EQ(live.ReadInteger("s", "N", 0), 5);  // sees changes made by others
  live.WriteBool("T", "b", true);               // written at once
  EXPECT_NE(ReadBytes(path).find("[T]\r\nb=1"), std::string::npos);
  EXPECT_EQ(live.ReadString("S", "k", ""), "v\xC3\xA9");

  // A UTF-16 file with its mark is read and written back in UTF-16.
  const std::string wide = dir.file("w.ini");
  WriteBytes(wide, Encoding::Unicode().Encode("[W]\r\nx=\xE2\x82\xAC\r\n"));
  TMemIniFile w(wide);
  EXPECT_EQ(w.ReadString("W", "x", ""), "\xE2\x82\xAC");
  w.WriteString("W", "y", "2");
  w.UpdateFile();
  EXPECT_EQ(ReadBytes(wide).substr(0, 2), "\xFF\xFE");
  // An ANSI file (not valid UTF-8) is read in Windows-1252.
  const std::string ansi = dir.file("ansi.ini");
  WriteBytes(ansi, "[A]\r\nx=\x80\r\n");
  EXPECT_EQ(TMemIniFile(ansi).ReadString("A", "x", ""), "\xE2\x82\xAC");
  // A folder that does not exist cannot be written; the error is reported.
  TMemIniFile bad(dir.file("missing/b.ini"));
  bad.WriteString("S", "k", "v");
  EXPECT_THROW(bad.UpdateFile(), std::runtime_error);
}

// Writing many keys at once gives exactly what one WriteString per key
// gives: keys matched ignoring case (also beyond ASCII), the first of
// duplicate keys updated, names trimmed, new keys ahead of trailing comments,
// a new section at the end, bare lines and comments kept.
TEST(IniFile, WriteStringsEqualsOneWriteStringPerKey) {
  const std::string start =
      "[Win32]\r\nC:\\Lib\\;Search=\r\nbare line\r\nC:\\LIB\\;search=second\r\n; trailing note\r\n"
      "[other]\r\nx=1\r\n";
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"c:\\lib\\;SEARCH", "now"},
      {"C:\\\xc3\x89t\xc3\xa9\\;Search", ""},
      {"c:\\\xc3\xa9T\xc3\x89\\;search", "same key"},
      {"  padded;Search  ", " v "},
      {"padded;search", "found again"},
      {"bare line", "valued"},
      {"new\r\nline", "a\r\nb"},
      {"C:\\\xc3\x89t\xc3\xa9\\;Search", "last"},
  };
  for (const char* section : {"win32", "New"}) {
    SCOPED_TRACE(section);
    TMemIniFile one, many;
    one.SetText(start);
    many.SetText(start);
    for (const auto& [k, v] : pairs) one.WriteString(section, k, v);
    many.WriteStrings(section, pairs);
    EXPECT_EQ(many.Text(), one.Text());
  }
  // Many keys, each written again in other case further on, over a section
  // that already holds some of them.
  std::vector<std::pair<std::string, std::string>> lots;
  std::string big = "[Win32]\r\n";
  for (int i = 0; i < 3000; ++i) {
    const std::string key = "C:\\Lib" + std::to_string(i * 7919 % 3001) + "\\;Search";
    lots.emplace_back(key, std::to_string(i));
    if (i % 3 == 0) lots.emplace_back(UpperCase(key), "again " + std::to_string(i));
    if (i % 5 == 0) big += UpperCase(key) + "=old\r\n";
  }
  TMemIniFile one, many;
  one.SetText(big);
  many.SetText(big);
  for (const auto& [k, v] : lots) one.WriteString("win32", k, v);
  many.WriteStrings("win32", lots);
  EXPECT_EQ(many.Text(), one.Text());

  TMemIniFile none;
  none.SetText(start);
  none.WriteStrings("Empty", {});
  EXPECT_FALSE(none.SectionExists("Empty"));  // no key, no section (as with no WriteString)
}

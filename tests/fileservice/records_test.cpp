/*
 * Checks the file records that cross the wire as JSON, the path map that links server addresses to
 * local paths, and a few helpers on those types. The record tests fill fields in memory or parse a
 * literal text, then compare the result by member name, because a field's C++ name and its JSON
 * name can differ. The path map tests set raw text and must call UpdatePathMap before they count
 * or translate, since items are built from the text in that step. Log checks read entries captured
 * by the fixture's logs object.
 */
#include <gtest/gtest.h>

#include "app/fileservice/fs_types.h"
#include "app/fileservice/xdata_records.h"
#include "fs_fixture.h"

using namespace mirels;
using namespace fstest;

namespace {

class RecordsTest : public FileServiceTest {};

TEST_F(RecordsTest, FileRecordMembersAreFieldNamesLessOneLeadingF) {
  // Only a capital F is dropped, and only once: FFullFN becomes "FullFN" and Fattr becomes "attr",
  // while fExists keeps its small f.
  auto f = TAO::New<TbsFile>();
  f->FFullFN = "D:\\data\\a.txt";
  f->fExists = true;
  // Five thousand million does not fit in 32 bits, so the check on "Size" below fails if the value
  // is narrowed on its way to the text.
  f->FSize = 5000000000LL;
  f->Fattr = 32;
  f->FWriteTimeS = "x";
  // Given a value so that a leak would show: the expected list has no check time under this name,
  // and an extra member breaks the comparison.
  f->fChecktime = 1.5;
  json j = json::parse(RecordToJson(f.get()));
  std::vector<std::string> names;
  for (auto& [k, v] : j.items()) names.push_back(k);
  // nlohmann sorts members; compare as sets against the expected member list.
  std::vector<std::string> expected = {"fAOName",     "AOIcon",       "fn",           "AOG",         "AOGS",
                                       "LastJson",    "info",         "FullFN",       "fExists",     "Size",
                                       "attr",        "IsDir",        "fonclient",    "fDownloaded", "Error",
                                       "dlskipped",   "WriteTimeS",   "AccessTimeS",  "CreateTimeS", "CheckTimeS",
                                       "svWriteTime", "svAccessTime", "svCreateTime", "svCheckTime", "url",
                                       "ext",         "Parent",       "fJustFN",      "UIObject"};
  std::sort(names.begin(), names.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(j["Size"], 5000000000LL);
  EXPECT_EQ(j["fExists"], true);
  // An unset object is written as null rather than left out, and a server time goes out as a
  // string even though nothing assigned it.
  EXPECT_TRUE(j["UIObject"].is_null());
  EXPECT_TRUE(j["svWriteTime"].is_string());
  // The text itself keeps field order, base class first.
  std::string text = RecordToJson(f.get());
  // Parsing sorts the members and so loses their order, which is why the raw text is searched
  // here.
  EXPECT_LT(text.find("\"info\""), text.find("\"FullFN\""));
  EXPECT_LT(text.find("\"FullFN\""), text.find("\"UIObject\""));
}

TEST_F(RecordsTest, ReadingSkipsUnknownMembersAndTheFieldsThatStayHome) {
  auto f = TAO::New<TbsFile>();
  // Besides plain fields, the text holds a nested unknown value that must be skipped whole, plus
  // names that resemble local time fields and UIObject. Those fields must keep their zero or null
  // even though the text offers a value.
  RecordFromJson(R"({"FullFN":"D:\\x\\y.txt","fExists":true,"Size":12,"attr":33,"IsDir":false,
    "surprise":{"deep":[1,2,{"a":null}]},"fChecktime":"2024-01-01T00:00:00Z","WriteTime":44000.5,
    "createtime":1,"accesstime":2,"WriteTimeS":"20/06/2024 13:05:09","svWriteTime":"2024-06-20T13:05:09.000Z",
    "UIObject":{"x":1},"fn":"remote.json"})",
                 f.get());
  EXPECT_EQ(f->FFullFN, "D:\\x\\y.txt");
  EXPECT_TRUE(f->fExists);
  EXPECT_EQ(f->FSize, 12);
  EXPECT_EQ(f->Fattr, 33);
  EXPECT_EQ(f->fChecktime, 0.0);
  EXPECT_EQ(f->FWriteTime, 0.0);
  EXPECT_EQ(f->fcreatetime, 0.0);
  EXPECT_EQ(f->faccesstime, 0.0);
  EXPECT_EQ(f->FWriteTimeS, "20/06/2024 13:05:09");
  // Only compared with zero, since the stored value is local time and depends on the zone of the
  // machine.
  EXPECT_NE(f->FsvWriteTime, 0.0);
  EXPECT_EQ(f->UIObject, nullptr);
  EXPECT_EQ(f->Ffn, "remote.json");

  // With the third argument false, an unknown member raises ERecordMember instead of being
  // skipped.
  auto strict = TAO::New<TbsFile>();
  EXPECT_THROW(RecordFromJson(R"({"FullFN":"x","surprise":1})", strict.get(), false), ERecordMember);
}

TEST_F(RecordsTest, FileListRoundTripsWithItsFiles) {
  auto l = TAO::New<tbsFileList>();
  l->Froot = "D:\\data";
  for (const char* n : {"a.txt", "b\\c.txt"}) {
    // The list stores a raw pointer, so release() is needed to stop the smart pointer from
    // deleting the record at the end of this statement.
    auto* f = TAO::New<TbsFile>().release();
    f->FFullFN = std::string("D:\\data\\") + n;
    l->Ffiles->Add(f);
  }
  std::string text = RecordToJson(l.get());
  auto back = TAO::New<tbsFileList>();
  RecordFromJson(text, back.get());
  EXPECT_EQ(back->Froot, "D:\\data");
  ASSERT_EQ(back->files()->Count(), 2);
  EXPECT_EQ(back->files()->Items(1)->FFullFN, "D:\\data\\b\\c.txt");

  back->log();
  auto dumps = logs.of("tbsFileList");
  // One entry for the list itself, with its count and root, followed by one for each of the two
  // files, so index 2 is the second file.
  ASSERT_EQ(dumps.size(), 3u);
  EXPECT_EQ(dumps[0].name, "FileList (2) D:\\data");
  EXPECT_EQ(dumps[2].name, "D:\\data\\b\\c.txt");
}

TEST_F(RecordsTest, UploadAnswerRecord) {
  auto p = TAO::New<TBsFilePath>();
  RecordFromJson(R"({"FullFN":"D:\\up\\1.bin","URL":"http://srv/up/1.bin","Error":""})", p.get());
  EXPECT_EQ(p->FFullFN, "D:\\up\\1.bin");
  EXPECT_EQ(p->FURL, "http://srv/up/1.bin");
}

// A server date the system clock cannot hold is refused with the date
// parser's error; it never comes back as some other (wrapped) date.
TEST_F(RecordsTest, ServerDatesOutsideTheClockRangeAreRefused) {
  // A signed 64-bit count of nanoseconds from 1970 runs from September 1677 to April 2262. The
  // first two dates fall just beyond either end, the third far beyond.
  for (const char* text : {"2263-01-01T00:00:00.000Z", "1676-12-31T00:00:00.000Z", "9999-12-31T23:59:59.999Z"}) {
    auto f = TAO::New<TbsFile>();
    const std::string doc = std::string(R"({"fExists":true,"svWriteTime":")") + text + "\"}";
    try {
      RecordFromJson(doc, f.get());
      // Records a failure without leaving the loop, so the remaining dates are still tried.
      ADD_FAILURE() << text << " was read as " << f->FsvWriteTime;
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("'") + text + "' is not a valid ISO 8601 date");
    }
    EXPECT_EQ(f->FsvWriteTime, 0.0) << text;
  }
  auto ok = TAO::New<TbsFile>();
  RecordFromJson(R"({"svWriteTime":"2262-01-01T00:00:00.000Z"})", ok.get());
  EXPECT_GE(YearOf(ok->FsvWriteTime), 2261);  // local time, a day either side
}

TEST_F(RecordsTest, TimesAreReadFromTheirLocaleText) {
  auto f = TAO::New<TbsFile>();
  TDateTime t = EncodeDateTime(2024, 6, 20, 13, 5, 9, 0);
  // Producing the text with DateTimeToStr keeps the test independent of the date order of the
  // current locale.
  f->FWriteTimeS = DateTimeToStr(t);
  EXPECT_DOUBLE_EQ(f->WriteTime(), t);
  // The text is parsed when the getter is called, so bad or empty text raises here and not when
  // the field is set.
  EXPECT_ANY_THROW(f->CreateTime());  // empty text
  f->FAccessTimeS = "not a date";
  EXPECT_ANY_THROW(f->AccessTime());
}

TEST_F(RecordsTest, PathMapItemsSplitAtTheFirstEquals) {
  struct Case {
    const char* line;
    const char* url;
    const char* path;
  } cases[] = {
      {"http://srv/data=D:\\data", "http://srv/data", "D:\\data"},
      {"http://srv/q=D:\\a=b", "http://srv/q", "D:\\a=b"},
      {"no equals here", "", ""},
      {"=D:\\only", "", "D:\\only"},
  };
  for (const auto& c : cases) {
    tbsPathMapItem it(c.line);
    EXPECT_EQ(it.Furl, c.url) << c.line;
    EXPECT_EQ(it.FPath, c.path) << c.line;
  }
}

TEST_F(RecordsTest, PathMapUpdatesAndTranslatesFirstOccurrenceOnly) {
  tbsPathMap m;
  m.Pathmap()->SetText("http://srv/data=D:\\data\nHTTP://SRV/cfg=D:\\cfg");
  m.UpdatePathMap();
  ASSERT_EQ(m.count(), 2);
  tbsPathMapItem* first = m.pm(0);
  // A second update over unchanged text must keep the existing item objects, so pointers obtained
  // from pm() stay the same.
  m.UpdatePathMap();
  EXPECT_EQ(m.pm(0), first);  // kept
  EXPECT_THROW(m.pm(2), std::exception);

  // The prefix matches without regard to case and is replaced once, giving D:\data; then the
  // slashes are turned. The second address is therefore left as text with backslashes instead of
  // becoming another D:\data.
  EXPECT_EQ(m.toPath("http://SRV/data/x/http://srv/data/y.txt"), "D:\\data\\x\\http:\\\\srv\\data\\y.txt");
  EXPECT_EQ(m.toPath("http://srv/cfg/a.json"), "D:\\cfg\\a.json");
  EXPECT_EQ(m.toURL("d:\\DATA\\sub\\f.txt"), "http://srv/data/sub/f.txt");

  m.Pathmap()->SetText("http://x=E:\\x");
  m.UpdatePathMap();
  ASSERT_EQ(m.count(), 1);
  EXPECT_EQ(m.pm(0)->FPath, "E:\\x");
}

TEST_F(RecordsTest, PathMapLoadAndSave) {
  tbsPathMap m;
  std::string file = (home.path() / "map.txt").string();
  EXPECT_FALSE(m.Load(file));
  m.Pathmap()->SetText("http://a=D:\\a");
  m.save(file);
  EXPECT_TRUE(logs.has("Pathmapsave", xNormal));
  tbsPathMap back;
  ASSERT_TRUE(back.Load(file));
  EXPECT_EQ(back.pm(0)->FPath, "D:\\a");
  tbsPathMap bad;
  // The folder does not exist, so the save fails; the failure goes to the log and no exception
  // reaches the caller.
  bad.save((home.path() / "no" / "such" / "dir" / "m.txt").string());
  EXPECT_TRUE(logs.has("pathmapsaveerror", xNormal));
}

TEST_F(RecordsTest, StripBreaksTheNameIntoLevels) {
  auto f = TAO::New<TbsFile>();
  f->FFullFN = "a\\b\\c.txt";
  std::unique_ptr<TStringList> l;
  f->Strip(l, "");
  ASSERT_TRUE(l);
  // Each line pairs the path so far with its last part. Folder keys end in a backslash, which
  // tells them from the file on the last line.
  EXPECT_EQ(l->Text(), "a\\=a\r\na\\b\\=b\r\na\\b\\c.txt=c.txt\r\n");
  f->FFullFN = "D:\\Root\\a\\c.txt";
  f->Strip(l, "d:\\root");
  // The root is removed without regard to case, leaving a\c.txt with two levels. A count of 2 also
  // shows that the reused list was replaced, not appended to.
  EXPECT_EQ(l->Count(), 2);
  EXPECT_EQ(l->Strings(0), "a\\=a");
}

TEST_F(RecordsTest, ModuleStartRegistersTheRecordsByName) {
  FsTypesStart();
  EXPECT_NE(ClassRegistry::instance().find("TbsFile"), nullptr);
  EXPECT_NE(ClassRegistry::instance().find("tbsFileList"), nullptr);
  EXPECT_NE(PathMap(), nullptr);
}

}  // namespace

// Found by fuzzing: a listing whose check time lies past 2262 once made the
// local-time conversion overflow the system clock. The year stays as sent.

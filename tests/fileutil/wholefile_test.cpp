// Whole-file reading and writing: byte-order marks, line ends, appending.
#include <gtest/gtest.h>

#include "core/stringlist.h"
#include "core/text.h"
#include "foundation/fileutil/ioutils.h"
#include "tests/fileutil/tempdir.h"

using namespace mirels;
using namespace mirels::ioutils;
using namespace fstest;

namespace {
// One const object serves the tests below for reading and writing; GetEncoding and the array
// helpers are static and are called on the class.
const TFile F = TFile::Native();
// Kept as a separate std::string because a hex escape takes every hex digit that follows: "\xBF"
// written directly before "caf" in one literal would swallow all three letters.
const std::string kBom8 = "\xEF\xBB\xBF";
const std::string kEacute8 = "\xC3\xA9";  // é in UTF-8
}  // namespace

TEST(WholeFile, ReadingDetectsTheMark) {
  TempDir t;
  struct Case {
    std::string bytes;
    std::string text;
  };
  // The UTF-16 rows hold zero bytes, so their length is given: FF FE, 61 00, E9 00 makes 6.
  // Without it the string would end at the first zero. The little-endian literal is split after
  // the mark because "a" is a hex digit.
  const Case cases[] = {
      {kBom8 + "caf" + kEacute8, "caf" + kEacute8},
      {std::string("\xFF\xFE"
                   "a\0\xE9\0",
                   6),
       "a" + kEacute8},
      {std::string("\xFE\xFF\0a\0\xE9", 6), "a" + kEacute8},
      {"caf\xE9", "caf" + kEacute8},  // no mark: the ANSI code page
      {"", ""},
  };
  for (const auto& c : cases) {
    Write(t / "f", c.bytes);
    EXPECT_EQ(F.ReadAllText(t / "f"), c.text);
  }
  // Naming the encoding does not turn its own mark into text: the three mark bytes are still
  // dropped.
  Write(t / "f", kBom8 + "x");
  EXPECT_EQ(F.ReadAllText(t / "f", &Encoding::UTF8()), "x");
  // A named encoding wins over the mark in the file. FF and FE are not valid UTF-8, so each
  // becomes one replacement character (EF BF BD) and the x survives.
  Write(t / "f", std::string("\xFF\xFEx", 3));
  EXPECT_EQ(F.ReadAllText(t / "f", &Encoding::UTF8()), "\xEF\xBF\xBD\xEF\xBF\xBDx");  // a foreign mark is text
  EXPECT_EQ(F.ReadAllBytes(t / "f"), std::string("\xFF\xFEx", 3));
  // Detection looks at the stream alone, so the same three bytes that were just read as UTF-8
  // count as UTF-16 here.
  auto s = F.OpenRead(t / "f");
  EXPECT_EQ(TFile::GetEncoding(*s).kind(), Encoding::Kind::UTF16LE);
}

TEST(WholeFile, LineEnds) {
  TempDir t;
  // The line end after "b" closes that line and does not start an empty third one.
  Write(t / "f", "a\r\nb\r\n");
  EXPECT_EQ(F.ReadAllLines(t / "f"), (std::vector<std::string>{"a", "b"}));
  // CR LF, a lone LF and a lone CR each end one line, even mixed in one file, and the unfinished
  // "d" still counts.
  Write(t / "f", "a\r\nb\nc\rd");
  EXPECT_EQ(F.ReadAllLines(t / "f"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(TFile::GetStringArrayFromText("\n\nx"), (std::vector<std::string>{"", "", "x"}));
  auto list = TFile::GetStringListFromArray({"one", "two"});
  EXPECT_EQ(list->Count(), 2);
  EXPECT_EQ(list->Strings(1), "two");
}

TEST(WholeFile, WritingAndMarks) {
  TempDir t;
  const std::string p = t / "w";
  // Without an encoding argument the bytes are plain UTF-8 with no mark; naming UTF-8, as the next
  // write does, adds the mark.
  F.WriteAllText(p, "caf" + kEacute8);
  EXPECT_EQ(Read(p), "caf" + kEacute8);
  F.WriteAllText(p, "x", &Encoding::UTF8());
  EXPECT_EQ(Read(p), kBom8 + "x");
  // The mark does not depend on there being text: an empty string still leaves the two mark bytes.
  F.WriteAllText(p, "", &Encoding::Unicode());
  EXPECT_EQ(Read(p), "\xFF\xFE");
  F.WriteAllLines(p, {"a", "b"});
  EXPECT_EQ(Read(p), "a\r\nb\r\n");
  F.WriteAllLines(p, {});
  EXPECT_EQ(Read(p), "");
  F.WriteAllLines(p, {}, &Encoding::UTF8());
  EXPECT_EQ(Read(p), kBom8);
  // Two mark bytes, then "a", CR and LF at two bytes each, make the 8 given as the length.
  F.WriteAllLines(p, {"a"}, &Encoding::BigEndianUnicode());
  EXPECT_EQ(Read(p), std::string("\xFE\xFF\0a\0\r\0\n", 8));
  F.WriteAllBytes(p, std::string("\0\1", 2));
  EXPECT_EQ(Read(p), std::string("\0\1", 2));
  // Both arguments are bad here, and the encoding error is the one reported, so the encoding is
  // checked before the path.
  EXPECT_EQ(ErrorOf<EInOutArgumentException>([&] { F.WriteAllText(t / "bad*", "x", nullptr); }),
            "Parameter Encoding cannot be nil");
  EXPECT_EQ(ErrorOf<EInOutArgumentException>([&] { F.WriteAllText(t / "bad*", "x"); }),
            "Invalid characters in path\r\n[" + (t / "bad*") + "]");
  EXPECT_THROW(F.WriteAllLines(t / "no/such/x", {"a"}, &Encoding::UTF8()), EDirectoryNotFoundException);
  // A folder in the way: the string-list save lets its stream error through,
  // the other writers turn it into EInOutError.
  std::filesystem::create_directory(t / "dir");
  EXPECT_THROW(F.WriteAllLines(t / "dir", {"a"}, &Encoding::UTF8()), EFileStreamError);
  EXPECT_EQ(ErrorOf<EInOutError>([&] { F.WriteAllLines(t / "dir", {"a"}); }),
            "Cannot create file \"" + (t / "dir") + "\". Is a directory\r\n[" + (t / "dir") + "]");
}

TEST(WholeFile, AppendingKeepsOneEncoding) {
  TempDir t;
  struct Case {
    std::string before;
    bool exists;
    std::string text;
    std::string after;
  };
  // The fourth row shows what triggers a conversion: é has a code in the ANSI page (E9), yet
  // appending it rewrites the file as marked UTF-8, while the plain "!" of the row before leaves
  // the old bytes alone.
  const Case cases[] = {
      {"", false, "abc", "abc"},                                         // new ANSI file
      {"", false, kEacute8, kBom8 + kEacute8},                           // new UTF-8 file
      {"caf\xE9", true, "!", "caf\xE9!"},                                // stays ANSI
      {"caf\xE9", true, kEacute8, kBom8 + "caf" + kEacute8 + kEacute8},  // converted
      {kBom8 + "a", true, kEacute8, kBom8 + "a" + kEacute8},             // UTF-8 takes UTF-8
      {std::string("\xFF\xFE"
                   "a\0",
                   4),
       true, "b",
       std::string("\xFF\xFE"
                   "a\0b\0",
                   6)},  // UTF-16 stays
  };
  for (const auto& c : cases) {
    const std::string p = t / "ap";
    // The cases share one path, so the last result must go first; otherwise a row for a new file
    // would append to it.
    std::filesystem::remove(p);
    if (c.exists) Write(p, c.before);
    F.AppendAllText(p, c.text);
    EXPECT_EQ(Read(p), c.after) << "appending " << c.text << " to " << c.before;
  }
  const std::string u = t / "u16";
  F.AppendAllText(u, "a", &Encoding::Unicode());
  EXPECT_EQ(Read(u), std::string("a\0", 2));  // never a mark
  EXPECT_EQ(ErrorOf<EInOutArgumentException>([&] { F.AppendAllText(u, "a", nullptr); }),
            "Parameter Encoding cannot be nil");
}

TEST(WholeFile, TextReaderAndWriter) {
  TempDir t;
  const std::string p = t / "t.txt";
  {
    // The block ends the writer's life before the file is read back.
    auto w = F.CreateText(p);
    w->WriteLine("one");
    w->Write(kEacute8);
  }
  EXPECT_EQ(Read(p), "one\r\n" + kEacute8);
  // The temporary writer is gone at the end of this statement, so the next line sees its text.
  // Appending starts right after the é, with no line end put between.
  F.AppendText(p)->WriteLine("!");
  EXPECT_EQ(Read(p), "one\r\n" + kEacute8 + "!\r\n");
  auto r = F.OpenText(p);
  EXPECT_EQ(r->ReadLine(), "one");
  EXPECT_EQ(r->ReadLine(), kEacute8 + "!");
  EXPECT_TRUE(r->EndOfStream());
  Write(p, std::string("\xFF\xFE"
                       "x\0\n\0y\0",
                       8));
  // The encoding comes from the mark, which is not part of the text, and ReadToEnd leaves the lone
  // LF as it is.
  auto r16 = F.OpenText(p);
  EXPECT_EQ(r16->ReadToEnd(), "x\ny");
  EXPECT_EQ(r16->CurrentEncoding().kind(), Encoding::Kind::UTF16LE);
}

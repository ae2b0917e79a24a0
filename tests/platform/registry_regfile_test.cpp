// The reg tool's files without Wine: the import text that carries our
// changes to Wine's server (escapes, refusals, hex lines, deletions), and
// the reader of Wine's export; and the letter-case folding of Wine's
// registry, which keeps apart what Unicode's upper case would merge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "platform/registry.h"
#include "platform/registry_document.h"
#include "platform/registry_regfile.h"

using namespace mirels::platform;

namespace {

// UTF-8 text as the reg tool's file: UTF-16LE, with its byte-order mark.
std::string Utf16(std::string_view utf8, bool mark = true) {
  std::string bytes = mark ? "\xFF\xFE" : "";
  for (char16_t u : mirels::Utf8ToUtf16(utf8)) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return bytes;
}

// The reg tool's file as UTF-8 text, without its mark.
std::string Utf8(const std::string& bytes) {
  EXPECT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  std::u16string units;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
    units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                   (static_cast<unsigned char>(bytes[i + 1]) << 8));
  return mirels::Utf16ToUtf8(units);
}

RegistryChange Set(std::vector<std::string> path, std::string name, RegistryValue value) {
  return RegistryChange{RegistryChange::SetValue, std::move(path), std::move(name), std::move(value)};
}

RegistryChange Key(RegistryChange::Kind kind, std::vector<std::string> path, std::string name = {}) {
  return RegistryChange{kind, std::move(path), std::move(name), {}};
}

const std::string kHead = "Windows Registry Editor Version 5.00\r\n\r\n";

std::vector<std::uint8_t> Bytes(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 7);
  return out;
}

bool SameChanges(const std::vector<RegistryChange>& a, const std::vector<RegistryChange>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].kind != b[i].kind || a[i].path != b[i].path || a[i].name != b[i].name || !(a[i].value == b[i].value))
      return false;
  return true;
}

}  // namespace

// Value names carry their backslashes, quotes and line breaks escaped, so a
// name can never end its line or its quotes; key names go as they are, up
// to the line's last ']', which Wine reads as the end of the key.
TEST(RegImportText, EscapesValueNamesAndCarriesKeyNamesWhole) {
  struct Case {
    RegistryChange change;
    std::string line;  // after the key line
  };
  const Case cases[] = {
      {Set({"Software", "A"}, "plain", RegistryValue::Dword(42)), "\"plain\"=hex(4):2a,00,00,00"},
      {Set({"Software", "A"}, "", RegistryValue::Dword(1)), "@=hex(4):01,00,00,00"},
      {Set({"Software", "A"}, "back\\slash \"q\"", RegistryValue::Dword(1)),
       "\"back\\\\slash \\\"q\\\"\"=hex(4):01,00,00,00"},
      {Set({"Software", "A"}, "x\r\n@=dword:2a\r\n;", RegistryValue::Dword(1)),
       "\"x\\r\\n@=dword:2a\\r\\n;\"=hex(4):01,00,00,00"},
      {Set({"Software", "A"}, "tab\there caf\xc3\xa9 \xf0\x9f\x98\x80", RegistryValue::Dword(1)),
       "\"tab\there caf\xc3\xa9 \xf0\x9f\x98\x80\"=hex(4):01,00,00,00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Utf8(RegImportText({c.change})), kHead + "[HKEY_CURRENT_USER\\Software\\A]\r\n" + c.line + "\r\n\r\n");
  }
  const std::vector<std::string> odd = {"Software", "mid]dle", "end]",   "[open",
                                        "quote\"",  " lead",   "trail ", "caf\xc3\xa9"};
  EXPECT_EQ(Utf8(RegImportText({Key(RegistryChange::CreateKey, odd)})),
            kHead + "[HKEY_CURRENT_USER\\Software\\mid]dle\\end]\\[open\\quote\"\\ lead\\trail \\caf\xc3\xa9]\r\n\r\n");
}

// Every value goes in hex form with its own type: its bytes arrive as they
// are, whatever they hold.
TEST(RegImportText, ValuesGoInHexWithTheirType) {
  const std::vector<std::string> k = {"K"};
  struct Case {
    RegistryValue value;
    std::string data;
  };
  const Case cases[] = {
      {RegistryValue::String("A\\b"), "hex(1):41,00,5c,00,62,00,00,00"},
      {RegistryValue::String("", RegSz), "hex(1):00,00"},
      {RegistryValue::String("%P%", RegExpandSz), "hex(2):25,00,50,00,25,00,00,00"},
      {RegistryValue::Binary({1, 0xff}), "hex:01,ff"},
      {RegistryValue::Binary({}), "hex:"},
      {RegistryValue::Binary({0x41, 0, 0, 0, 0, 0}, RegMultiSz), "hex(7):41,00,00,00,00,00"},
      {RegistryValue::Binary({1, 2, 3, 4, 5, 6, 7, 8}, RegQword), "hex(b):01,02,03,04,05,06,07,08"},
      {RegistryValue::Binary({9}, 0x12345), "hex(12345):09"},
      {RegistryValue::Binary({1, 2}, RegDword), "hex(4):01,02"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    EXPECT_EQ(Utf8(RegImportText({Set(k, "v", c.value)})),
              kHead + "[HKEY_CURRENT_USER\\K]\r\n\"v\"=" + c.data + "\r\n\r\n");
  }
}

// Long data is wrapped as the reg tool wraps it: a line that has gone past
// 76 columns ends after its comma with a backslash, and the next one starts
// with two spaces. No line is longer than 80 columns.
TEST(RegImportText, WrapsHexLinesAsTheRegToolDoes) {
  const auto data = Bytes(200);
  const std::string text = Utf8(RegImportText({Set({"K"}, "name", RegistryValue::Binary(data))}));
  std::string expected = "\"name\"=hex:";
  std::size_t column = expected.size();
  for (std::size_t i = 0; i < data.size(); ++i) {
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02x", data[i]);
    expected += buf;
    column += 2;
    if (i + 1 < data.size()) {
      expected += ',';
      if (++column > 76) {
        expected += "\\\r\n  ";
        column = 2;
      }
    }
  }
  EXPECT_EQ(text, kHead + "[HKEY_CURRENT_USER\\K]\r\n" + expected + "\r\n\r\n");
  std::vector<std::string> lines;
  for (std::size_t start = text.find("\"name\""); start < text.size();) {
    std::size_t end = text.find("\r\n", start);
    if (end == start) break;  // the blank line after the value
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  ASSERT_GE(lines.size(), 6u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_LE(lines[i].size(), 80u);
    if (i > 0) {
      EXPECT_EQ(lines[i].substr(0, 2), "  ");
    }
    if (i + 1 < lines.size()) {
      EXPECT_EQ(lines[i].substr(lines[i].size() - 2), ",\\");
    }
  }
  auto back = ReadRegText(RegImportText({Set({"K"}, "name", RegistryValue::Binary(data))}), "x");
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].value, RegistryValue::Binary(data));
}

// A key goes as "[-key]", a value as "name"=-: Wine deletes them, it does
// not make them.
TEST(RegImportText, DeletionForms) {
  const std::vector<RegistryChange> changes = {
      Key(RegistryChange::DeleteKey, {"Software", "Gone"}),
      Key(RegistryChange::DeleteValue, {"Software", "Kept"}, "old"),
      Key(RegistryChange::DeleteValue, {"Software", "Kept"}, ""),
      Key(RegistryChange::CreateKey, {"Software", "New"}),
  };
  EXPECT_EQ(Utf8(RegImportText(changes)), kHead +
                                              "[-HKEY_CURRENT_USER\\Software\\Gone]\r\n\r\n"
                                              "[HKEY_CURRENT_USER\\Software\\Kept]\r\n\"old\"=-\r\n\r\n"
                                              "[HKEY_CURRENT_USER\\Software\\Kept]\r\n@=-\r\n\r\n"
                                              "[HKEY_CURRENT_USER\\Software\\New]\r\n\r\n");
  EXPECT_TRUE(SameChanges(ReadRegText(RegImportText(changes), "x"),
                          {changes[0], Key(RegistryChange::CreateKey, {"Software", "Kept"}), changes[1],
                           Key(RegistryChange::CreateKey, {"Software", "Kept"}), changes[2], changes[3]}));
}

// What the text cannot carry, or Wine cannot hold, is refused with a message
// that names it, and no text is made: not even of the changes before it.
TEST(RegImportText, RefusesWhatCannotTravelOrBeHeld) {
  const RegistryValue v = RegistryValue::Dword(1);
  struct Case {
    const char* what;
    RegistryChange change;
    const char* message;
  };
  const Case cases[] = {
      {"key name with CR LF",
       Set({"Software", "Probe2", "x]\r\n[-HKEY_CURRENT_USER", "Software", "Victim]\r\n[HKEY_CURRENT_USER", "Software",
            "Probe2", "y"},
           "v", v),
       "line break"},
      {"key name with LF", Key(RegistryChange::CreateKey, {"Software", "a\nb"}), "line break"},
      {"key name with CR", Key(RegistryChange::DeleteKey, {"Software", "a\rb"}), "line break"},
      {"key name with a zero", Key(RegistryChange::CreateKey, {"Software", std::string("a\0b", 3)}), "zero"},
      {"value name with a zero", Set({"Software"}, std::string("a\0b", 3), v), "zero"},
      {"key name of 257", Key(RegistryChange::CreateKey, {"Software", std::string(257, 'k')}), "at most 256"},
      {"value name of 16384", Set({"Software"}, std::string(16384, 'v'), v), "at most 16383"},
      {"key name not UTF-8", Key(RegistryChange::CreateKey, {"Software", "\xff"}), "UTF-8"},
      {"value name not UTF-8", Set({"Software"}, "\xc3", v), "UTF-8"},
      {"value at the root", Set({}, "v", v), "root"},
      {"root deleted", Key(RegistryChange::DeleteKey, {}), "root"},
      {"text with a zero inside", Set({"Software"}, "t", RegistryValue::Binary({0x41, 0, 0, 0, 0x42, 0, 0, 0}, RegSz)),
       "zero character"},
      {"text without its end", Set({"Software"}, "t", RegistryValue::Binary({0x41, 0}, RegSz)), "zero character"},
      {"text of odd length", Set({"Software"}, "t", RegistryValue::Binary({0x41, 0, 0}, RegSz)), "zero character"},
      {"text without bytes", Set({"Software"}, "t", RegistryValue::Binary({}, RegSz)), "zero character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      RegImportText({Set({"Software", "Before"}, "ok", v), c.change});
      ADD_FAILURE() << "not refused";
    } catch (const ERegistryException& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // At the limits, and with line breaks in value names, all goes.
  const std::vector<RegistryChange> fine = {
      Key(RegistryChange::CreateKey, {"Software", std::string(256, 'k')}),
      Set({"Software"}, std::string(16383, 'v'), v),
      Set({"Software"}, "a\rb\nc", RegistryValue::String("x\r\ny\0z")),
      Set({"Software", "\xce\xbc\xef\xbf\xbd"}, "x", RegistryValue::Binary({0x41, 0, 0, 0}, RegExpandSz)),
  };
  EXPECT_NO_THROW(RegImportText(fine));
}

// Any change that goes comes back the same through our reader of the
// reg tool's files.
TEST(RegImportText, ReadsBackAsWritten) {
  const std::vector<RegistryChange> changes = {
      Set({"Software", "Mirels", "caf\xc3\xa9 ]["}, "Search Path", RegistryValue::String("C:\\a;\"q\"\r\n")),
      Set({"Software", "Mirels"}, "", RegistryValue::String("default")),
      Set({"Software", "Mirels"}, "\\\"\r\n", RegistryValue::Binary(Bytes(1000))),
      Key(RegistryChange::DeleteValue, {"Software", "Mirels"}, "gone"),
      Key(RegistryChange::DeleteKey, {"Software", "Old]"}),
  };
  std::vector<RegistryChange> expected;
  for (const auto& c : changes) {
    if (c.kind != RegistryChange::DeleteKey) expected.push_back(Key(RegistryChange::CreateKey, c.path));
    expected.push_back(c);
  }
  EXPECT_TRUE(SameChanges(ReadRegText(RegImportText(changes), "x"), expected));
}

// Wine's export as Wine writes it: a key name runs raw, line breaks and all;
// value names and text carry \\, \", \r and \n; hex lines go on after a
// backslash. Each key becomes the same key of the document.
TEST(RegExportReader, ReadsWinesExport) {
  const std::string text =
      "Windows Registry Editor Version 5.00\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\Software\\Probe]\r\n"
      "@=\"default\"\r\n"
      "\"cr\\rname\"=\"da\\rta\"\r\n"
      "\"crlf\\r\\nname\"=\"da\\r\\nta\"\r\n"
      "\"quote\\\"back\\\\\"=\"q\\\"b\\\\\"\r\n"
      "\"tab\tname\"=\"a\tb\"\r\n"
      "\"uni\xc3\xa9\"=\"caf\xc3\xa9 \xf0\x9f\x98\x80\"\r\n"
      "\"n\"=dword:0000002a\r\n"
      "\"e\"=hex(2):25,00,50,00,25,00,00,00\r\n"
      "\"empty\"=hex:\r\n"
      "\"long\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\r\n"
      "  17,18,19\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\Software\\Probe\\brack]]\r\n"
      "\"v\"=\"3\"\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\Software\\Probe\\empty]\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\Software\\Probe\\key\nline]\r\n"
      "\"v\"=\"1\"\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\Software\\Probe\\key\r\nline]\r\n"
      "\"v\"=\"2\"\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\Software\\Probe\\two]\r\n\r\nlines]\r\n"
      "\"v\"=\"4\"\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\Software\\Probe\\value]\r\n\"v\"=\"5\"]\r\n"
      "\"v\"=\"6\"\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\Software\\Probe\\z]\r\n[HKEY_CURRENT_USER\\Software\\Probe\\Fake]]\r\n"
      "\"v\"=\"7\"\r\n"
      "\r\n";
  for (bool mark : {true, false}) {
    RegistryDocument doc = RegExportToDocument(Utf16(text, mark), "export", {"Software", "Probe"});
    const std::vector<std::string> probe = {"Software", "Probe"};
    EXPECT_EQ(doc.value(probe, "")->text(), "default");
    EXPECT_EQ(doc.value(probe, "cr\rname")->text(), "da\rta");
    EXPECT_EQ(doc.value(probe, "crlf\r\nname")->text(), "da\r\nta");
    EXPECT_EQ(doc.value(probe, "quote\"back\\")->text(), "q\"b\\");
    EXPECT_EQ(doc.value(probe, "tab\tname")->text(), "a\tb");
    EXPECT_EQ(doc.value(probe, "uni\xc3\xa9")->text(), "caf\xc3\xa9 \xf0\x9f\x98\x80");
    EXPECT_EQ(doc.value(probe, "n"), RegistryValue::Dword(42));
    EXPECT_EQ(doc.value(probe, "e"), RegistryValue::String("%P%", RegExpandSz));
    EXPECT_EQ(doc.value(probe, "empty"), RegistryValue::Binary({}));
    std::vector<std::uint8_t> long26;
    for (int i = 0; i < 26; ++i) long26.push_back(static_cast<std::uint8_t>(i));
    EXPECT_EQ(doc.value(probe, "long"), RegistryValue::Binary(long26));
    EXPECT_EQ(doc.subkeyNames(probe),
              (std::vector<std::string>{"brack]", "empty", "key\nline", "key\r\nline", "two]\r\n\r\nlines",
                                        "value]\r\n\"v\"=\"5\"", "z]\r\n[HKEY_CURRENT_USER"}));
    // A key line right after another is a part of its name (here a path).
    EXPECT_EQ(doc.value({"Software", "Probe", "z]\r\n[HKEY_CURRENT_USER", "Software", "Probe", "Fake]"}, "v")->text(),
              "7");
    EXPECT_FALSE(doc.keyExists({"Software", "Probe", "Fake]"}));
    EXPECT_EQ(doc.value({"Software", "Probe", "key\nline"}, "v")->text(), "1");
    EXPECT_EQ(doc.value({"Software", "Probe", "key\r\nline"}, "v")->text(), "2");
    EXPECT_EQ(doc.value({"Software", "Probe", "brack]"}, "v")->text(), "3");
    EXPECT_EQ(doc.value({"Software", "Probe", "two]\r\n\r\nlines"}, "v")->text(), "4");
    EXPECT_EQ(doc.value({"Software", "Probe", "value]\r\n\"v\"=\"5\""}, "v")->text(), "6");
    EXPECT_TRUE(doc.keyExists({"Software", "Probe", "empty"}));
  }
}

// An export of the whole hive starts with the hive's root, which Wine's file
// has no place for values in; text and lone halves of surrogate pairs come
// through whole.
TEST(RegExportReader, WholeHiveAndEveryUnit) {
  std::string bytes = Utf16(
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER]\r\n\"root\"=\"r\"\r\n\r\n"
      "[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"");
  bytes += std::string("\x00\xd8", 2);  // a lone high surrogate
  bytes += Utf16("x\"\r\n", false);
  RegistryDocument doc = RegExportToDocument(bytes, "export", {});
  EXPECT_EQ(doc.value({"A"}, "v"), RegistryValue::Binary({0x00, 0xd8, 'x', 0, 0, 0}, RegSz));
  EXPECT_EQ(doc.subkeyNames({}), std::vector<std::string>{"A"});
}

// A text that is not what the reg tool writes is refused, naming the line.
TEST(RegExportReader, RefusesWhatDoesNotRead) {
  struct Case {
    const char* what;
    std::string text;
    int line;
  };
  const std::string head = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n";
  const Case cases[] = {
      {"another first line", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n", 1},
      {"value before any key", "Windows Registry Editor Version 5.00\r\n\"v\"=\"1\"\r\n", 2},
      {"another hive", "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n", 3},
      {"key without ]", "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\A\r\n", 3},
      {"empty key name", "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\A\\\\B]\r\n", 3},
      {"short dword", head + "\"v\"=dword:2a\r\n", 4},
      {"bad hex byte", head + "\"v\"=hex:01,zz\r\n", 4},
      {"hex ending in a comma", head + "\"v\"=hex:01,\r\n", 4},
      {"hex going on nowhere", head + "\"v\"=hex:01,\\\r\n", 4},
      {"unknown escape", head + "\"v\"=\"a\\qb\"\r\n", 4},
      {"text after the value", head + "\"v\"=\"a\" x\r\n", 4},
      {"no closing quote", head + "\"v\"=\"a\r\n", 4},
      {"unknown form", head + "\"v\"=qword:1\r\n", 4},
      {"stray text", head + "hello\r\n", 4},
      {"stray text after a blank line", head + "\"v\"=\"1\"\r\n\r\nhello\r\n", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      ReadRegText(Utf16(c.text), "the export");
      ADD_FAILURE() << "no error";
    } catch (const ERegistryFileError& e) {
      EXPECT_EQ(e.line(), c.line);
      EXPECT_EQ(e.file(), "the export");
    }
  }
  EXPECT_THROW(ReadRegText(std::string("\xFF\xFE\x41", 3), "odd"), ERegistryFileError);
  // An export lists nothing outside the key it was asked for, and deletes nothing.
  EXPECT_THROW(RegExportToDocument(Utf16(head), "x", {"B"}), ERegistryException);
  EXPECT_THROW(RegExportToDocument(Utf16(head + "\"v\"=-\r\n"), "x", {"A"}), ERegistryException);
  EXPECT_THROW(
      RegExportToDocument(Utf16("Windows Registry Editor Version 5.00\r\n\r\n[-HKEY_CURRENT_USER\\A]\r\n"), "x", {"A"}),
      ERegistryException);
}

// Wine folds names one UTF-16 unit at a time through its own table: it
// keeps apart what Unicode's simple upper case merges (I and dotless i, s
// and long s, Dz and its title case, micro and mu), and folds nothing above
// U+FFFF.
TEST(RegistryNames, FoldAsWineDoes) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"i", "I", true},
      {"I", "\xc4\xb1", false},                         // dotless i
      {"i", "\xc4\xb0", false},                         // I with dot
      {"s", "\xc5\xbf", false},                         // long s
      {"S", "\xc5\xbf", false},                         //
      {"\xc7\x84", "\xc7\x85", false},                  // DZ with caron, Dz with caron
      {"\xc7\x84", "\xc7\x86", true},                   // DZ, dz
      {"\xc2\xb5", "\xce\x9c", false},                  // micro sign, capital mu
      {"\xce\xbc", "\xce\x9c", true},                   // mu
      {"\xc3\xa9", "\xc3\x89", true},                   // e acute
      {"\xc3\xbf", "\xc5\xb8", true},                   // y with diaeresis
      {"\xe1\xba\x9e", "\xc3\x9f", false},              // capital sharp s, sharp s
      {"\xf0\x90\x90\xa8", "\xf0\x90\x90\x80", false},  // Deseret: above U+FFFF
      {"\xe2\x84\xaa", "k", false},                     // Kelvin sign
      {"\xe1\xbe\x80", "\xe1\xbe\x88", true},           // alpha with psili and ypogegrammeni, its title case
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(NamesEqual(c.a, c.b), c.same);
    EXPECT_EQ(NamesEqual(std::string("Software\\") + c.a + "x", std::string("SOFTWARE\\") + c.b + "X"), c.same);
    EXPECT_EQ(FoldName(c.a) == FoldName(c.b), c.same);
  }
  // So a hive holding both reads, and a write of one leaves the other.
  RegistryDocument doc = RegistryDocument::Parse(
      std::string("WINE REGISTRY Version 2\n\n[I] 0\n\"I\"=\"1\"\n\"\\x131\"=\"2\"\n\n[\\x131] 0\n"), "x");
  EXPECT_EQ(doc.subkeyNames({}), (std::vector<std::string>{"I", "\xc4\xb1"}));
  EXPECT_TRUE(doc.setValue({"I"}, "\xc4\xb1", RegistryValue::String("3")));
  EXPECT_EQ(doc.value({"I"}, "I")->text(), "1");
  EXPECT_EQ(doc.value({"i"}, "\xc4\xb1")->text(), "3");
}

// INI files with the Windows profile rules: "[section]" headers, "key=value"
// lines, section and key names matched ignoring case, the first of duplicate
// sections or keys wins, names and values trimmed, a value in matching
// quotes read without them, lines starting with ';' kept as comments,
// sections and keys in file order.
//
// TMemIniFile works on a copy in memory and writes it with UpdateFile;
// TIniFile writes every change to the file at once and reads the file afresh
// for every query, as the profile functions do.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/object.h"
#include "core/text.h"

namespace mirels {

class TStringList;

class TCustomIniFile : public TObject {
  MIRELS_CLASS(TCustomIniFile)
 public:
  ~TCustomIniFile() override = default;

  const std::string& FileName() const { return fileName_; }

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view ident) const;

  // The value, or `def` when the section or key is missing. A present key
  // with an empty value gives empty text.
  std::string ReadString(std::string_view section, std::string_view ident, std::string_view def) const;
  // Decimal or hexadecimal ("$FF", "0xFF"); `def` when missing or not a number.
  std::int64_t ReadInteger(std::string_view section, std::string_view ident, std::int64_t def) const;
  // An integer that is not 0; `def` when missing or not a number.
  bool ReadBool(std::string_view section, std::string_view ident, bool def) const;
  double ReadFloat(std::string_view section, std::string_view ident, double def) const;

  // Adds the section at the end and the key at the end of its section when
  // missing. A value that would not survive a reading unchanged (line breaks,
  // blanks at either end, surrounding quotes) is kept readable: line breaks
  // become single spaces, and blanks or quotes at the ends put the whole
  // value in double quotes.
  void WriteString(std::string_view section, std::string_view ident, std::string_view value);
  // WriteString of every (ident, value) pair in order, with the same result,
  // in one pass: time linear in the section's length and the pairs' count
  // rather than their product.
  void WriteStrings(std::string_view section, const std::vector<std::pair<std::string, std::string>>& values);
  void WriteInteger(std::string_view section, std::string_view ident, std::int64_t value);
  void WriteBool(std::string_view section, std::string_view ident, bool value);  // "1" / "0"
  void WriteFloat(std::string_view section, std::string_view ident, double value);

  // Fill `list` (cleared first) with section names / key names of a section /
  // its lines as key=value (bare lines as they are), in file order.
  void ReadSections(TStringList& list) const;
  void ReadSection(std::string_view section, TStringList& list) const;
  void ReadSectionValues(std::string_view section, TStringList& list) const;

  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view ident);

  // Writes the document to the file (through a temporary file and a
  // rename, so a failure never leaves a half-written file). Raises
  // std::runtime_error when the file cannot be written.
  virtual void UpdateFile();

  // The document as text (CR LF line ends) and from text.
  std::string Text() const;
  void SetText(std::string_view text);
  void GetStrings(TStringList& list) const;
  void SetStrings(const TStringList& list);
  void Clear();

  // Encoding used when writing; taken from the file's byte-order mark when
  // one was read. Files without a mark are read as UTF-8 when they are valid
  // UTF-8, otherwise as ANSI.
  const Encoding& FileEncoding() const { return *encoding_; }
  void SetFileEncoding(const Encoding& e) { encoding_ = &e; }

 protected:
  TCustomIniFile() = default;
  explicit TCustomIniFile(std::string fileName, const Encoding* encoding);

  struct Line {
    std::string key;    // trimmed name; empty for comments
    std::string value;  // trimmed raw value (quotes kept)
    std::string raw;    // comments and bare lines as they were
    bool hasValue = false;
    bool comment = false;
  };
  struct Section {
    std::string name;
    std::vector<Line> lines;
  };

  // Hooks for the write-through form.
  virtual void BeforeRead() const {}
  virtual void AfterWrite() {}

  void LoadFromFile();
  const Section* findSection(std::string_view name) const;
  Section* findSection(std::string_view name);
  static const Line* findKey(const Section& s, std::string_view ident);

  std::string fileName_;
  const Encoding* encoding_ = &Encoding::UTF8NoBom();
  std::vector<std::string> preamble_;  // comment lines before the first section
  std::vector<Section> sections_;
};

class TMemIniFile : public TCustomIniFile {
  MIRELS_CLASS(TMemIniFile)
 public:
  TMemIniFile() = default;
  // Reads the file when it exists; a missing file starts empty.
  explicit TMemIniFile(std::string fileName, const Encoding* encoding = nullptr)
      : TCustomIniFile(std::move(fileName), encoding) {}
  // Re-reads the file, dropping unsaved changes.
  void Reload();
};

class TIniFile : public TCustomIniFile {
  MIRELS_CLASS(TIniFile)
 public:
  TIniFile() = default;
  explicit TIniFile(std::string fileName) : TCustomIniFile(std::move(fileName), nullptr) {}

 protected:
  void BeforeRead() const override;
  void AfterWrite() override;
};

}  // namespace mirels

// The runtime's list of strings: lines with an optional object each, text
// with line breaks, delimited and comma text, name=value pairs, and an
// optionally sorted mode with a duplicates policy.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/object.h"
#include "core/text.h"

namespace mirels {

// The runtime's base of objects that can be assigned to each other.
class TPersistent : public TObject {
  MIRELS_CLASS(TPersistent)
 public:
  TPersistent() = default;
};

// Errors of the list: an index outside the lines, a duplicate refused, an
// operation not allowed on a sorted list.
class EStringListError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

// The abstract list of strings; TStringList is the one used everywhere.
class TStrings : public TPersistent {
  MIRELS_CLASS(TStrings)
 protected:
  TStrings() = default;
};

class TStringList : public TStrings {
  MIRELS_CLASS(TStringList)
 public:
  TStringList() = default;
  explicit TStringList(bool ownsObjects) : ownsObjects_(ownsObjects) {}
  TStringList(const TStringList& other);
  TStringList& operator=(const TStringList& other);  // Assign: lines and settings, objects shared
  ~TStringList() override;

  // Lines.
  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& Strings(int index) const;
  const std::string& operator[](int index) const { return Strings(index); }
  void SetStrings(int index, std::string s);  // refused on a sorted list
  TObject* Objects(int index) const;
  void SetObjects(int index, TObject* obj);  // an owned object being replaced is freed

  int Add(std::string s);  // the line's index; an ignored duplicate gives the index of its equal
  int AddObject(std::string s, TObject* obj);
  int AddPair(std::string_view name, std::string_view value, TObject* obj = nullptr);
  void Append(std::string s) { Add(std::move(s)); }
  void AddStrings(const TStringList& other);
  void AddStrings(const std::vector<std::string>& lines);
  void Insert(int index, std::string s);  // refused on a sorted list
  void InsertObject(int index, std::string s, TObject* obj);
  void Delete(int index);  // frees an owned object
  void Clear();            // frees owned objects
  void Exchange(int a, int b);
  void Move(int from, int to);
  // Removes the line's object from the list without freeing it.
  TObject* Extract(int index);

  int IndexOf(std::string_view s) const;
  int IndexOfObject(const TObject* obj) const;
  // Binary search of a sorted list: true when found; `index` is the match
  // (the first of equal lines when duplicates are accepted) or the insertion
  // point.
  bool Find(std::string_view s, int& index) const;

  // Sorting.
  bool Sorted() const { return sorted_; }
  void SetSorted(bool v);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates d) { duplicates_ = d; }
  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool v);
  void Sort();
  // Sorts with a comparison of (list, index a, index b); stable.
  void CustomSort(const std::function<int(const TStringList&, int, int)>& compare);
  // The list's comparison of two lines (case by CaseSensitive, locale order).
  int CompareStrings(std::string_view a, std::string_view b) const;

  // Objects.
  bool OwnsObjects() const { return ownsObjects_; }
  void SetOwnsObjects(bool v) { ownsObjects_ = v; }

  // Text: every line followed by LineBreak (the last one too while
  // TrailingLineBreak). Setting splits at CR LF, LF or CR when LineBreak is
  // CR LF, otherwise at LineBreak exactly.
  std::string Text() const;
  void SetText(std::string_view text);
  const std::string& LineBreak() const { return lineBreak_; }
  void SetLineBreak(std::string lb) { lineBreak_ = std::move(lb); }
  bool TrailingLineBreak() const { return trailingLineBreak_; }
  void SetTrailingLineBreak(bool v) { trailingLineBreak_ = v; }

  // Delimited text.
  char Delimiter() const { return delimiter_; }
  void SetDelimiter(char c) { delimiter_ = c; }
  char QuoteChar() const { return quoteChar_; }
  void SetQuoteChar(char c) { quoteChar_ = c; }
  bool StrictDelimiter() const { return strictDelimiter_; }
  void SetStrictDelimiter(bool v) { strictDelimiter_ = v; }
  std::string DelimitedText() const;
  void SetDelimitedText(std::string_view text);
  std::string CommaText() const;  // delimited text with ',' and '"'
  void SetCommaText(std::string_view text);

  // name=value lines.
  char NameValueSeparator() const { return nameValueSeparator_; }
  void SetNameValueSeparator(char c) { nameValueSeparator_ = c; }
  std::string Names(int index) const;           // empty for a line without separator
  std::string ValueFromIndex(int index) const;  // text after the first separator
  void SetValueFromIndex(int index, std::string_view value);
  std::string Values(std::string_view name) const;  // empty when missing
  // Sets the value of a name: replaces its line, adds one, or deletes the
  // line when the value is empty.
  void SetValues(std::string_view name, std::string_view value);
  int IndexOfName(std::string_view name) const;  // compared as CompareStrings does

  // Whole files. Reading: a byte-order mark picks the encoding and is
  // skipped; without one the given encoding decodes, or, when none is given,
  // UTF-8 for valid UTF-8 and ANSI otherwise. Writing: the given encoding
  // with its preamble, else the encoding the list was read with, else ANSI
  // when every character fits it and UTF-8 with its mark otherwise (so no
  // character is lost). Both raise std::runtime_error when the file cannot
  // be read or written.
  void LoadFromFile(const std::string& fileName, const Encoding* encoding = nullptr);
  void SaveToFile(const std::string& fileName, const Encoding* encoding = nullptr) const;
  const Encoding* LoadedEncoding() const { return loadedEncoding_; }

  std::vector<std::string> ToVector() const;
  bool Equals(const TStringList& other) const;  // same lines in order

  // Update bracketing (kept for callers that bracket bulk changes).
  void BeginUpdate() { ++updateCount_; }
  void EndUpdate() {
    if (updateCount_ > 0) --updateCount_;
  }

  // Range-for over the lines.
  struct Item {
    std::string s;
    TObject* obj = nullptr;
  };
  class const_iterator {
   public:
    explicit const_iterator(std::vector<Item>::const_iterator it) : it_(it) {}
    const std::string& operator*() const { return it_->s; }
    const_iterator& operator++() {
      ++it_;
      return *this;
    }
    bool operator!=(const const_iterator& o) const { return it_ != o.it_; }

   private:
    std::vector<Item>::const_iterator it_;
  };
  const_iterator begin() const { return const_iterator(items_.begin()); }
  const_iterator end() const { return const_iterator(items_.end()); }

 private:
  void checkIndex(int index) const;
  void insertItem(int index, std::string s, TObject* obj);
  void freeObject(TObject* obj);

  std::vector<Item> items_;
  bool sorted_ = false;
  TDuplicates duplicates_ = dupIgnore;
  bool caseSensitive_ = false;
  bool ownsObjects_ = false;
  std::string lineBreak_ = "\r\n";
  bool trailingLineBreak_ = true;
  char delimiter_ = ',';
  char quoteChar_ = '"';
  bool strictDelimiter_ = false;
  char nameValueSeparator_ = '=';
  int updateCount_ = 0;
  const Encoding* loadedEncoding_ = nullptr;
};

}  // namespace mirels

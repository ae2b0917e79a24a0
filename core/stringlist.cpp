/*
 * Holds lines of text, with an object pointer beside each, in one vector, and converts that vector
 * to and from line-broken text, delimited text, name=value pairs and files. Add and its relatives
 * end in AddObject, which appends on an unsorted list and asks Find for the place on a sorted one.
 * While sorted_ is set, Find relies on the vector being ordered by CompareStrings, which is why
 * SetStrings, Insert and Move refuse a sorted list and the value setters take a line out and add
 * it again. Loading decodes the bytes, remembers the encoding for a later save and passes the text
 * to SetText.
 */
#include "core/stringlist.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/reflectlist.h"
#include "core/text.h"
#include "core/utf8path.h"

namespace mirels {

MIRELS_DEFINE_CLASS(TPersistent, "System.Classes", TObject) {}
MIRELS_DEFINE_CLASS(TStrings, "System.Classes", TPersistent) {}
MIRELS_DEFINE_CLASS(TStringList, "System.Classes", TStrings) {
  // Count has no setter because it is derived from the number of lines.
  c.property("Count", &TStringList::Count, nullptr, Visibility::Public);
  c.property("Text", &TStringList::Text, &TStringList::SetText, Visibility::Public);
  c.property("CommaText", &TStringList::CommaText, &TStringList::SetCommaText, Visibility::Public);
  c.property("Sorted", &TStringList::Sorted, &TStringList::SetSorted, Visibility::Public);
  c.property("CaseSensitive", &TStringList::CaseSensitive, &TStringList::SetCaseSensitive, Visibility::Public);
  // Reflection sees the list as plain strings: it reads by count and index and refills through
  // Clear and Add, so a sorted list still places the lines itself and the objects are not carried
  // along.
  c.info().list = reflect::ValueItems<TStringList>(
      [](const TStringList& l) -> std::int64_t { return l.Count(); },
      [](const TStringList& l, std::int64_t i) { return Variant(l.Strings(static_cast<int>(i))); }, TypeKind::UString,
      "string", [](TStringList& l) { l.Clear(); }, [](TStringList& l, const Variant& v) { l.Add(v.toString()); });
}

namespace {
[[noreturn]] void IndexError(int index) {
  throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}
[[noreturn]] void SortedError() { throw EStringListError("Operation not allowed on sorted list"); }
}  // namespace

// The members start at their defaults, so ownsObjects_ is false here and the Clear inside the
// assignment has nothing to free.
TStringList::TStringList(const TStringList& other) : TStrings() { *this = other; }

TStringList& TStringList::operator=(const TStringList& other) {
  if (this == &other) return *this;
  Clear();
  // Objects are shared with the source, so the copy never owns them.
  sorted_ = other.sorted_;
  duplicates_ = other.duplicates_;
  caseSensitive_ = other.caseSensitive_;
  lineBreak_ = other.lineBreak_;
  trailingLineBreak_ = other.trailingLineBreak_;
  delimiter_ = other.delimiter_;
  quoteChar_ = other.quoteChar_;
  strictDelimiter_ = other.strictDelimiter_;
  nameValueSeparator_ = other.nameValueSeparator_;
  loadedEncoding_ = other.loadedEncoding_;
  // The items are taken as a block instead of through Add. Their order stays valid because the
  // sorted flag and the case rule were copied with them.
  items_ = other.items_;
  return *this;
}

TStringList::~TStringList() {
  if (ownsObjects_)
    for (Item& it : items_) delete it.obj;
}

void TStringList::checkIndex(int index) const {
  if (index < 0 || index >= Count()) IndexError(index);
}

void TStringList::freeObject(TObject* obj) {
  if (ownsObjects_) delete obj;
}

const std::string& TStringList::Strings(int index) const {
  checkIndex(index);
  return items_[static_cast<size_t>(index)].s;
}

void TStringList::SetStrings(int index, std::string s) {
  // Editing in place could put the line out of order, and Find would then miss lines that are
  // present.
  if (sorted_) SortedError();
  checkIndex(index);
  items_[static_cast<size_t>(index)].s = std::move(s);
}

TObject* TStringList::Objects(int index) const {
  checkIndex(index);
  return items_[static_cast<size_t>(index)].obj;
}

void TStringList::SetObjects(int index, TObject* obj) {
  checkIndex(index);
  TObject*& slot = items_[static_cast<size_t>(index)].obj;
  // Storing the same pointer again must not free it, or the slot would keep a deleted object.
  // Objects play no part in the order, so this is allowed on a sorted list.
  if (slot != obj) freeObject(slot);
  slot = obj;
}

// Does no checking of its own: the index must lie in 0..Count, which AddObject gets from Count or
// Find and InsertObject tests beforehand.
void TStringList::insertItem(int index, std::string s, TObject* obj) {
  items_.insert(items_.begin() + index, Item{std::move(s), obj});
}

int TStringList::Add(std::string s) { return AddObject(std::move(s), nullptr); }

int TStringList::AddObject(std::string s, TObject* obj) {
  // Count is the append position; on a sorted list Find overwrites it with the match or the
  // insertion point.
  int index = Count();
  if (sorted_) {
    if (Find(s, index)) {
      // The duplicates rule is applied on sorted lists alone. Here the existing line stays as it
      // is and the object passed in is not stored. With dupAccept the new line goes in front of
      // its equals, since Find then reports the first of them.
      if (duplicates_ == dupIgnore) return index;
      if (duplicates_ == dupError) throw EStringListError("String list does not allow duplicates");
    }
  }
  insertItem(index, std::move(s), obj);
  return index;
}

int TStringList::AddPair(std::string_view name, std::string_view value, TObject* obj) {
  std::string line(name);
  line += nameValueSeparator_;
  line += value;
  return AddObject(std::move(line), obj);
}

void TStringList::AddStrings(const TStringList& other) {
  // Adding to items_ while iterating over it would invalidate the loop's iterators, so a list
  // added to itself is read from a copy.
  if (&other == this) {
    TStringList copy(other);
    AddStrings(copy);
    return;
  }
  for (const Item& it : other.items_) AddObject(it.s, it.obj);
}

void TStringList::AddStrings(const std::vector<std::string>& lines) {
  for (const std::string& s : lines) Add(s);
}

void TStringList::Insert(int index, std::string s) { InsertObject(index, std::move(s), nullptr); }

void TStringList::InsertObject(int index, std::string s, TObject* obj) {
  if (sorted_) SortedError();
  // Count itself is a valid position here and means appending, unlike in checkIndex.
  if (index < 0 || index > Count()) IndexError(index);
  insertItem(index, std::move(s), obj);
}

void TStringList::Delete(int index) {
  checkIndex(index);
  TObject* obj = items_[static_cast<size_t>(index)].obj;
  // The line leaves the vector before its object is freed, so a destructor that looks at the list
  // no longer finds the pointer.
  items_.erase(items_.begin() + index);
  freeObject(obj);
}

void TStringList::Clear() {
  std::vector<Item> old;
  // The items are swapped out first, so the list is already empty while the owned objects are
  // being destroyed.
  old.swap(items_);
  if (ownsObjects_)
    for (Item& it : old) delete it.obj;
}

void TStringList::Exchange(int a, int b) {
  checkIndex(a);
  checkIndex(b);
  std::swap(items_[static_cast<size_t>(a)], items_[static_cast<size_t>(b)]);
}

void TStringList::Move(int from, int to) {
  // Equal positions return before the sorted and range checks, so such a call does nothing even on
  // a sorted list.
  if (from == to) return;
  if (sorted_) SortedError();
  checkIndex(from);
  checkIndex(to);
  Item it = std::move(items_[static_cast<size_t>(from)]);
  items_.erase(items_.begin() + from);
  // `to` is the line's final index, counted after the removal: moving 0 to 2 in a,b,c,d leaves
  // b,c,d and then gives b,c,a,d. The last index is valid too, as it equals the shortened size.
  items_.insert(items_.begin() + to, std::move(it));
}

// Drops the line's text as well; the caller receives the object and, on an owning list, the duty
// to free it.
TObject* TStringList::Extract(int index) {
  checkIndex(index);
  TObject* obj = items_[static_cast<size_t>(index)].obj;
  items_.erase(items_.begin() + index);
  return obj;
}

int TStringList::CompareStrings(std::string_view a, std::string_view b) const {
  return caseSensitive_ ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}

// Halves the range until l passes h, leaving l at the first line not less than s. Looking for d in
// a,c,e tests c, then e, and ends with index 2 and false. The list must already be ordered by
// CompareStrings.
bool TStringList::Find(std::string_view s, int& index) const {
  bool found = false;
  int l = 0, h = Count() - 1;
  while (l <= h) {
    int i = (l + h) / 2;
    int c = CompareStrings(items_[static_cast<size_t>(i)].s, s);
    if (c < 0) {
      l = i + 1;
    } else {
      h = i - 1;
      if (c == 0) {
        found = true;
        // Without accepted duplicates one match is enough: l = i together with h = i - 1 ends the
        // loop on it. With dupAccept the search goes on to the left to reach the first equal line.
        if (duplicates_ != dupAccept) l = i;
      }
    }
  }
  index = l;
  return found;
}

int TStringList::IndexOf(std::string_view s) const {
  if (sorted_) {
    int i = 0;
    return Find(s, i) ? i : -1;
  }
  // An unsorted list is scanned from the front, so the first of several equal lines is returned.
  for (int i = 0; i < Count(); ++i)
    if (CompareStrings(items_[static_cast<size_t>(i)].s, s) == 0) return i;
  return -1;
}

int TStringList::IndexOfObject(const TObject* obj) const {
  for (int i = 0; i < Count(); ++i)
    if (items_[static_cast<size_t>(i)].obj == obj) return i;
  return -1;
}

void TStringList::SetSorted(bool v) {
  // Sorting comes before the flag is set. Equal lines already in the list stay, as the duplicates
  // rule acts on adding; turning the flag off leaves the order as it is.
  if (v && !sorted_) Sort();
  sorted_ = v;
}

void TStringList::SetCaseSensitive(bool v) {
  if (v == caseSensitive_) return;
  caseSensitive_ = v;
  // The case rule changes how lines differing in case are ordered, so the old order may no longer
  // suit Find.
  if (sorted_) Sort();
}

void TStringList::Sort() {
  std::stable_sort(items_.begin(), items_.end(),
                   [this](const Item& a, const Item& b) { return CompareStrings(a.s, b.s) < 0; });
}

// Leaves sorted_ alone, because an order made by a foreign comparison is not one that Find could
// search.
void TStringList::CustomSort(const std::function<int(const TStringList&, int, int)>& compare) {
  // Sort a permutation so the comparison always sees the list as it was.
  std::vector<int> order(items_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
  std::vector<Item> sortedItems;
  sortedItems.reserve(items_.size());
  // The lines are moved out after the sort has finished, since the comparison reads them. For
  // c,a,b in alphabetical order the permutation is 1,2,0.
  for (int i : order) sortedItems.push_back(std::move(items_[static_cast<size_t>(i)]));
  items_ = std::move(sortedItems);
}

std::string TStringList::Text() const {
  std::string r;
  for (size_t i = 0; i < items_.size(); ++i) {
    r += items_[i].s;
    if (trailingLineBreak_ || i + 1 < items_.size()) r += lineBreak_;
  }
  return r;
}

void TStringList::SetText(std::string_view text) {
  Clear();
  size_t pos = 0;
  if (lineBreak_ == "\r\n") {
    // Accepts CR LF, LF and CR, even mixed: a CR LF b LF gives a and b. A break at the end adds no
    // empty line, but two breaks in a row give one between them.
    while (pos < text.size()) {
      size_t start = pos;
      while (pos < text.size() && text[pos] != '\r' && text[pos] != '\n') ++pos;
      Add(std::string(text.substr(start, pos - start)));
      if (pos < text.size() && text[pos] == '\r') ++pos;
      if (pos < text.size() && text[pos] == '\n') ++pos;
    }
    return;
  }
  // With no line break to search for, the whole text becomes a single line; an empty text gives an
  // empty list.
  if (lineBreak_.empty()) {
    if (!text.empty()) Add(std::string(text));
    return;
  }
  while (pos < text.size()) {
    size_t hit = text.find(lineBreak_, pos);
    if (hit == std::string_view::npos) hit = text.size();
    Add(std::string(text.substr(pos, hit - pos)));
    pos = std::min(text.size(), hit + lineBreak_.size());
  }
}

std::string TStringList::DelimitedText() const {
  // A single empty line is written as two quotes, because an empty result would read back as a
  // list with no lines.
  if (items_.size() == 1 && items_[0].s.empty()) return std::string(2, quoteChar_);
  std::string r;
  for (size_t i = 0; i < items_.size(); ++i) {
    const std::string& s = items_[i].s;
    bool quote = false;
    for (char ch : s) {
      auto u = static_cast<unsigned char>(ch);
      // These characters would split or end the piece when read back. A line "a b" is therefore
      // quoted normally but written bare in strict mode, where blanks do not separate.
      if (ch == '\0' || ch == quoteChar_ || ch == delimiter_ || (!strictDelimiter_ && u <= ' ')) {
        quote = true;
        break;
      }
    }
    if (i) r += delimiter_;
    r += quote && quoteChar_ != '\0' ? QuotedStr(s, quoteChar_) : s;
  }
  return r;
}

void TStringList::SetDelimitedText(std::string_view text) {
  Clear();
  text = text.substr(0, text.find('\0'));  // the runtime's text ends at a NUL
  const size_t n = text.size();
  const char* const t = text.data();
  const char delim = delimiter_, quote = quoteChar_;
  const bool strict = strictDelimiter_;
  auto blank = [&](size_t p) { return p < n && static_cast<unsigned char>(t[p]) <= ' '; };
  // A path list of thousands of entries is read at every start, so the text
  // is split in one pass: each piece is copied once into its own line, runs
  // between quotes are appended whole, and the lines are reserved up front
  // (one per delimiter, the count a strict list gets exactly).
  if (!sorted_) items_.reserve(static_cast<size_t>(std::count(t, t + n, delim)) + 1);
  auto addPiece = [&](std::string&& s) {
    // A sorted list places each line and applies its duplicates rule.
    if (sorted_)
      Add(std::move(s));
    else
      items_.push_back(Item{std::move(s), nullptr});
  };
  size_t p = 0;
  if (!strict)
    while (blank(p)) ++p;
  while (p < n) {
    std::string s;
    if (quote != '\0' && t[p] == quote) {
      // A quoted piece: a doubled quote stands for one, the next single one
      // closes it, and an unclosed one takes the rest of the text.
      ++p;
      for (;;) {
        const void* hit = std::memchr(t + p, quote, n - p);
        size_t q = hit ? static_cast<size_t>(static_cast<const char*>(hit) - t) : n;
        s.append(t + p, q - p);
        p = q;
        if (p >= n) break;
        if (p + 1 < n && t[p + 1] == quote) {
          s += quote;
          p += 2;
          continue;
        }
        ++p;  // the closing quote
        break;
      }
    } else {
      size_t start = p;
      if (strict) {
        const void* hit = std::memchr(t + p, delim, n - p);
        p = hit ? static_cast<size_t>(static_cast<const char*>(hit) - t) : n;
      } else {
        while (p < n && t[p] != delim && static_cast<unsigned char>(t[p]) > ' ') ++p;
      }
      s.assign(t + start, p - start);
    }
    addPiece(std::move(s));
    // Outside strict mode blanks separate pieces too, so "a b, c" gives a, b and c.
    if (!strict)
      while (blank(p)) ++p;
    if (p < n && t[p] == delim) {
      if (p + 1 == n) addPiece(std::string());  // a trailing delimiter ends with an empty piece
      do {
        ++p;
      } while (!strict && blank(p));
    }
  }
}

std::string TStringList::CommaText() const {
  TStringList& self = const_cast<TStringList&>(*this);
  char d = delimiter_, q = quoteChar_;
  self.delimiter_ = ',';
  self.quoteChar_ = '"';
  std::string r = DelimitedText();
  self.delimiter_ = d;
  self.quoteChar_ = q;
  return r;
}

void TStringList::SetCommaText(std::string_view text) {
  char d = delimiter_, q = quoteChar_;
  delimiter_ = ',';
  quoteChar_ = '"';
  // Adding to a sorted list that refuses duplicates can throw, and the list's own delimiter and
  // quote must be restored in that case as well.
  try {
    SetDelimitedText(text);
  } catch (...) {
    delimiter_ = d;
    quoteChar_ = q;
    throw;
  }
  delimiter_ = d;
  quoteChar_ = q;
}

std::string TStringList::Names(int index) const {
  const std::string& s = Strings(index);
  // The first separator decides: a=b=c has the name a and the value b=c.
  size_t p = s.find(nameValueSeparator_);
  return p == std::string::npos ? std::string() : s.substr(0, p);
}

std::string TStringList::ValueFromIndex(int index) const {
  // A negative index gives an empty value instead of an error, so a failed IndexOfName result can
  // be passed in; an index past the end still throws.
  if (index < 0) return std::string();
  const std::string& s = Strings(index);
  size_t p = s.find(nameValueSeparator_);
  return p == std::string::npos ? std::string() : s.substr(p + 1);
}

void TStringList::SetValueFromIndex(int index, std::string_view value) {
  if (value.empty()) {
    Delete(index);
    return;
  }
  std::string line = Names(index);
  line += nameValueSeparator_;
  line += value;
  if (sorted_) {
    // A sorted list keeps its order: the line is re-added rather than edited.
    TObject* obj = Extract(index);
    AddObject(std::move(line), obj);
  } else {
    // Unchecked access is enough here, as Names has already verified the index.
    items_[static_cast<size_t>(index)].s = std::move(line);
  }
}

int TStringList::IndexOfName(std::string_view name) const {
  // Scans even a sorted list, because the order is that of whole lines and not of names: "a b=1"
  // sorts before "a=1", since a blank precedes the separator.
  for (int i = 0; i < Count(); ++i) {
    const std::string& s = items_[static_cast<size_t>(i)].s;
    size_t p = s.find(nameValueSeparator_);
    if (p != std::string::npos && CompareStrings(std::string_view(s).substr(0, p), name) == 0) return i;
  }
  return -1;
}

std::string TStringList::Values(std::string_view name) const {
  int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStringList::SetValues(std::string_view name, std::string_view value) {
  int i = IndexOfName(name);
  if (value.empty()) {
    // Deleting also frees an owned object. An empty value for a missing name changes nothing.
    if (i >= 0) Delete(i);
    return;
  }
  std::string line(name);
  line += nameValueSeparator_;
  line += value;
  if (i < 0) {
    Add(std::move(line));
  } else if (sorted_) {
    TObject* obj = Extract(i);
    AddObject(std::move(line), obj);
  } else {
    items_[static_cast<size_t>(i)].s = std::move(line);
  }
}

void TStringList::LoadFromFile(const std::string& fileName, const Encoding* encoding) {
  std::ifstream in(PathFromUtf8(fileName), std::ios::binary);
  // Failing here leaves the lines already in the list untouched.
  if (!in) throw std::runtime_error("Cannot open file \"" + fileName + "\"");
  std::stringstream buf;
  buf << in.rdbuf();
  std::string bytes = buf.str();
  const Encoding& fallback = encoding ? *encoding : IsValidUtf8(bytes) ? Encoding::UTF8NoBom() : Encoding::ANSI();
  const Encoding* used = nullptr;
  std::string text = Encoding::Decode(bytes, fallback, &used);
  // The pointer is kept, not a copy. For a file without a mark it may be the caller's own
  // encoding, which must then outlive its use by this list.
  loadedEncoding_ = used;
  SetText(text);
}

void TStringList::SaveToFile(const std::string& fileName, const Encoding* encoding) const {
  std::string text = Text();
  const Encoding* e = encoding ? encoding : loadedEncoding_;
  if (!e) e = FitsAnsi(text) ? &Encoding::ANSI() : &Encoding::UTF8();
  std::string bytes = e->Encode(text);
  // The text is encoded before the file is opened, since opening it truncates the old content.
  // Binary mode keeps the line breaks as they are in the text.
  std::ofstream out(PathFromUtf8(fileName), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the test below also catches write errors that appear only then.
  out.close();
  if (!out) throw std::runtime_error("Cannot create file \"" + fileName + "\"");
}

std::vector<std::string> TStringList::ToVector() const {
  std::vector<std::string> r;
  r.reserve(items_.size());
  for (const Item& it : items_) r.push_back(it.s);
  return r;
}

bool TStringList::Equals(const TStringList& other) const {
  if (Count() != other.Count()) return false;
  // Compares the exact bytes, whatever CaseSensitive says, and ignores objects and settings.
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].s != other.items_[i].s) return false;
  return true;
}

}  // namespace mirels

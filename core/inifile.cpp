/*
 * Keeps an INI document as the comments ahead of the first section plus a list of sections, each
 * holding its parsed lines. SetText builds this model and Text turns it back into text;
 * LoadFromFile and UpdateFile add the decoding, encoding and file access around them. Queries and
 * edits run BeforeRead before they look anything up, and edits run AfterWrite once the model has
 * changed. In TIniFile those hooks reload and save the file, so a pointer into sections_ must be
 * taken after BeforeRead and not kept across calls.
 */
#include "core/inifile.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "core/formatsettings.h"
#include "core/stringlist.h"
#include "core/utf8path.h"

namespace mirels {

// The blocks are empty because these classes declare no fields or properties for the member
// tables. TCustomIniFile has a protected default constructor, so its description gets no factory
// and it cannot be created by name; the two classes derived from it can.
MIRELS_DEFINE_CLASS(TCustomIniFile, "System.IniFiles", TObject) {}
MIRELS_DEFINE_CLASS(TMemIniFile, "System.IniFiles", TCustomIniFile) {}
MIRELS_DEFINE_CLASS(TIniFile, "System.IniFiles", TCustomIniFile) {}

namespace {

// The length test stops a lone quote character from counting as both its own opening and closing
// quote.
bool IsQuoted(std::string_view v) {
  return v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front();
}

// The value as a reader sees it: one pair of matching outer quotes removed.
std::string Unquote(std::string_view v) {
  if (IsQuoted(v)) return std::string(v.substr(1, v.size() - 2));
  return std::string(v);
}

// The value as it is written so that Unquote(Trim(line value)) gives it back.
std::string StoredValue(std::string_view value) {
  // Line breaks are replaced first because they can create a blank end: "a" followed by CR LF
  // becomes "a" and one space, which then has to be quoted. CR LF counts as one break, while two
  // LF give two spaces.
  std::string v;
  v.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
      v += ' ';
    } else {
      v += c;
    }
  }
  // The casts matter where char is signed: a UTF-8 byte such as 0xC3 would otherwise be negative
  // and pass for a blank.
  bool blankEnds = !v.empty() &&
                   (static_cast<unsigned char>(v.front()) <= ' ' || static_cast<unsigned char>(v.back()) <= ' ');
  // A value that already has outer quotes gets a second pair, since reading removes exactly one:
  // 'x' is stored as "'x'" and reads back as 'x' with its own quotes.
  if (blankEnds || IsQuoted(v)) return "\"" + v + "\"";
  return v;
}

}  // namespace

TCustomIniFile::TCustomIniFile(std::string fileName, const Encoding* encoding) : fileName_(std::move(fileName)) {
  if (encoding) encoding_ = encoding;
  LoadFromFile();
  // Set again because loading an existing file replaces encoding_ with what the file used; the
  // caller's explicit choice has to win for later writes.
  if (encoding) encoding_ = encoding;
}

// Clears before trying the file, so with no name or a file that cannot be opened the document ends
// up empty, without an error, and encoding_ keeps its value.
void TCustomIniFile::LoadFromFile() {
  Clear();
  if (fileName_.empty()) return;
  std::ifstream in(PathFromUtf8(fileName_), std::ios::binary);
  if (!in) return;
  std::stringstream buf;
  buf << in.rdbuf();
  std::string bytes = buf.str();
  const Encoding* byBom = Encoding::FromBom(bytes);
  const Encoding* used = nullptr;
  const Encoding& fallback = IsValidUtf8(bytes) ? Encoding::UTF8NoBom() : Encoding::ANSI();
  std::string text = Encoding::Decode(bytes, fallback, &used);
  // Remembers how the file was read so that UpdateFile writes it back in the same encoding.
  encoding_ = byBom ? byBom : used;
  SetText(text);
}

void TMemIniFile::Reload() { LoadFromFile(); }

// Queries are const, yet here each one replaces the whole model with the file's present content,
// hence the cast.
void TIniFile::BeforeRead() const { const_cast<TIniFile*>(this)->LoadFromFile(); }
void TIniFile::AfterWrite() { UpdateFile(); }

void TCustomIniFile::Clear() {
  preamble_.clear();
  sections_.clear();
}

// Rebuilds the model from text without calling the hooks. In a TIniFile the new text therefore
// lasts only until the next query or edit reloads the file, unless UpdateFile is called first.
void TCustomIniFile::SetText(std::string_view text) {
  Clear();
  Section* current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = pos;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    std::string line = Trim(text.substr(pos, end - pos));
    pos = end;
    // CR LF, a lone CR and a lone LF each end one line. Blank lines are dropped, and Text puts its
    // own between sections.
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
    if (line.empty()) continue;
    if (line[0] == '[') {
      // For "[abc]" close is 4, so three characters from index 1 are taken. Text after the bracket
      // is ignored, and a header without a closing bracket uses the rest of the line as its name.
      size_t close = line.find(']');
      std::string name = Trim(
          std::string_view(line).substr(1, close == std::string::npos ? std::string::npos : close - 1));
      sections_.push_back(Section{name, {}});
      // A later push_back may move the sections, but current is set anew after each one, so it
      // never points at old storage.
      current = &sections_.back();
      continue;
    }
    if (line[0] == ';') {
      if (current)
        current->lines.push_back(Line{"", "", line, false, true});
      else
        preamble_.push_back(line);
      continue;
    }
    if (!current) continue;  // lines before any section belong to none
    Line l;
    // Only the first equals sign splits the line: "a=b=c" has key "a" and value "b=c". A line
    // without one is kept as a bare key.
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      l.key = line;
      l.raw = line;
    } else {
      l.key = Trim(std::string_view(line).substr(0, eq));
      l.value = Trim(std::string_view(line).substr(eq + 1));
      l.hasValue = true;
    }
    current->lines.push_back(std::move(l));
  }
}

// Writes the normalized form: a blank line between sections, no blanks around the equals sign, and
// stored quotes left in place. Comments and bare lines come from raw, as key and value do not hold
// them in full.
std::string TCustomIniFile::Text() const {
  std::string out;
  for (const std::string& c : preamble_) out += c + "\r\n";
  bool first = true;
  for (const Section& s : sections_) {
    if (!first) out += "\r\n";
    first = false;
    out += "[" + s.name + "]\r\n";
    for (const Line& l : s.lines) {
      if (l.comment || !l.hasValue)
        out += l.raw;
      else
        out += l.key + "=" + l.value;
      out += "\r\n";
    }
  }
  return out;
}

void TCustomIniFile::GetStrings(TStringList& list) const { list.SetText(Text()); }
void TCustomIniFile::SetStrings(const TStringList& list) { SetText(list.Text()); }

void TCustomIniFile::UpdateFile() {
  if (fileName_.empty()) return;
  namespace fs = std::filesystem;
  fs::path target(fileName_);
  fs::path temp = target;
  // The temporary file sits beside the target, so the rename stays within one directory and can
  // replace the old file in a single step.
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    std::string bytes = encoding_->Encode(Text());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed before the test, because buffered bytes may fail to reach the disk only at this
    // point.
    out.close();
    if (!out) {
      std::error_code ec;
      fs::remove(temp, ec);
      throw std::runtime_error("Unable to write to " + fileName_);
    }
  }
  std::error_code ec;
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    throw std::runtime_error("Unable to write to " + fileName_);
  }
}

const TCustomIniFile::Section* TCustomIniFile::findSection(std::string_view name) const {
  for (const Section& s : sections_)
    if (AnsiSameText(s.name, name)) return &s;
  return nullptr;
}

TCustomIniFile::Section* TCustomIniFile::findSection(std::string_view name) {
  return const_cast<Section*>(static_cast<const TCustomIniFile*>(this)->findSection(name));
}

// Returns the first line with this name. Comments are skipped explicitly because their key is
// empty and would match an empty ident.
const TCustomIniFile::Line* TCustomIniFile::findKey(const Section& s, std::string_view ident) {
  for (const Line& l : s.lines)
    if (!l.comment && AnsiSameText(l.key, ident)) return &l;
  return nullptr;
}

bool TCustomIniFile::SectionExists(std::string_view section) const {
  BeforeRead();
  return findSection(section) != nullptr;
}

bool TCustomIniFile::ValueExists(std::string_view section, std::string_view ident) const {
  BeforeRead();
  const Section* s = findSection(section);
  return s && findKey(*s, ident);
}

std::string TCustomIniFile::ReadString(std::string_view section, std::string_view ident, std::string_view def) const {
  BeforeRead();
  const Section* s = findSection(section);
  const Line* l = s ? findKey(*s, ident) : nullptr;
  if (!l) return std::string(def);
  // A bare line counts as present: its value is empty, so the caller gets empty text and not def.
  return Unquote(l->value);
}

std::int64_t TCustomIniFile::ReadInteger(std::string_view section, std::string_view ident, std::int64_t def) const {
  return StrToInt64Def(ReadString(section, ident, ""), def);
}

bool TCustomIniFile::ReadBool(std::string_view section, std::string_view ident, bool def) const {
  // The default travels as 1 or 0 through ReadInteger, so "2" reads as true and a word that is no
  // number gives def.
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

double TCustomIniFile::ReadFloat(std::string_view section, std::string_view ident, double def) const {
  return StrToFloatDef(ReadString(section, ident, ""), def);
}

void TCustomIniFile::WriteString(std::string_view section, std::string_view ident, std::string_view value) {
  // Must come before the lookup: in a TIniFile it rebuilds sections_, which would leave an earlier
  // section pointer dangling.
  BeforeRead();
  Section* s = findSection(section);
  if (!s) {
    sections_.push_back(Section{Trim(section), {}});
    s = &sections_.back();
  }
  std::string stored = StoredValue(value);
  Line* l = const_cast<Line*>(findKey(*s, ident));
  if (l) {
    l->value = std::move(stored);
    l->hasValue = true;
  } else {
    Line nl;
    nl.key = Trim(ident);
    nl.value = std::move(stored);
    nl.hasValue = true;
    // New keys go after the section's last key, ahead of trailing comments.
    auto at = s->lines.end();
    while (at != s->lines.begin() && std::prev(at)->comment) --at;
    s->lines.insert(at, std::move(nl));
  }
  AfterWrite();
}

void TCustomIniFile::WriteStrings(std::string_view section,
                                  const std::vector<std::pair<std::string, std::string>>& values) {
  // No pairs means no change: the section is not created and the file is not written, just as with
  // no WriteString calls at all.
  if (values.empty()) return;
  BeforeRead();
  Section* s = findSection(section);
  if (!s) {
    sections_.push_back(Section{Trim(section), {}});
    s = &sections_.back();
  }
  // New keys go where WriteString puts them: after the section's last key,
  // ahead of trailing comments, in the order written.
  auto tail = s->lines.end();
  while (tail != s->lines.begin() && std::prev(tail)->comment) --tail;
  // For lines a, b and a trailing comment this is 2, the slot right after b. Existing lines stay
  // where they are until the insert at the end.
  const std::size_t at = static_cast<std::size_t>(tail - s->lines.begin());
  std::vector<Line> added;
  added.reserve(values.size());  // never moves, so the index may view its keys
  // The first line of each name, as findKey finds it: over the section's
  // lines, then on into `added`.
  std::unordered_map<std::string_view, Line*, AnsiTextHash, AnsiSameTextEqual> keys;
  keys.reserve(s->lines.size() + values.size());
  // try_emplace keeps the first entry, so among duplicate keys the earliest line is the one
  // updated. The index holds views and pointers into these lines, so they must not move while it
  // is in use.
  for (Line& l : s->lines)
    if (!l.comment) keys.try_emplace(l.key, &l);
  for (const auto& [ident, value] : values) {
    std::string stored = StoredValue(value);
    if (auto found = keys.find(std::string_view(ident)); found != keys.end()) {
      found->second->value = std::move(stored);
      found->second->hasValue = true;
      continue;
    }
    Line& nl = added.emplace_back();
    nl.key = Trim(ident);
    nl.value = std::move(stored);
    nl.hasValue = true;
    // Indexed at once, so a later pair with the same name overwrites this new line instead of
    // adding another.
    keys.try_emplace(nl.key, &nl);
  }
  // Moving the lines invalidates the index, so this has to follow the last lookup. The single
  // AfterWrite then makes a TIniFile save once for the whole batch.
  s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(added.begin()),
                  std::make_move_iterator(added.end()));
  AfterWrite();
}

void TCustomIniFile::WriteInteger(std::string_view section, std::string_view ident, std::int64_t value) {
  WriteString(section, ident, IntToStr(value));
}

void TCustomIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

void TCustomIniFile::WriteFloat(std::string_view section, std::string_view ident, double value) {
  WriteString(section, ident, FloatToStr(value));
}

void TCustomIniFile::ReadSections(TStringList& list) const {
  BeforeRead();
  list.Clear();
  for (const Section& s : sections_) list.Add(s.name);
}

void TCustomIniFile::ReadSection(std::string_view section, TStringList& list) const {
  BeforeRead();
  list.Clear();
  const Section* s = findSection(section);
  if (!s) return;
  for (const Line& l : s->lines)
    if (!l.comment) list.Add(l.key);
}

// Values are listed without their outer quotes, as ReadString returns them, so this is not the
// stored text of the section.
void TCustomIniFile::ReadSectionValues(std::string_view section, TStringList& list) const {
  BeforeRead();
  list.Clear();
  const Section* s = findSection(section);
  if (!s) return;
  for (const Line& l : s->lines) {
    if (l.comment) continue;
    list.Add(l.hasValue ? l.key + "=" + Unquote(l.value) : l.raw);
  }
}

// Removes every section of this name, not just the first; otherwise a duplicate further down would
// become the one that lookups find.
void TCustomIniFile::EraseSection(std::string_view section) {
  BeforeRead();
  bool changed = false;
  for (auto it = sections_.begin(); it != sections_.end();) {
    if (AnsiSameText(it->name, section)) {
      it = sections_.erase(it);
      changed = true;
    } else {
      ++it;
    }
  }
  if (changed) AfterWrite();
}

// Removes the first matching key only, so a later duplicate, if there is one, answers the next
// read. The loop ends right after the erase, which invalidates its iterator.
void TCustomIniFile::DeleteKey(std::string_view section, std::string_view ident) {
  BeforeRead();
  Section* s = findSection(section);
  if (!s) return;
  for (auto it = s->lines.begin(); it != s->lines.end(); ++it) {
    if (!it->comment && AnsiSameText(it->key, ident)) {
      s->lines.erase(it);
      AfterWrite();
      return;
    }
  }
}

}  // namespace mirels

/*
 * Writes a JSON document piece by piece and refuses calls that would break its nesting. WriteName
 * holds a name back until its value arrives; the value methods then run WritePendingName, which
 * puts out comma and name, and BeforeValue, which puts out the separator or comma and updates the
 * scope on top of the stack. Text gathers in the sink's memory through Reserve and Commit and
 * reaches the target when the sink is destroyed. Beginning and ending an object also moves the
 * dotted path, from which the current full name is built on demand.
 */
#include "foundation/json/json_writer.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "foundation/json/json_text.h"

namespace mirels {

MIRELS_DEFINE_CLASS(XJSONStreamWriter, "x.JSONWriter", TObject) {}
MIRELS_DEFINE_CLASS(XJSONWriter, "x.JSONWriter", TObject) {}

// ---------------------------------------------------------------------------
// XJSONStreamWriter

XJSONStreamWriter::XJSONStreamWriter(std::ostream& target) : FStream(&target) {}

XJSONStreamWriter::XJSONStreamWriter(std::string& target) : FText(&target) {}

// Exactly one of the two targets is set, and it must still be alive here. A stream gets the text
// in blocks of 1 MiB: 2.5 MiB goes out as 1, 1 and 0.5.
XJSONStreamWriter::~XJSONStreamWriter() {
  if (FText != nullptr) {
    FText->append(buf_, len_);
  } else {
    constexpr std::size_t kBlock = 1 << 20;
    for (std::size_t at = 0; at < len_; at += kBlock) {
      std::size_t n = len_ - at < kBlock ? len_ - at : kBlock;
      FStream->write(buf_ + at, static_cast<std::streamsize>(n));
    }
  }
  std::free(buf_);
}

void XJSONStreamWriter::Grow(std::size_t n) {
  // Doubling keeps many small writes cheap, while one large request gets just what it needs: with
  // 250 of 256 bytes used, 100 more give 512, but 1000 more give 1250.
  std::size_t want = cap_ * 2;
  if (want < len_ + n) want = len_ + n;
  if (want < 256) want = 256;
  char* p = static_cast<char*>(std::realloc(buf_, want));
  // buf_ is replaced after this check, since a failed realloc leaves the old block valid and the
  // destructor still has to free it.
  if (p == nullptr) throw std::bad_alloc();
  buf_ = p;
  cap_ = want;
}

// ---------------------------------------------------------------------------
// XJSONWriter

namespace {

// Room for a quoted text: the worst case of the escapes and the two quotes.
inline std::size_t QuotedRoom(std::size_t n) {
  // Ten bytes of text reserve 10 * 6 + 16 + 2 = 78; Commit later counts just the bytes really
  // written.
  return n * jsontext::kJsonEscapeGrowth + jsontext::kJsonEscapeSlack + 2;
}

}  // namespace

// Slot 0 stands for the document itself, which leaves kJSONMaxStack - 1 levels for objects and
// arrays.
XJSONWriter::XJSONWriter(std::ostream& target) : FWriter(target) { FStack[0] = jscEmptyDocument; }

XJSONWriter::XJSONWriter(std::string& target) : FWriter(target) { FStack[0] = jscEmptyDocument; }

void XJSONWriter::SetIndentLength(int n) {
  if (n > 0) {
    FIndent.assign(static_cast<std::size_t>(n), ' ');
    FSeparator = ": ";
  } else {
    FIndent.clear();
    FSeparator = ":";
  }
}

XJSONScope& XJSONWriter::Top() {
  if (FStackSize <= 0) throw EEmptyJson();
  return FStack[FStackSize - 1];
}

void XJSONWriter::Push(XJSONScope scope) {
  if (FStackSize >= kJSONMaxStack) throw ETooManyDepthLevels();
  FStack[FStackSize++] = scope;
}

void XJSONWriter::LineBreak() {
  if (FIndent.empty()) return;
  // The document's slot does not indent, so a member of the root object gets one level.
  const std::size_t levels = static_cast<std::size_t>(FStackSize - 1);
  char* o = FWriter.Reserve(2 + levels * FIndent.size());
  *o++ = '\r';
  *o++ = '\n';
  for (std::size_t i = 0; i < levels; ++i) {
    std::memcpy(o, FIndent.data(), FIndent.size());
    o += FIndent.size();
  }
  FWriter.Commit(o);
}

void XJSONWriter::WriteQuoted(std::string_view text, const jsontext::JsonEscapeRules& rules) {
  char* o = FWriter.Reserve(QuotedRoom(text.size()));
  *o++ = '"';
  o = jsontext::JsonEscape(text.data(), text.data() + text.size(), o, rules);
  *o++ = '"';
  FWriter.Commit(o);
}

// A name given inside an array is refused here, when its value comes, and not in WriteName.
void XJSONWriter::WritePendingName() {
  if (!FHasDeferred) return;
  XJSONScope& top = Top();
  if (top == jscNonEmptyObject) {
    FWriter.Write(',');
  } else if (top != jscEmptyObject) {
    throw ECannotWriteName();
  }
  LineBreak();
  WriteQuoted(FDeferredName, FEscapes);
  top = jscDanglingName;
  FHasDeferred = false;  // the text stays for CurrentFullName
}

void XJSONWriter::BeforeValue(bool opening) {
  XJSONScope& top = Top();
  switch (top) {
    case jscEmptyDocument:
      if (!opening) throw EObjectOrArrayExpected();
      top = jscNonEmptyDocument;
      break;
    case jscEmptyArray:
      top = jscNonEmptyArray;
      LineBreak();
      break;
    case jscNonEmptyArray:
      FWriter.Write(',');
      LineBreak();
      break;
    case jscDanglingName:
      FWriter.Write(FSeparator);
      top = jscNonEmptyObject;
      break;
    case jscNonEmptyDocument:
      throw EMultipleRootNotAllowed();
    // An object scope on top means that no name was pending, since WritePendingName would have
    // left jscDanglingName.
    case jscEmptyObject:
    case jscNonEmptyObject:
      throw EInvalidNesting();
  }
}

XJSONWriter& XJSONWriter::WriteBeginObject() {
  // The order matters: a full name still due needs the old path, and EnterObjectPath needs the
  // pending name, which WritePendingName marks as used.
  SettleCurrentFullName();
  EnterObjectPath(fFullName, FHasDeferred ? &FDeferredName : nullptr, fObjName);
  WritePendingName();
  BeforeValue(true);
  Push(jscEmptyObject);
  FWriter.Write('{');
  return *this;
}

void XJSONWriter::SettleCurrentFullName() const {
  if (!FCurrentFullNameDue) return;
  FCurrentFullName.assign(fFullName);
  FCurrentFullName.push_back('.');
  FCurrentFullName.append(FDeferredName);
  FCurrentFullNameDue = false;
}

XJSONWriter& XJSONWriter::WriteBeginArray() {
  WritePendingName();
  BeforeValue(true);
  Push(jscEmptyArray);
  FWriter.Write('[');
  return *this;
}

XJSONWriter& XJSONWriter::CloseContainer(char bracket, XJSONScope empty, XJSONScope nonEmpty) {
  if (FHasDeferred) throw EMissingValue();
  XJSONScope top = Top();
  if (top != empty && top != nonEmpty) throw EInvalidNesting();
  // The level is dropped before the break so that the bracket lines up with the line that opened
  // the container.
  --FStackSize;
  if (top == nonEmpty) LineBreak();
  FWriter.Write(bracket);
  return *this;
}

void XJSONWriter::ChopFullName() {
  // A failure in the path is logged and goes no further; the closing bracket is already written by
  // then.
  try {
    LeaveObjectPath(fFullName);
  } catch (const std::exception& e) {
    quern().error("ChopFullName", Variant(e.what()), xError);
  }
}

XJSONWriter& XJSONWriter::WriteEndObject() {
  CloseContainer('}', jscEmptyObject, jscNonEmptyObject);
  SettleCurrentFullName();
  ChopFullName();
  return *this;
}

XJSONWriter& XJSONWriter::WriteEndArray() { return CloseContainer(']', jscEmptyArray, jscNonEmptyArray); }

XJSONWriter& XJSONWriter::WriteName(std::string_view name) {
  if (name.empty()) throw EEmptyName();
  if (FHasDeferred) throw EMissingValue();
  Top();
  FDeferredName.clear();  // clear + append: no check for overlapping text
  FDeferredName.append(name.data(), name.size());
  FHasDeferred = true;
  // CurrentFullName is path + "." + name; it is put together when asked for
  // (or before the path changes), not for every member.
  FCurrentFullNameDue = true;
  return *this;
}

XJSONWriter& XJSONWriter::WriteString(std::string_view text) {
  WritePendingName();
  BeforeValue(false);
  WriteQuoted(text, FEscapes);
  return *this;
}

XJSONWriter& XJSONWriter::WriteRawString(std::string_view text) {
  WritePendingName();
  BeforeValue(false);
  WriteQuoted(text, jsontext::kWriterRawEscapes);
  return *this;
}

XJSONWriter& XJSONWriter::WriteInteger(std::int64_t value) {
  WritePendingName();
  BeforeValue(false);
  char* o = FWriter.Reserve(24);
  FWriter.Commit(o + IntToText(value, o));
  return *this;
}

XJSONWriter& XJSONWriter::WriteDouble(double value) {
  WritePendingName();
  BeforeValue(false);
  // The comma or separator is already out, so a value has to follow; null keeps the document well
  // formed.
  if (!std::isfinite(value)) {
    // JSON has no words for NaN and the infinities.
    FWriter.Write(std::string_view("null"));
    return *this;
  }
  char* o = FWriter.Reserve(40);
  // Always '.': any other separator would split the number in two.
  FWriter.Commit(o + FloatToText(value, o, '.'));
  return *this;
}

XJSONWriter& XJSONWriter::WriteBoolean(bool value) {
  WritePendingName();
  BeforeValue(false);
  FWriter.Write(value ? std::string_view("true") : std::string_view("false"));
  return *this;
}

XJSONWriter& XJSONWriter::WriteNull() {
  WritePendingName();
  BeforeValue(false);
  FWriter.Write(std::string_view("null"));
  return *this;
}

XJSONWriter& XJSONWriter::Close() {
  // Just the document's slot may be left, with a root value written; an empty document is refused
  // too. The text is not handed over here but when the writer is destroyed.
  if (FStackSize != 1 || Top() != jscNonEmptyDocument) throw EInvalidNesting();
  FClosed = true;
  return *this;
}

}  // namespace mirels

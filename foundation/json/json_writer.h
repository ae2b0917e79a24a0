// The JSON engine's streaming writer: the persistence engine hands it names and
// values one by one; it checks that they form one well-nested document with an
// object or array at the root, escapes every text so that the output is plain
// ASCII, and keeps the dotted path of the object being written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/object.h"
#include "foundation/json/json_scope.h"
#include "foundation/json/json_text.h"

namespace mirels {

// The text sink: collects the whole document in memory and hands it to the
// target when it is destroyed; nothing reaches the target before.
class XJSONStreamWriter : public TObject {
  MIRELS_CLASS(XJSONStreamWriter)
 public:
  explicit XJSONStreamWriter(std::ostream& target);
  // An in-memory text target: the document is appended to it.
  explicit XJSONStreamWriter(std::string& target);
  XJSONStreamWriter(const XJSONStreamWriter&) = delete;
  XJSONStreamWriter& operator=(const XJSONStreamWriter&) = delete;
  ~XJSONStreamWriter() override;

  void Write(std::string_view text) {
    char* p = Reserve(text.size());
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
    len_ += text.size();
  }
  void Write(char c) {
    char* p = Reserve(1);
    *p = c;
    ++len_;
  }
  // The text collected so far.
  std::string_view Text() const { return {buf_, len_}; }

  // Room for n more characters at the end; the caller writes them and moves
  // the end with Commit.
  char* Reserve(std::size_t n) {
    if (cap_ - len_ < n) Grow(n);
    return buf_ + len_;
  }
  void Commit(char* end) { len_ = static_cast<std::size_t>(end - buf_); }

 private:
  void Grow(std::size_t n);
  std::ostream* FStream = nullptr;
  std::string* FText = nullptr;
  // The write buffer, grown with realloc: large blocks move without copying
  // and new room is not cleared.
  char* buf_ = nullptr;
  std::size_t len_ = 0;
  std::size_t cap_ = 0;
};

class XJSONWriter : public TObject {
  MIRELS_CLASS(XJSONWriter)
 public:
  MIRELS_JSON_ERROR(ECannotWriteName, "Cannot write name in current Json scope")
  MIRELS_JSON_ERROR(EMultipleRootNotAllowed, "Multiple root values not allowed")
  MIRELS_JSON_ERROR(EObjectOrArrayExpected, "Object or array expected as top-level value")
  MIRELS_JSON_ERROR(EInvalidNesting, "Invalid nesting. Not all arrays/objects were properly closed.")
  MIRELS_JSON_ERROR(EMissingValue, "Json value missing")
  MIRELS_JSON_ERROR(ETooManyDepthLevels, "Maximum level of nested structured reached.")
  MIRELS_JSON_ERROR(EEmptyJson, "Json is still empty. Cannot perform operation.")
  MIRELS_JSON_ERROR(EEmptyName, "Cannot write empty name")

  explicit XJSONWriter(std::ostream& target);
  explicit XJSONWriter(std::string& target);
  XJSONWriter(const XJSONWriter&) = delete;
  XJSONWriter& operator=(const XJSONWriter&) = delete;

  XJSONWriter& WriteBeginObject();
  XJSONWriter& WriteEndObject();
  XJSONWriter& WriteBeginArray();
  XJSONWriter& WriteEndArray();
  XJSONWriter& WriteName(std::string_view name);
  XJSONWriter& WriteString(std::string_view text);
  XJSONWriter& WriteRawString(std::string_view text);
  XJSONWriter& WriteInteger(std::int64_t value);
  XJSONWriter& WriteDouble(double value);
  XJSONWriter& WriteBoolean(bool value);
  XJSONWriter& WriteNull();
  XJSONWriter& Close();

  int IndentLength() const { return static_cast<int>(FIndent.size()); }
  void SetIndentLength(int n);
  // How names and texts are escaped; the default writes plain ASCII. Other
  // rules serve the writers of the document model (serializer text,
  // annotated JSON).
  void SetEscapes(const jsontext::JsonEscapeRules& rules) { FEscapes = rules; }
  bool Log() const { return FLog; }
  void SetLog(bool v) { FLog = v; }
  const std::string& CurrentFullName() const {
    SettleCurrentFullName();
    return FCurrentFullName;
  }
  XJSONStreamWriter& Writer() { return FWriter; }

  std::string fFullName;  // dotted path of the object being written
  std::string fObjName;   // item name set while list items are written

 private:
  XJSONScope& Top();
  void Push(XJSONScope scope);
  void WritePendingName();
  void BeforeValue(bool opening);
  void LineBreak();
  void WriteQuoted(std::string_view text, const jsontext::JsonEscapeRules& rules);
  void ChopFullName();
  XJSONWriter& CloseContainer(char bracket, XJSONScope empty, XJSONScope nonEmpty);

  XJSONStreamWriter FWriter;
  XJSONScope FStack[kJSONMaxStack];
  int FStackSize = 1;
  std::string FIndent;
  std::string_view FSeparator = ":";  // ":" or ": "
  bool FClosed = false;
  bool FLog = false;
  bool FHasDeferred = false;
  void SettleCurrentFullName() const;
  mutable std::string FCurrentFullName;
  mutable bool FCurrentFullNameDue = false;
  std::string FDeferredName;  // the name given last (pending while FHasDeferred)
  jsontext::JsonEscapeRules FEscapes = jsontext::kWriterEscapes;
};

}  // namespace mirels

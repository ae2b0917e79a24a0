// The serializer's front end: a serializer per call, loading objects from
// JSON files or text (white space outside strings removed first), saving
// objects to JSON files, and a few text and file helpers.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/stringlist.h"
#include "foundation/json/serializer.h"

namespace mirels {

class TJSerial : public TPersistent {
  MIRELS_CLASS(TJSerial)
 public:
  TJSerial() = default;

  TSerializeLevel soLevel = slPublishedProperty;
  tSerializeroptions* so = nullptr;  // not owned
  std::string WebRoot;
  bool UseWebLoad = false;

  std::unique_ptr<TJsonSerializer> GetSz(tSerializeroptions* options = nullptr) const;
  std::string GetJS(TObject* o, tSerializeroptions* options = nullptr) const;
  std::string GetJSRaw(TObject* o, tSerializeroptions* options = nullptr) const;
  std::string LoadJSFile(const std::string& fileName) const;
  std::string Loadobject(TObject* o, const std::string& fileName, tSerializeroptions* options = nullptr) const;
  std::string LoadobjectJS(TObject* o, const std::string& json, tSerializeroptions* options = nullptr) const;
  bool SaveObject(TObject* o, const std::string& fileName, tSerializeroptions* options = nullptr) const;
  bool SaveObjectGetJS(TObject* o, const std::string& fileName, std::string& js,
                       tSerializeroptions* options = nullptr) const;
  std::unique_ptr<tSerializeroptions> makeso(TObject* o) const;
  // HTTP GET of the address; a 200 answer's body is saved to the file.
  bool downloadfile(const std::string& address, const std::string& fileName) const;
  static std::string Clean(std::string_view text);
};

// The process-wide front end; never released.
TJSerial& GSZ();

class tJUtil : public TObject {
  MIRELS_CLASS(tJUtil)
 public:
  static bool issimplevalue(const JsonValue& v);
  static std::string unQuote(std::string_view text);
};

// Removes white space outside JSON string literals.
std::string StripJsonWhitespace(std::string_view text);
// Writes the text as UTF-8 without mark, creating missing folders: 0, or -1
// on failure (logged).
int StringtoFile(const std::string& text, const std::string& fileName);
// -1 missing, 0 read, 2 unreadable. A byte-order mark picks the decoding;
// without one, valid UTF-8 is taken as UTF-8 and anything else as ANSI.
int StringFromFile(std::string& text, const std::string& fileName);

}  // namespace mirels

// Annotated JSON: documents whose objects carry annotation members beside
// their data. A member named "$" + field + "-" + property ($price-dtype) says
// something about the member `field` of the same object. tAJO strips such
// members into a side record (TAJInfo), applies the two that act on the data
// (dtype: a named converter replaces the value; order: the field moves to a
// position) and keeps the rest (such as the level "hl") for the caller.
// Documents are the library's document model (JsonValue), read by JsonParse
// and written by JsonText.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/object.h"
#include "foundation/json/json_value.h"

namespace mirels {

enum tAJODateFormat { dfShort = 0, dfLong = 1 };

class TAJStringOptions : public TObject {
  MIRELS_CLASS(TAJStringOptions)
 public:
  bool RemoveEsc = true;
  bool RemoveQuotes = false;
  bool RemoveCommas = false;
  std::int32_t indent = 2;
  bool fFlag = false;
};

class TAJInfo : public TObject {
  MIRELS_CLASS(TAJInfo)
 public:
  TAJInfo();
  explicit TAJInfo(std::shared_ptr<JsonValue> value);
  ~TAJInfo() override;

  void AddProp(std::string_view afield, std::string_view aprop, std::string_view avalue);
  std::string Prop(std::string_view afield, std::string_view aprop) const;
  void dtype(std::string_view afield, std::string_view avalue) { AddProp(afield, "dtype", avalue); }
  void Order(std::string_view afield, std::int32_t avalue) { AddProp(afield, "order", std::to_string(avalue)); }
  void hl(std::string_view afield, std::int32_t alevel) { AddProp(afield, "hl", std::to_string(alevel)); }
  void hl1(std::string_view afield) { hl(afield, 1); }
  void hl2(std::string_view afield) { hl(afield, 2); }
  void hl3(std::string_view afield) { hl(afield, 3); }
  void hltop(std::string_view afield, std::int32_t apos) {
    hl1(afield);
    Order(afield, apos);
  }
  bool isHL(std::string_view afield) const { return !Prop(afield, "hl").empty(); }
  std::int32_t getHL(std::string_view afield) const;

  // Writes the annotations back into the document (root object and the
  // objects inside its arrays, at every depth of arrays).
  void prepare();
  // The document, indented and with its escapes replaced; empty on failure.
  std::string jvString();
  // Replaces JSON escapes in a text; \n becomes CRLF. Raises
  // std::runtime_error "Invalid escape at position N" for an escape it does
  // not know or one cut off by the end (or the closing quote).
  static std::string JSONUnescape(std::string_view Source, std::string_view CRLF);

  std::shared_ptr<JsonValue> jv;
  std::map<std::string, std::string> Props;
  bool prepared = false;
  std::unique_ptr<TAJStringOptions> StringOptions;

 private:
  void DoObject(JsonValue& object);
  void DoArray(JsonValue& array);
};

// A named converter of field values. Setting its name registers it in
// ajcList (replacing one of the same name); it leaves the list when it goes.
class tAJC : public TObject {
  MIRELS_CLASS(tAJC)
 public:
  tAJC();
  ~tAJC() override;
  const std::string& name() const { return fname; }
  void SetName(const std::string& value);
  virtual void init() {}
  // The replacement of a field's value; the base gives a copy of it.
  virtual JsonValue Convert(const JsonValue& jv);

 private:
  std::string fname;
};

class tAJO : public TObject {
  MIRELS_CLASS(tAJO)
 public:
  tAJO();
  ~tAJO() override;

  // Parses the text (annotations are not stripped); nullptr and an error
  // record "joinfo" when that fails.
  TAJInfo* joInfo(std::string_view aJson);
  // The side record of a value, made and registered on first request.
  TAJInfo* joInfo(const std::shared_ptr<JsonValue>& jv);
  // Strips and applies the annotations of the document; failures reach the caller.
  void parse(const std::shared_ptr<JsonValue>& jv, bool noinfo);
  // An object with one member per element of the array text, named by the
  // element's member `namefield` (which is removed); each name gets hl 1 and
  // order 0. Elements that are no objects or lack the member are left out.
  TAJInfo* ArraytoList(std::string_view j, std::string_view namefield);
  static tAJC* GetAJC(std::string_view s);
  static std::string isProp(std::string_view s);
  static std::string propField(std::string_view s);
  static bool isAnnotation(std::string_view s);
  void GetInfo(bool noRemove) { (void)noRemove; }

  bool AutoDates = false;
  tAJODateFormat fmtDates = dfShort;
  bool timeAgoDates = false;
  std::map<const JsonValue*, std::unique_ptr<TAJInfo>> infoList;

 private:
  void parseArray(const std::shared_ptr<JsonValue>& root, JsonValue& array);
  void parseObject(const std::shared_ptr<JsonValue>& root, JsonValue& object, bool noinfo);
  void ProcessAJC(JsonValue& object, const std::string& pairName, const JsonValue& pairValue);
  void ProcessOrder(JsonValue& object, const std::string& pairName);
  [[maybe_unused]] bool Fparsed = false;
};

// Converters by name; not owning.
std::map<std::string, tAJC*, std::less<>>& ajcList();
// The process-wide processor, made on first use and kept for the whole run.
tAJO& aJ();
// The side record of a value in the process-wide processor.
inline TAJInfo* AJO(const std::shared_ptr<JsonValue>& jv) { return aJ().joInfo(jv); }

}  // namespace mirels

// The JSON serializer: writes objects, records, arrays and single values to
// JSON by walking the member tables, and fills objects, lists and records
// back from JSON text. The document model is nlohmann's ordered JSON (member
// order kept); the text forms are our own (escaped and plain).
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/object.h"
#include "foundation/json/json_value.h"
#include "foundation/json/serialoptions.h"

namespace mirels {

class EJsonSerializeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EJsonDeserializeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EJsonSerializerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum TSerializeLevel { slPublicProperty = 0, slPublishedProperty = 1 };

// The text forms. Both escape the quotation mark, backslash and solidus and
// use the short escapes for BS, TAB, LF, FF and CR; the escaped form also
// writes other controls and everything above 127 as \uXXXX (UTF-16 units).
std::string JsonToText(const JsonValue& v, bool escaped);
// Re-indents compact JSON text; strings stay exactly as written.
std::string JsonPrettyPrint(std::string_view compact);

// The text as the serializer reads it: inside strings, raw control
// characters become \u escapes and bytes that are no UTF-8 become the
// Windows-1252 characters they stand for (as the persistence engine reads
// them); a number beyond the range of a double becomes a string holding its
// text, so that only the member holding it fails to read. Everything else is
// left as it is.
std::string ReadableJson(std::string_view text);
// Parses a document the serializer reads: ReadableJson, and a member name
// that comes again in one object counts only the first time.
JsonValue ParseDocument(std::string_view text);

// A value with its type, as the member tables describe it.
struct TValueRef {
  TypeKind kind = TypeKind::Unknown;
  std::string typeName;
  Variant v;                       // scalars
  TObject* obj = nullptr;          // class kind
  const ClassInfo* rec = nullptr;  // record kind
  void* recPtr = nullptr;
  const ListAdapter* items = nullptr;  // dynamic arrays and lists held by value
  void* itemsOwner = nullptr;
  const EnumInfo* enumInfo = nullptr;
  static TValueRef Of(const MemberInfo& m, const void* instance);
  static TValueRef Object(TObject* o);
};

// The converter.
class TRTTIJson : public TObject {
  MIRELS_CLASS(TRTTIJson)
 public:
  TRTTIJson(TSerializeLevel level = slPublishedProperty, bool useEnumNames = true);
  ~TRTTIJson() override;

  tSerializeroptions* O() const { return fO; }
  void SetO(tSerializeroptions* o) { fO = o; }
  bool UseEnumNames = true;
  bool UseJsonCaseSense = false;
  TSerializeLevel SerializeLevel = slPublishedProperty;

  // Writing; a discarded JsonValue stands for "no JSON value".
  JsonValue SerializeObject(TObject* o);
  JsonValue SerializeValue(const TValueRef& v);
  JsonValue SerializeDynArray(const ListAdapter* items, const void* owner, std::int64_t maxCount);
  JsonValue SerializeRecord(const ClassInfo* rec, const void* recPtr);
  void ClearDone() { ObjDone.clear(); }

  // Reading.
  TObject* DeserializeClass(const ClassInfo* cls, const JsonValue* json);
  void DeserializeObject(TObject* o, const JsonValue* json);
  TObject* CreateInstance(const ClassInfo* cls);
  const JsonValue* GetJsonPairValueByName(const JsonValue& obj, std::string_view name) const;
  // The member itself (name and value); nullptr when none.
  const std::pair<const std::string, JsonValue>* GetJsonPairByName(const JsonValue& obj, std::string_view name) const;
  // A property's value by name (ignoring case); an empty value when missing.
  static TValueRef GetPropertyValueFromObject(const TObject* o, std::string_view name);
  // A record field's value by name; an empty value when the field is missing.
  static TValueRef GetFieldValueFromRecord(const ClassInfo* rec, const void* recPtr, std::string_view name);

  // Filters and tests.
  static int GetGenericListType(const std::string& className);
  static bool IsGenericList(const TObject* o);
  bool IsAllowedProperty(const TObject* o, const std::string& name) const;
  bool xIsAllowed(const TObject* o, const std::string& name, const MemberInfo& m, const std::string& tail);
  bool xIsFieldAllowed(const MemberInfo& field);
  bool XIsRecordAllowed(const ClassInfo* rec);
  void LogE(const std::string& msg, const std::string& detail = {});
  void LogI(const std::string& msg, const std::string& detail = {});

 private:
  struct ListRef {
    const ListAdapter* a = nullptr;
    void* owner = nullptr;
    int kind = 0;
  };
  static ListRef ListOf(TObject* o);
  // The items of a dictionary or a collection; nullptr for other objects.
  static const ListAdapter* ContainerOf(const TObject* o);
  JsonValue SerializeList(const ListRef& l);
  JsonValue SerializeDictionary(const ListAdapter* items, const TObject* o);
  void DeserializePicture(TObject* o, const BlobAdapter& blob, const JsonValue& json);
  void DeserializeContainer(TObject* o, const ListAdapter* items, const JsonValue& json);
  // Logs a member, field or element left out while reading.
  void Skipped(const std::string& message, const std::string& name);
  bool LevelAllows(const TObject* o, const MemberInfo& m) const;
  void DeserializeList(const ListRef& l, const std::string& name, const JsonValue* json);
  std::vector<TValueRef> DeserializeDynArray(const ListAdapter* items, const JsonValue* arr);
  void DeserializeRecord(const ClassInfo* rec, void* recPtr, const JsonValue& json);
  void DeserializeProperty(TObject* o, const std::string& name, const MemberInfo& m, const JsonValue& json);
  void DeserializeXArray(const ClassInfo* rec, void* recPtr, const std::string& name, const JsonValue& json);
  bool DeserializeType(const std::string& cls, TypeKind kind, const std::string& typeName, const EnumInfo* e,
                       std::string text, bool jsonText, Variant& out);
  std::vector<TValueRef> ReadArrayElements(const ListAdapter* items, const JsonValue& arr);

  tSerializeroptions* fO = nullptr;
  std::map<const void*, bool> ObjDone;
  std::map<const void*, bool> InProgress;
  std::string co;
  std::map<const void*, std::string> OT;
};

// What the serializer offers its users.
class ISerializer {
 public:
  virtual ~ISerializer() = default;
  virtual std::string ObjectToJson(TObject* o, bool indent = false) = 0;
  virtual TObject* JsonToObject(const ClassInfo* cls, std::string_view text) = 0;
  virtual TObject* JsonToObject(TObject* o, std::string_view text) = 0;
  virtual std::string ValueToJson(const TValueRef& v, bool indent = false) = 0;
};

class TJsonSerializer : public TObject, public ISerializer {
  MIRELS_CLASS(TJsonSerializer)
 public:
  TJsonSerializer(TSerializeLevel level = slPublishedProperty, bool useEnumNames = true);
  ~TJsonSerializer() override;

  tSerializeroptions* O() const { return fRTTIJson->O(); }
  void SetO(tSerializeroptions* o) { fRTTIJson->SetO(o); }
  TSerializeLevel SerializeLevel() const { return fSerializeLevel; }
  void SetSerializeLevel(TSerializeLevel v) {
    fSerializeLevel = v;
    fRTTIJson->SerializeLevel = v;
  }
  bool UseEnumNames() const { return fUseEnumNames; }
  void SetUseEnumNames(bool v) {
    fUseEnumNames = v;
    fRTTIJson->UseEnumNames = v;
  }
  bool UseJsonCaseSense() const { return fUseJsonCaseSense; }
  void SetUseJsonCaseSense(bool v) {
    fUseJsonCaseSense = v;
    fRTTIJson->UseJsonCaseSense = v;
  }
  TRTTIJson& Converter() { return *fRTTIJson; }

  std::string ObjectToJson(TObject* o, bool indent = false) override;
  JsonValue ObjectToJsonObject(TObject* o);
  std::string ObjectToJsonString(TObject* o, bool indent = false);
  std::string ValueToJson(const TValueRef& v, bool indent = false) override;
  std::string ValueToJsonString(const TValueRef& v, bool indent = false);
  TObject* JsonToObject(const ClassInfo* cls, std::string_view text) override;
  TObject* JsonToObject(TObject* o, std::string_view text) override;
  // Reads a JSON object; the result is the parsed object itself.
  JsonValue JsonToValue(std::string_view text);

 private:
  TSerializeLevel fSerializeLevel;
  bool fUseEnumNames;
  bool fUseJsonCaseSense = false;
  std::unique_ptr<tSerializeroptions> ownO_;
  std::unique_ptr<TRTTIJson> fRTTIJson;
};

}  // namespace mirels

// The object persistence engine: objects to JSON documents and back through
// the published properties of their member tables.
//
// XPersistence holds the process-wide settings shared by both sides, the type
// tests and object creation by class name; XWriter writes an object as a
// document, XReader fills an existing object from one. The settings and
// switches are process-wide and unguarded: one caller at a time (the
// user-interface thread). The number separators are the exception: a save or
// load forces "." and "," only on its own thread.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/formatsettings.h"
#include "core/object.h"
#include "core/stringlist.h"
#include "foundation/json/json_reader.h"
#include "foundation/json/json_writer.h"

namespace mirels {

// The engine's exception: object creation and the class-name check.
class ETMSFNCReaderException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using XExcludePropertyListArray = std::vector<std::string>;
using XObjectArray = std::vector<TObject*>;

using txjLogEvent = std::function<void(const std::string&)>;
using XWriterCustomWritePropertyEvent = std::function<void(
    TObject* AObject, const std::string& APropertyName, TypeKind APropertyKind, XJSONWriter& AWriter, bool& ACanWrite)>;
using XReaderCustomReadPropertyEvent = std::function<void(
    TObject* AObject, const std::string& APropertyName, TypeKind APropertyKind, XJSONReader& AReader, bool& ACanRead)>;
using XWriterCustomIsAssignablePropertyEvent =
    std::function<void(TObject* AObject, const std::string& APropertyName, bool& AIsAssignable)>;

// Optional interfaces an object may offer (found with dynamic_cast).
class IXPersistence {
 public:
  virtual ~IXPersistence() = default;
  virtual bool CanWriteProperty(TObject* AObject, const std::string& APropertyName, TypeKind AKind) = 0;
  virtual bool CanReadProperty(TObject* AObject, const std::string& APropertyName, TypeKind AKind) = 0;
};

class IXBasePersistenceIO {
 public:
  virtual ~IXBasePersistenceIO() = default;
  virtual TObject* CreateInstance(const std::string& AClassName, const ClassInfo* ABaseClass) = 0;
};

class IXPersistenceIO : public IXBasePersistenceIO {
 public:
  virtual bool NeedsReference(const ClassInfo* AClass) = 0;
  virtual std::string ReferenceOf(TObject* AObject) = 0;
  virtual TObject* ObjectOf(const std::string& AReference) = 0;
  virtual void ItemAdded(TObject* AItem, TObject* AList) = 0;
};

class IXBaseListIO {
 public:
  virtual ~IXBaseListIO() = default;
  virtual const ClassInfo* ItemClass() = 0;
};

class IXBaseCollectionIO {
 public:
  virtual ~IXBaseCollectionIO() = default;
  virtual TObject* AddItem(TObject* AObject) = 0;
};

// Control property names kept for reference; no operation consults them.
extern const std::vector<std::string> ExcludePropertyList;

// Process-wide switches, set through the writer's and reader's properties.
extern bool gExcludeComponents;  // start False
extern bool gExcludeEvents;      // start True

// The items of a list: the adapter and the instance it works on (the owner of
// a list-typed member, or the list object itself).
struct XListRef {
  const ListAdapter* adapter = nullptr;
  void* instance = nullptr;
  TObject* object = nullptr;  // the list object, when the list is one
  std::string typeName;       // the list's class or member type name
  explicit operator bool() const { return adapter != nullptr; }
};

class XPersistence : public TObject {
  MIRELS_CLASS(XPersistence)
 public:
  XPersistence();
  ~XPersistence() override;

  // Process-wide settings.
  static std::string ClassTypeVariable;  // "$type"
  static XExcludePropertyListArray FExcludeProperties;
  static TObject* FRootObject;
  static TObject* FIOReference;
  static XReaderCustomReadPropertyEvent FOnCustomReadProperty;
  static XWriterCustomWritePropertyEvent FOnCustomWriteProperty;

  // Property information.
  static std::string GetPropInfoName(const MemberInfo& p) { return p.name; }
  static TypeKind GetPropInfoType(const MemberInfo& p) { return p.typeKind; }
  static std::string GetPropInfoTypeName(const MemberInfo& p) { return p.typeName; }
  // For an enumeration: the name of its base type ("Boolean" for truth values).
  static std::string GetPropInfoDataTypeInfo(const MemberInfo& p);
  static const ClassInfo* GetPropInfoDataTypeInfoClassType(const MemberInfo& p) { return p.objectClass; }
  static std::string GetEnumName(const EnumInfo* type, std::int64_t value);
  static void GetEnumValues(TStringList& list, const MemberInfo& p);
  static bool IsReadOnly(const MemberInfo& p);
  static bool IsWriteOnly(const MemberInfo& p);

  // Type tests (exact names, case included, walking up the ancestry).
  static bool IsAssignableProperty(TObject* AObject, const MemberInfo& p);
  static bool IsColor(std::string_view typeName);
  static bool IsStrokeKind(std::string_view typeName);
  static bool IsFillKind(std::string_view typeName);
  static bool IsDate(std::string_view typeName);
  static bool IsDateTime(std::string_view typeName);
  static bool IsTime(std::string_view typeName);
  static bool IsGenericList(const ClassInfo* c, std::string_view elementType = {});
  static bool IsGenericDictionary(const ClassInfo* c);
  static bool IsCollection(const ClassInfo* c);
  static bool IsComponent(const ClassInfo* c);
  static bool IsControl(const ClassInfo* c);
  static bool IsList(const ClassInfo* c);
  static bool IsDescendingClass(const ClassInfo* c, const std::vector<std::string>& names);
  static bool IsBitmap(const ClassInfo* c);
  static bool IsStrings(const ClassInfo* c);

  // A new object of a registered class; raises ETMSFNCReaderException.
  static TObject* CreateObject(const std::string& AClassName, const ClassInfo* ABaseClass);

  // State of one save or load.
  TStringList* proplist() const { return Fproplist.get(); }
  bool log = false;
  std::unique_ptr<TStringList> logtext;

  // Writing side. The result holds the log lines and belongs to the caller.
  std::unique_ptr<TStringList> KorvSaveSettingsToStream(TObject* AObject, int amode,
                                                        const XExcludePropertyListArray& aProps, bool aDoLog,
                                                        bool adoLogOnlyEx, bool adoEv, bool aExComps,
                                                        std::ostream& AStream);
  void SaveSettingsToStream(TObject* AObject, std::ostream& AStream);
  void SaveSettingsToFile(TObject* AObject, const std::string& AFileName);

  // Reading side.
  std::unique_ptr<TStringList> KorvLoadSettingsFromStream(TObject* AObject, int amode,
                                                          const XExcludePropertyListArray& aProps, bool aDoLog,
                                                          bool adoLogOnlyEx, bool adoEv, bool aExComps,
                                                          std::istream& AStream);
  void LoadSettingsFromStream(TObject* AObject, std::istream& AStream);
  void LoadSettingsFromFile(TObject* AObject, const std::string& AFileName);

  void dolog(const std::string& s);
  void DoCustomWriteProperty(TObject* AObject, const std::string& APropertyName, TypeKind AKind, XJSONWriter& AWriter,
                             bool& ACanWrite);
  void DoCustomReadProperty(TObject* AObject, const std::string& APropertyName, TypeKind AKind, XJSONReader& AReader,
                            bool& ACanRead);

 private:
  std::unique_ptr<TStringList> Fproplist;
};

// The string forms.
class XObjectPersistence : public TObject {
  MIRELS_CLASS(XObjectPersistence)
 public:
  static std::string SaveObjectToString(TObject* AObject);
  static void LoadObjectFromString(TObject* AObject, const std::string& AText);
};

// The element class name of a generic class name without its module path:
// "taObjectList<x.fs.types.TbsFile>" gives "TbsFile"; "" without brackets.
std::string korvCleanClass(std::string_view className);

// Colour text: red is the lowest byte.
std::string ColorToHTMLEx(std::int32_t color);
std::int32_t HTMLToColorEx(std::string_view text);
int GetColorRed(std::int32_t color);
int GetColorGreen(std::int32_t color);
int GetColorBlue(std::int32_t color);

// Shared by the writer and the reader.
namespace persist_detail {
// Matching against path lists, ASCII case ignored unless the path holds a
// letter-accent word.
bool InPathList(const std::vector<std::string>& list, std::string_view path);
// The sorted, case-insensitive wildcard prefixes of the entries ending in "*".
void BuildWildIncs(TStringList& out, const std::vector<std::string>& entries);
// The path with its list-item part cut out.
std::string CutItemPart(const std::string& path);
// The published property of that name (case ignored), or nullptr.
const MemberInfo* FindPublished(const ClassInfo* c, std::string_view name);
// The items of a list-typed member or of a list object.
XListRef MemberList(const MemberInfo& m, TObject* owner);
XListRef ObjectList(TObject* o);
bool IsScalarKind(TypeKind k);
// JSON text (UTF-8) as bytes for the reader, which reads bytes through the
// ANSI code page: every character from 128 up becomes a \u escape, so that
// none is lost; a byte that is not UTF-8 counts as a code-page character.
std::string ReaderBytes(std::string_view utf8);
// Puts the JSON reader's or writer's path back when a list ends, also when
// reading it failed. The item name of a generic list is emptied after it
// (its items named themselves); other containers leave it as it was.
class PathScope {
 public:
  PathScope(std::string& fullName, std::string& objName, bool emptyItemName)
      : fullName_(fullName), objName_(objName), savedPath_(fullName), savedItem_(objName), empty_(emptyItemName) {}
  ~PathScope() {
    fullName_ = std::move(savedPath_);
    if (empty_)
      objName_.clear();
    else
      objName_ = std::move(savedItem_);
  }
  PathScope(const PathScope&) = delete;
  PathScope& operator=(const PathScope&) = delete;

 private:
  std::string& fullName_;
  std::string& objName_;
  std::string savedPath_, savedItem_;
  bool empty_;
};
// Makes "." and "," the separators on this thread while it lives.
class SeparatorScope {
 public:
  SeparatorScope();

 private:
  TThreadFormatScope scope_;
};
}  // namespace persist_detail

// Selection by path lists, shared by writer and reader.
class XSelection {
 public:
  int Mode = 0;
  std::vector<std::string> ExProps;
  std::vector<std::string> IncProps;
  TStringList WildIncs;
  bool ExcludeEvents = true;
  bool Log = false;
  bool LogOnlyExcluded = false;
  bool LogEvents = false;
  void BuildWild(const TObject* reporter, const char* reportName);
  // The switches that reader and writer set alike; each reports its change
  // through the caller's log routine.
  using LogFn = std::function<void(const std::string&)>;
  static void ApplyExcludeComponents(bool v, const LogFn& log);
  void ApplyExcludeEvents(bool v, const LogFn& log);
  void ApplyMode(int v, const LogFn& log);
  bool MatchesWild(const std::string& path, bool trace, const TObject* reporter) const;
};

class XWriter : public TObject {
  MIRELS_CLASS(XWriter)
 public:
  explicit XWriter(std::ostream& AStream);
  ~XWriter() override;

  XJSONWriter& JSONWriter() { return *FWriter; }
  TObject* IOReference() const { return FIOReference; }
  void SetIOReference(TObject* v);
  TObject* RootObject() const { return FRootObject; }
  void SetRootObject(TObject* v);
  const XExcludePropertyListArray& ExcludeProperties() const { return FExcludeProperties; }
  void SetExcludeProperties(XExcludePropertyListArray v);
  bool ExcludeComponents() const { return FExcludeComponents; }
  void SetExcludeComponents(bool v);
  bool ExcludeEvents() const { return sel_.ExcludeEvents; }
  void SetExcludeEvents(bool v);
  bool Log() const { return sel_.Log; }
  void SetLog(bool v) { sel_.Log = v; }
  int Mode() const { return sel_.Mode; }
  void SetMode(int v);
  std::vector<std::string>& ExProps() { return sel_.ExProps; }
  std::vector<std::string>& IncProps() { return sel_.IncProps; }
  bool LogOnlyExcluded() const { return sel_.LogOnlyExcluded; }
  void SetLogOnlyExcluded(bool v) { sel_.LogOnlyExcluded = v; }
  bool LogEvents() const { return sel_.LogEvents; }
  void SetLogEvents(bool v) { sel_.LogEvents = v; }
  const TStringList& WildIncs() const { return sel_.WildIncs; }
  TStringList& PropList() { return fPropList; }
  TStringList& LogText() { return fLogText; }
  bool DoPropList = true;

  XWriterCustomWritePropertyEvent OnCustomWriteProperty;
  XWriterCustomIsAssignablePropertyEvent OnCustomIsAssignableProperty;
  txjLogEvent onLog;

  void Write(TObject* AObject);
  void WriteArray(const std::string& AName, const XObjectArray& AObjects);

 private:
  void DoLog(const std::string& s);
  void WriteObject(TObject* AObject, const std::string& memberName = {});
  void WriteList(const XListRef& list, const std::string& memberName);
  void WriteDictionary(const XListRef& list);
  void WriteWhole(TObject* AObject);
  void WriteProperties(TObject* AObject);
  void WriteProperty(TObject* AObject, const MemberInfo& p);
  void WritePropInfoValue(TObject* AObject, const MemberInfo& p);
  bool Selected(TObject* AObject, const MemberInfo& p);
  bool CheckProp(TObject* AObject, const MemberInfo& p);

  std::unique_ptr<XJSONWriter> FWriter;
  TObject* FIOReference = nullptr;
  TObject* FRootObject = nullptr;
  XExcludePropertyListArray FExcludeProperties;
  bool FExcludeComponents = false;
  XSelection sel_;
  TStringList fLogText;
  TStringList fPropList;
};

class XReader : public TObject {
  MIRELS_CLASS(XReader)
 public:
  explicit XReader(std::istream& AStream);
  ~XReader() override;

  XJSONReader& JSONReader() { return *FReader; }
  TObject* IOReference() const { return FIOReference; }
  void SetIOReference(TObject* v);
  TObject* RootObject() const { return FRootObject; }
  void SetRootObject(TObject* v);
  void SetExcludeProperties(XExcludePropertyListArray v);
  bool ExcludeComponents() const { return FExcludeComponents; }
  void SetExcludeComponents(bool v);
  bool ExcludeEvents() const { return sel_.ExcludeEvents; }
  void SetExcludeEvents(bool v);
  bool log() const { return sel_.Log; }
  void setlog(bool v) { sel_.Log = v; }
  int mode() const { return sel_.Mode; }
  void setmode(int v);
  std::vector<std::string>& ExProps() { return sel_.ExProps; }
  std::vector<std::string>& IncProps() { return sel_.IncProps; }
  void setlogOnlyExcluded(bool v) { sel_.LogOnlyExcluded = v; }
  void setlogevents(bool v) { sel_.LogEvents = v; }
  const TStringList& WildIncs() const { return sel_.WildIncs; }

  XReaderCustomReadPropertyEvent OnCustomReadProperty;
  XWriterCustomIsAssignablePropertyEvent OnCustomIsAssignableProperty;
  txjLogEvent onlog;
  std::string fFullName;  // not used

  void Read(TObject* AObject);
  TObject* Read(const ClassInfo* AClass);
  XObjectArray ReadArray(const std::string& AName);
  void SolveReferences();

 private:
  struct Reference {
    TObject* Instance;
    const MemberInfo* Prop;
    std::string Id;
  };
  void DoLog(const std::string& s);
  void ReadObject(TObject* AObject);
  void ReadObjectBody(TObject* AObject);
  std::string ReadClassName();
  void ReadProperties(TObject* AObject);
  void ReadProperty(TObject* AObject, const MemberInfo& p);
  void ReadPropInfoValue(TObject* AObject, const MemberInfo& p);
  bool ReadContainer(TObject* AObject, const std::string& memberName);
  void ReadList(const XListRef& list, const std::string& memberName);
  void ReadScalarList(const XListRef& list);
  void ReadObjectList(const XListRef& list, const std::string& memberName, bool generic);
  void ReadDictionary(const XListRef& list);
  void ReadPicture(TObject* AObject, const BlobAdapter& blob);
  const ClassInfo* ContainerItemClass(const XListRef& list);
  const ClassInfo* GenericItemClass(const XListRef& list);
  std::uint32_t ReadBits32();
  static bool IsUnsigned32(std::string_view typeName);
  TObject* ReadSingleObject(const ClassInfo* AClass);
  bool Selected(TObject* AObject, const MemberInfo& p);
  bool CheckProp(TObject* AObject, const MemberInfo& p);
  void SkipRest(int depth);

  std::unique_ptr<XJSONReader> FReader;
  std::vector<Reference> FReferences;
  TObject* FIOReference = nullptr;
  TObject* FRootObject = nullptr;
  bool FExcludeComponents = false;
  XSelection sel_;
};

}  // namespace mirels

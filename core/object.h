// The root object of every class in the system, its run-time class description
// (member tables declared next to each class) and the class registry.
//
// C++ has no run-time property information, so each class declares a table:
// its name, unit, parent, and its fields and properties in declaration order.
// Object dumps, persistence, object-to-JSON, the serializer, the watch thread,
// the object inspector and the file-service records all walk these tables.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/variant.h"

namespace mirels {

class TObject;
class ClassInfo;
class ILogger;

// Member visibility, in increasing order.
enum class Visibility : int { Private = 0, Protected = 1, Public = 2, Published = 3 };

// The runtime's type kinds.
enum class TypeKind {
  Unknown,
  Integer,
  Char,
  Enumeration,
  Float,
  String,
  Set,
  Class,
  Method,
  WChar,
  LString,
  WString,
  Variant,
  Array,
  Record,
  Interface,
  Int64,
  DynArray,
  UString,
  ClassRef,
  Pointer,
  Procedure,
  MRecord
};

enum class MemberKind { Field, Property };

// Names of an enumeration's values (lowest first), or of a set's elements.
struct EnumInfo {
  std::string typeName;
  std::vector<std::string> names;
  std::string nameOf(std::int64_t ordinal) const;
  std::int64_t ordinalOf(std::string_view name) const;  // -1 when unknown; ignores case
};

// What the reflection layer knows about a member's annotations.
struct MemberAttributes {
  bool notSerializable = false;  // never written by the serializer
  std::string comment;           // written as a comment member ahead of it
  std::string customName;        // the JSON member name, when not empty
  bool watched = false;          // shown by the watch thread
  bool notInRecords = false;     // left out of the file-service records
};

// Item access of a list-like object or member. Object lists use the object
// functions; lists of scalars use the value functions. A dictionary from text
// to objects is an object list whose items also have keys: itemKey gives the
// key of item i (in the dictionary's enumeration order) and addKeyed adds an
// entry.
struct ListAdapter {
  std::function<std::int64_t(const void*)> count;
  std::function<TObject*(const void*, std::int64_t)> itemObject;
  std::function<Variant(const void*, std::int64_t)> itemValue;
  std::function<void(void*)> clear;
  std::function<void(void*, TObject*)> addObject;  // takes ownership when owning
  std::function<void(void*, const Variant&)> addValue;
  std::function<std::string(const void*, std::int64_t)> itemKey;
  // False when the key is there already: the object is then not taken.
  std::function<bool(void*, const std::string&, TObject*)> addKeyed;
  const ClassInfo* itemClass = nullptr;  // declared class of object items
  TypeKind itemKind = TypeKind::Class;
  std::string itemTypeName;
  bool owning = false;
  bool isObjectList() const { return itemObject != nullptr; }
  bool isDictionary() const { return itemKey != nullptr; }
};

// The bytes of an object whose content is stored as data (a picture: the
// bytes it saves to a stream). Empty bytes stand for "holds nothing".
struct BlobAdapter {
  std::function<std::string(const void*)> get;
  std::function<void(void*, std::string)> set;
};

// A field or property. The instance pointer is the object (TObject*) or, for
// record members, the record's address.
struct MemberInfo {
  std::string name;
  MemberKind kind = MemberKind::Field;
  Visibility visibility = Visibility::Private;
  TypeKind typeKind = TypeKind::Unknown;
  std::string typeName;  // "string", "Boolean", "Integer", "TDateTime", ...
  const ClassInfo* owner = nullptr;

  // Scalar access (everything that is not an object or a record). Either may
  // be missing; a getter may do work or throw.
  std::function<Variant(const void*)> get;
  std::function<void(void*, const Variant&)> set;

  // Object members: the declared class and access to the object held.
  const ClassInfo* objectClass = nullptr;
  std::function<TObject*(const void*)> getObject;
  std::function<void(void*, TObject*)> setObject;

  // Enumerations and sets: value names. Sets travel as a bit mask in an
  // unsigned integer (bit n = element with ordinal n).
  const EnumInfo* enumInfo = nullptr;

  // Records (TGUID and others): the record's own description and its address.
  const ClassInfo* recordInfo = nullptr;
  std::function<void*(const void*)> recordPtr;

  // Arrays and list-typed members: the items.
  std::shared_ptr<ListAdapter> items;

  MemberAttributes attrs;

  bool readable() const { return get || getObject || recordPtr || items; }
  bool writable() const { return set || setObject || recordPtr; }
  bool isObject() const { return typeKind == TypeKind::Class; }
  bool isPublished() const { return visibility == Visibility::Published; }
};

// A published event-handler property (a method pointer in the class's
// table): it has no name to show or store, so it reads as empty.
inline MemberInfo HandlerMember(std::string name, std::string typeName) {
  MemberInfo m;
  m.name = std::move(name);
  m.kind = MemberKind::Property;
  m.visibility = Visibility::Published;
  m.typeKind = TypeKind::Method;
  m.typeName = std::move(typeName);
  m.get = [](const void*) { return Variant(); };
  return m;
}

// Description of a class or record type.
class ClassInfo {
 public:
  std::string name;      // the system's class name, never a typeid name
  std::string unitName;  // "x.json", "liblogtest", ...
  const ClassInfo* parent = nullptr;
  bool isRecord = false;
  bool isPublicType = true;           // declared where other modules can see it
  std::function<TObject*()> factory;  // missing for abstract classes and records
  std::shared_ptr<ListAdapter> list;  // set when the class itself is a list
  std::shared_ptr<BlobAdapter> blob;  // set when the class's content is bytes

  // Own members, in declaration order.
  std::vector<MemberInfo> fields;
  std::vector<MemberInfo> properties;

  // Ancestry: is this class `other` or derived from it?
  bool inheritsFrom(const ClassInfo* other) const;
  // True when this class or an ancestor has exactly this name.
  bool isOrDescendsFrom(std::string_view className) const;
  std::vector<const ClassInfo*> ancestry() const;  // this class first, root last

  // Members of this class and its ancestors.
  std::vector<const MemberInfo*> allFields(bool ownFirst = true) const;
  std::vector<const MemberInfo*> allProperties(bool ownFirst = true) const;
  // Published properties sorted by name (ignoring case), as persistence wants.
  std::vector<const MemberInfo*> publishedPropertiesSorted() const;
  // Lookups ignoring case; the nearest declaration wins.
  const MemberInfo* findProperty(std::string_view name) const;
  const MemberInfo* findField(std::string_view name) const;

  // The adapter of the nearest class in the ancestry that has one.
  const ListAdapter* findList() const;
  const BlobAdapter* findBlob() const;

  TObject* create() const;  // throws std::logic_error without a factory
};

// The registry of classes by name (names compare exactly).
class ClassRegistry {
 public:
  static ClassRegistry& instance();
  void add(const ClassInfo* info);
  const ClassInfo* find(std::string_view name) const;
  // Creates an object of a registered class; throws EClassNotFound.
  TObject* create(std::string_view name) const;
  std::vector<const ClassInfo*> all() const;

 private:
  std::map<std::string, const ClassInfo*, std::less<>> classes_;
};

class EClassNotFound : public std::runtime_error {
 public:
  explicit EClassNotFound(const std::string& name)
      : std::runtime_error("Class \"" + name + "\" not found"), className(name) {}
  std::string className;
};

// Caller-side log levels.
enum TLevel { xNormal, xError, xWarn, xinfo };

// The wire level of a caller-side level (Info 0, FYI 1, Warning 2, Error 3):
// a record goes out when its wire level is at least the logging threshold.
constexpr std::int32_t LogWireLevel(TLevel level) {
  switch (level) {
    case xNormal:
      return 1;
    case xError:
      return 3;
    case xWarn:
      return 2;
    case xinfo:
      return 0;
  }
  return 1;
}

// What the hook takes as it is: text and numbers. Such a value becomes a
// Variant only once the call has passed the logger's switch and threshold.
// A null pointer is neither: it would make an empty view of nothing.
template <typename V>
concept PlainLogValue = (std::is_arithmetic_v<std::remove_cvref_t<V>> && std::is_constructible_v<Variant, V>) ||
                        (std::is_convertible_v<V, std::string_view> && !std::is_null_pointer_v<std::remove_cvref_t<V>>);

template <PlainLogValue V>
Variant MakeLogVariant(V&& value) {
  if constexpr (std::is_constructible_v<Variant, V&&>) {
    return Variant(std::forward<V>(value));
  } else {
    return Variant(std::string_view(value));
  }
}

class TStringList;

// The logging hook's interface. The logging layer installs the real loggers;
// until then every call is dropped.
//
// The virtual forms take a Variant. The template forms take text or a number
// as it is and decide inline, with two relaxed loads, whether the call does
// anything: a logger that is switched off returns at once, and a call below
// the threshold is only counted (Counted), so neither builds a Variant, takes
// a lock or allocates. Past both tests they hand the value to the virtual
// form, which decides again and sends.
class ILogger {
 public:
  ILogger();
  virtual ~ILogger() = default;
  ILogger(const ILogger&) = delete;
  ILogger& operator=(const ILogger&) = delete;

  virtual void Send(const Variant& value, TLevel level = xNormal) = 0;
  virtual void Send(const Variant& value, const TObject* object, TLevel level) = 0;
  virtual void Send(std::string_view name, const Variant& value, TLevel level) = 0;
  virtual void Send(std::string_view name, const TStringList* list) = 0;
  virtual void SendBig(const Variant& value, const TObject* object) = 0;
  virtual void error(const Variant& value, TLevel level = xError) = 0;
  virtual void error(const Variant& value, const TObject* object, TLevel level) = 0;
  virtual void error(std::string_view name, const Variant& value, TLevel level = xError) = 0;
  virtual void warn(const Variant& value, TLevel level = xWarn) = 0;
  virtual void warn(const Variant& value, const TObject* object, TLevel level) = 0;
  virtual void warn(std::string_view name, const Variant& value, TLevel level = xWarn) = 0;
  virtual void info(const Variant& value) = 0;
  virtual void vs(const Variant& value) = 0;
  virtual void vo(const TObject* object) = 0;

  // error, warn and info count twice (their send and themselves); the
  // others once.
  template <PlainLogValue V>
  void Send(V&& value, TLevel level = xNormal) {
    if (Admits(level, 1)) Send(MakeLogVariant(std::forward<V>(value)), level);
  }
  template <PlainLogValue V>
  void Send(std::string_view name, V&& value, TLevel level) {
    if (Admits(level, 1)) Send(name, MakeLogVariant(std::forward<V>(value)), level);
  }
  template <PlainLogValue V>
  void error(V&& value, TLevel level = xError) {
    if (Admits(level, 2)) error(MakeLogVariant(std::forward<V>(value)), level);
  }
  template <PlainLogValue V>
  void error(std::string_view name, V&& value, TLevel level = xError) {
    if (Admits(level, 2)) error(name, MakeLogVariant(std::forward<V>(value)), level);
  }
  template <PlainLogValue V>
  void warn(V&& value, TLevel level = xWarn) {
    if (Admits(level, 2)) warn(MakeLogVariant(std::forward<V>(value)), level);
  }
  template <PlainLogValue V>
  void warn(std::string_view name, V&& value, TLevel level = xWarn) {
    if (Admits(level, 2)) warn(name, MakeLogVariant(std::forward<V>(value)), level);
  }
  template <PlainLogValue V>
  void info(V&& value) {
    if (Admits(xinfo, 2)) info(MakeLogVariant(std::forward<V>(value)));
  }
  template <PlainLogValue V>
  void vs(V&& value) {
    if (Admits(xNormal, 1)) vs(MakeLogVariant(std::forward<V>(value)));
  }

  // Whether the logger is switched on: the flag it is bound to.
  bool IsOn() const { return switch_.load(std::memory_order_acquire)->load(std::memory_order_relaxed); }
  // Whether a record of this level would go out now.
  bool PassesThreshold(TLevel level) const {
    return LogWireLevel(level) >= threshold_->load(std::memory_order_relaxed);
  }

 protected:
  // A call of a logger that is on, held back by the threshold: the logger
  // counts it `calls` times. Loggers whose threshold lets every level pass
  // (the default) never get one.
  virtual void Counted(int calls);
  // On for a switched-on logger; off before a call does anything.
  bool Admits(TLevel level, int calls) {
    if (!IsOn()) return false;
    if (PassesThreshold(level)) return true;
    Counted(calls);
    return false;
  }
  // The flag that switches this logger (it must outlive the binding) and the
  // process's threshold. By default the logger is on and every level passes.
  void BindSwitch(const std::atomic<bool>* flag) { switch_.store(flag, std::memory_order_release); }
  void BindThreshold(const std::atomic<std::int32_t>* threshold) { threshold_ = threshold; }

 private:
  std::atomic<const std::atomic<bool>*> switch_;
  const std::atomic<std::int32_t>* threshold_;
};

// Supplies the logger of a class name. Installed once by the logging layer.
class ILoggerProvider {
 public:
  virtual ~ILoggerProvider() = default;
  virtual ILogger& loggerFor(std::string_view className) = 0;  // "" = main logger
};

void InstallLoggerProvider(ILoggerProvider* provider);  // nullptr restores the null logger
ILogger& LoggerFor(std::string_view className);
ILogger& MainLogger();

// The root of every class of the system.
class TObject {
 public:
  virtual ~TObject() = default;
  virtual const ClassInfo* classInfo() const;
  static const ClassInfo* staticClassInfo();
  std::string ClassName() const { return classInfo()->name; }
  // The logger of this object's class name, created on first use.
  ILogger& quern() const { return LoggerFor(classInfo()->name); }
};

// ---------------------------------------------------------------------------
// Declaring member tables.
//
//   class TFoo : public TObject {
//     MIRELS_CLASS(TFoo)
//    public:
//     std::string FName;
//     ...
//   };
//   // in the .cpp:
//   MIRELS_DEFINE_CLASS(TFoo, "unit", TObject) {
//     c.field("FName", &TFoo::FName, Visibility::Private);
//     c.property("Name", &TFoo::GetName, &TFoo::SetName);  // published by default
//   }
// ---------------------------------------------------------------------------

template <typename T>
struct TypeTraits;  // maps C++ types to kind and type name

template <>
struct TypeTraits<std::string> {
  static constexpr TypeKind kind = TypeKind::UString;
  static const char* name() { return "string"; }
  static Variant get(const std::string& v) { return Variant(v); }
  static void set(std::string& d, const Variant& v) { d = v.toString(); }
};
template <>
struct TypeTraits<bool> {
  static constexpr TypeKind kind = TypeKind::Enumeration;
  static const char* name() { return "Boolean"; }
  static Variant get(bool v) { return Variant(v); }
  static void set(bool& d, const Variant& v) { d = v.toBool(); }
};
template <>
struct TypeTraits<std::int32_t> {
  static constexpr TypeKind kind = TypeKind::Integer;
  static const char* name() { return "Integer"; }
  static Variant get(std::int32_t v) { return Variant(v); }
  static void set(std::int32_t& d, const Variant& v) { d = static_cast<std::int32_t>(v.toInt64()); }
};
template <>
struct TypeTraits<std::uint32_t> {
  static constexpr TypeKind kind = TypeKind::Integer;
  static const char* name() { return "Cardinal"; }
  static Variant get(std::uint32_t v) { return Variant(v); }
  static void set(std::uint32_t& d, const Variant& v) { d = static_cast<std::uint32_t>(v.toInt64()); }
};
template <>
struct TypeTraits<std::int64_t> {
  static constexpr TypeKind kind = TypeKind::Int64;
  static const char* name() { return "Int64"; }
  static Variant get(std::int64_t v) { return Variant(static_cast<long long>(v)); }
  static void set(std::int64_t& d, const Variant& v) { d = v.toInt64(); }
};
template <>
struct TypeTraits<double> {
  static constexpr TypeKind kind = TypeKind::Float;
  static const char* name() { return "Double"; }
  static Variant get(double v) { return Variant(v); }
  static void set(double& d, const Variant& v) { d = v.toDouble(); }
};
template <>
struct TypeTraits<Variant> {
  static constexpr TypeKind kind = TypeKind::Variant;
  static const char* name() { return "Variant"; }
  static Variant get(const Variant& v) { return v; }
  static void set(Variant& d, const Variant& v) { d = v; }
};

template <typename T>
concept ObjectType = std::is_base_of_v<TObject, T>;

// Marks a declared property as having no setter.
struct NoSetterTag {};
inline constexpr NoSetterTag NoSetter{};

namespace detail {
// The description of each class as soon as its building starts, so that a
// member whose type is the class itself, or a class that refers back to it,
// finds it without re-entering the class's one-time initialisation.
template <typename C>
inline std::atomic<const ClassInfo*> gClassBeingBuilt{nullptr};
}  // namespace detail

// The description of class C; safe to call while C's own table is declared.
template <typename C>
const ClassInfo* ClassOf() {
  if (const ClassInfo* p = detail::gClassBeingBuilt<C>.load()) return p;
  return C::staticClassInfo();
}

// Builder handed to the block that declares a class's members.
template <typename C>
class ClassBuilder {
 public:
  explicit ClassBuilder(ClassInfo& info) : info_(info) {}

  // A field held by value (scalar types of TypeTraits).
  template <typename T>
  MemberInfo& field(std::string name, T C::*ptr, Visibility vis = Visibility::Private, std::string typeName = {}) {
    MemberInfo m = base(std::move(name), MemberKind::Field, vis);
    if constexpr (std::is_pointer_v<T> && ObjectType<std::remove_pointer_t<T>>) {
      using O = std::remove_pointer_t<T>;
      m.typeKind = TypeKind::Class;
      m.objectClass = ClassOf<O>();
      m.typeName = typeName.empty() ? m.objectClass->name : typeName;
      m.getObject = [ptr](const void* o) -> TObject* { return static_cast<const C*>(o)->*ptr; };
      m.setObject = [ptr](void* o, TObject* v) { static_cast<C*>(o)->*ptr = dynamic_cast<O*>(v); };
    } else if constexpr (std::is_enum_v<T>) {
      m.typeKind = TypeKind::Enumeration;
      m.typeName = typeName;
      m.get = [ptr](const void* o) { return Variant(static_cast<int>(static_cast<const C*>(o)->*ptr)); };
      m.set = [ptr](void* o, const Variant& v) { static_cast<C*>(o)->*ptr = static_cast<T>(v.toInt64()); };
    } else {
      m.typeKind = TypeTraits<T>::kind;
      m.typeName = typeName.empty() ? TypeTraits<T>::name() : typeName;
      m.get = [ptr](const void* o) { return TypeTraits<T>::get(static_cast<const C*>(o)->*ptr); };
      m.set = [ptr](void* o, const Variant& v) { TypeTraits<T>::set(static_cast<C*>(o)->*ptr, v); };
    }
    info_.fields.push_back(std::move(m));
    return info_.fields.back();
  }

  // A property with a getter and an optional setter (member functions).
  template <typename G, typename S = std::nullptr_t>
  MemberInfo& property(std::string name, G getter, S setter = nullptr, Visibility vis = Visibility::Published,
                       std::string typeName = {}) {
    MemberInfo m = base(std::move(name), MemberKind::Property, vis);
    using R = std::remove_cvref_t<std::invoke_result_t<G, const C&>>;
    if constexpr (std::is_pointer_v<R> && ObjectType<std::remove_pointer_t<R>>) {
      using O = std::remove_pointer_t<R>;
      m.typeKind = TypeKind::Class;
      m.objectClass = ClassOf<O>();
      m.typeName = typeName.empty() ? m.objectClass->name : typeName;
      m.getObject = [getter](const void* o) -> TObject* {
        return const_cast<TObject*>(static_cast<const TObject*>(std::invoke(getter, *static_cast<const C*>(o))));
      };
      if constexpr (!std::is_same_v<S, std::nullptr_t>) {
        m.setObject = [setter](void* o, TObject* v) { std::invoke(setter, *static_cast<C*>(o), dynamic_cast<O*>(v)); };
      }
    } else if constexpr (std::is_enum_v<R>) {
      m.typeKind = TypeKind::Enumeration;
      m.typeName = typeName;
      m.get = [getter](const void* o) {
        return Variant(static_cast<int>(std::invoke(getter, *static_cast<const C*>(o))));
      };
      if constexpr (!std::is_same_v<S, std::nullptr_t>) {
        m.set = [setter](void* o, const Variant& v) {
          std::invoke(setter, *static_cast<C*>(o), static_cast<R>(v.toInt64()));
        };
      }
    } else {
      m.typeKind = TypeTraits<R>::kind;
      m.typeName = typeName.empty() ? TypeTraits<R>::name() : typeName;
      m.get = [getter](const void* o) { return TypeTraits<R>::get(std::invoke(getter, *static_cast<const C*>(o))); };
      if constexpr (!std::is_same_v<S, std::nullptr_t>) {
        m.set = [setter](void* o, const Variant& v) {
          R value{};
          TypeTraits<R>::set(value, v);
          std::invoke(setter, *static_cast<C*>(o), value);
        };
      }
    }
    info_.properties.push_back(std::move(m));
    return info_.properties.back();
  }

  // A property that reads and writes a field directly.
  template <typename T>
  MemberInfo& fieldProperty(std::string name, T C::*ptr, Visibility vis = Visibility::Published,
                            std::string typeName = {}) {
    MemberInfo& f = field(std::move(name), ptr, vis, std::move(typeName));
    MemberInfo m = f;
    m.kind = MemberKind::Property;
    info_.fields.pop_back();
    info_.properties.push_back(std::move(m));
    return info_.properties.back();
  }

  // A field and the published property over it, the usual pair of a class
  // whose property only forwards its field: the field as `field` declares
  // it; the property reads the field and writes it directly, or through the
  // member function `setter` when one is given, or not at all with
  // NoSetter. Returns the property.
  template <typename T, typename S = std::nullptr_t>
  MemberInfo& fieldWithProperty(std::string fieldName, std::string propertyName, T C::*ptr, S setter = nullptr,
                                std::string typeName = {}, Visibility fieldVis = Visibility::Private) {
    MemberInfo p = field(std::move(fieldName), ptr, fieldVis, std::move(typeName));
    p.name = std::move(propertyName);
    p.kind = MemberKind::Property;
    p.visibility = Visibility::Published;
    if constexpr (std::is_same_v<S, NoSetterTag>) {
      p.set = nullptr;
      p.setObject = nullptr;
    } else if constexpr (!std::is_same_v<S, std::nullptr_t>) {
      if constexpr (std::is_pointer_v<T> && ObjectType<std::remove_pointer_t<T>>) {
        p.setObject = [setter](void* o, TObject* v) { std::invoke(setter, *static_cast<C*>(o), dynamic_cast<T>(v)); };
      } else if constexpr (std::is_enum_v<T>) {
        p.set = [setter](void* o, const Variant& v) {
          std::invoke(setter, *static_cast<C*>(o), static_cast<T>(v.toInt64()));
        };
      } else {
        p.set = [setter](void* o, const Variant& v) {
          T value{};
          TypeTraits<T>::set(value, v);
          std::invoke(setter, *static_cast<C*>(o), std::move(value));
        };
      }
    }
    info_.properties.push_back(std::move(p));
    return info_.properties.back();
  }

  // A member described by hand (records, lists, methods, odd kinds).
  MemberInfo& custom(MemberInfo m) {
    m.owner = &info_;
    auto& target = m.kind == MemberKind::Field ? info_.fields : info_.properties;
    target.push_back(std::move(m));
    return target.back();
  }

  ClassInfo& info() { return info_; }

 private:
  MemberInfo base(std::string name, MemberKind kind, Visibility vis) {
    MemberInfo m;
    m.name = std::move(name);
    m.kind = kind;
    m.visibility = vis;
    m.owner = &info_;
    return m;
  }
  ClassInfo& info_;
};

// Makes a class known to the registry by name. Module start functions call
// this for every class that must be creatable by name.
template <typename C>
const ClassInfo* RegisterClass() {
  return C::staticClassInfo();
}

// Attributes set fluently on a declared member.
inline MemberInfo& Enum(MemberInfo& m, const EnumInfo& e) {
  m.enumInfo = &e;
  if (m.typeName.empty()) m.typeName = e.typeName;
  return m;
}

namespace detail {
// Builds a class description once, on first use, so that no static
// initialisation order across files matters.
template <typename C>
const ClassInfo* BuildClassInfo(const char* name, const char* unit, const ClassInfo* parent,
                                void (*declare)(ClassBuilder<C>&)) {
  auto* info = new ClassInfo();
  info->name = name;
  info->unitName = unit;
  info->parent = parent;
  detail::gClassBeingBuilt<C>.store(info);
  if constexpr (std::is_default_constructible_v<C> && !std::is_abstract_v<C>) {
    if constexpr (ObjectType<C>) info->factory = []() -> TObject* { return new C(); };
  }
  if constexpr (!ObjectType<C>) info->isRecord = true;
  ClassBuilder<C> b(*info);
  declare(b);
  ClassRegistry::instance().add(info);
  return info;
}
}  // namespace detail

}  // namespace mirels

// Inside a class body: declares its class description.
#define MIRELS_CLASS(C)                                                               \
 public:                                                                              \
  static const ::mirels::ClassInfo* staticClassInfo();                                \
  const ::mirels::ClassInfo* classInfo() const override { return staticClassInfo(); } \
                                                                                      \
 private:

// Inside a record (plain struct) body.
#define MIRELS_RECORD(C) \
 public:                 \
  static const ::mirels::ClassInfo* staticClassInfo();

// In one .cpp: the class description, built once on first use. The block that
// follows receives `c`, a ClassBuilder<C>.
#define MIRELS_DEFINE_CLASS(C, UNIT, PARENT) MIRELS_DEFINE_CLASS_AS(C, #C, UNIT, PARENT)

// The same with an explicit class name (when the C++ name differs).
#define MIRELS_DEFINE_CLASS_AS(C, NAME, UNIT, PARENT)                             \
  static void mirels_declare_##C(::mirels::ClassBuilder<C>& c);                   \
  const ::mirels::ClassInfo* C::staticClassInfo() {                               \
    static const ::mirels::ClassInfo* info = ::mirels::detail::BuildClassInfo<C>( \
        NAME, UNIT, PARENT::staticClassInfo(), &mirels_declare_##C);              \
    return info;                                                                  \
  }                                                                               \
  static void mirels_declare_##C([[maybe_unused]] ::mirels::ClassBuilder<C>& c)

#define MIRELS_DEFINE_RECORD(C, UNIT)                                                                  \
  static void mirels_declare_##C(::mirels::ClassBuilder<C>& c);                                        \
  const ::mirels::ClassInfo* C::staticClassInfo() {                                                    \
    static const ::mirels::ClassInfo* info = ::mirels::detail::BuildClassInfo<C>(#C, UNIT, nullptr,    \
                                                                                 &mirels_declare_##C); \
    return info;                                                                                       \
  }                                                                                                    \
  static void mirels_declare_##C([[maybe_unused]] ::mirels::ClassBuilder<C>& c)

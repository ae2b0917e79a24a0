/*
 * Describes the ptest classes to the run-time type system, so that the persistence engine can read
 * and write their members by name. Each class body fills a builder with members, and their
 * accessors get an untyped object pointer which they cast back to the class. Lists, dictionaries
 * and raw bytes go through adapters made of lambdas instead of a plain getter and setter. The
 * constructors create the owned sub-objects, because the getters only lend out the pointer that is
 * already held.
 */
#include "persist_family.h"

#include <stdexcept>

#include "core/formatsettings.h"

namespace mirels::ptest {

// The names stand in the order of the enumerators, so ordinal 2 is thBlue. A new enumerator needs
// its name at the same position.
static const EnumInfo kTheme{"TTheme", {"thLight", "thDark", "thBlue"}};

MIRELS_DEFINE_CLASS(TPFont, "ptest", TPersistent) {
  c.fieldProperty("Name", &TPFont::Name);
  c.fieldProperty("Size", &TPFont::Size);
}

MIRELS_DEFINE_CLASS(TPItem, "ptest", TPersistent) {
  c.fieldProperty("Name", &TPItem::Name);
  c.fieldProperty("Count", &TPItem::Count);
}

// The items of a vector of owned TPItem objects.
template <typename C>
static std::shared_ptr<ListAdapter> OwnedItems(std::vector<std::unique_ptr<TPItem>> C::*ptr) {
  // The lambdas capture the pointer to member and no object, so one adapter serves every instance
  // of C. The casts are unchecked: o must really point to a C.
  auto a = std::make_shared<ListAdapter>();
  a->count = [ptr](const void* o) { return static_cast<std::int64_t>((static_cast<const C*>(o)->*ptr).size()); };
  a->itemObject = [ptr](const void* o, std::int64_t i) -> TObject* {
    // Throws std::out_of_range on a bad index. The vector keeps ownership of the item returned.
    return (static_cast<const C*>(o)->*ptr).at(static_cast<std::size_t>(i)).get();
  };
  a->clear = [ptr](void* o) { (static_cast<C*>(o)->*ptr).clear(); };
  a->addObject = [ptr](void* o, TObject* item) {
    // Takes over the item in either case: a TPItem moves into the vector, an object of another
    // class is deleted. Null ends in the delete, which then does nothing.
    if (auto* t = dynamic_cast<TPItem*>(item))
      (static_cast<C*>(o)->*ptr).emplace_back(t);
    else
      delete item;
  };
  a->itemClass = TPItem::staticClassInfo();
  a->owning = true;
  return a;
}

template <typename C>
static MemberInfo ItemList(std::string name, std::string typeName, std::vector<std::unique_ptr<TPItem>> C::*ptr) {
  // Has no getter or setter, since a vector is no object that could be handed out; the content is
  // reached through the items adapter alone.
  MemberInfo m;
  m.name = std::move(name);
  m.kind = MemberKind::Property;
  m.visibility = Visibility::Published;
  m.typeKind = TypeKind::Class;
  m.typeName = std::move(typeName);
  m.items = OwnedItems(ptr);
  return m;
}

MIRELS_DEFINE_CLASS(TPSample, "ptest", TPersistent) {
  c.fieldProperty("Theme", &TPSample::Theme);
  c.fieldProperty("Count", &TPSample::Count);
  c.fieldProperty("Big", &TPSample::Big);
  c.fieldProperty("Ratio", &TPSample::Ratio);
  c.fieldProperty("Visible", &TPSample::Visible);
  Enum(c.fieldProperty("Mode", &TPSample::Mode, Visibility::Published, "TTheme"), kTheme);
  // The field is a plain unsigned, so the set kind must be stated by hand. The value travels as a
  // bit mask: elements 0 and 2 give 1 + 4 = 5.
  MemberInfo set;
  set.name = "Styles";
  set.kind = MemberKind::Property;
  set.visibility = Visibility::Published;
  set.typeKind = TypeKind::Set;
  set.typeName = "TStyles";
  set.get = [](const void* o) { return Variant(static_cast<const TPSample*>(o)->Styles); };
  set.set = [](void* o, const Variant& v) { static_cast<TPSample*>(o)->Styles = static_cast<unsigned>(v.toInt64()); };
  c.custom(set);
  c.fieldProperty("Stamp", &TPSample::Stamp, Visibility::Published, "TDateTime");
  c.fieldProperty("Day", &TPSample::Day, Visibility::Published, "TDate");
  c.fieldProperty("Clock", &TPSample::Clock, Visibility::Published, "TTime");
  // The type name decides the document form: 255 is written as "#FF0000" here, but as a number in
  // Count, which has the same C++ type.
  c.fieldProperty("Color", &TPSample::Color, Visibility::Published, "TColor");
  // With a getter alone, reading can fill the font in place but can't replace it.
  c.property("Font", [](const TPSample& s) { return s.Font.get(); });
  c.fieldProperty("Link", &TPSample::Link);
  c.custom(ItemList<TPSample>("Items", "TObjectList<ptest.TPItem>", &TPSample::Items));
  c.property("Lines", [](const TPSample& s) { return s.Lines.get(); });
  c.property("Fixed", [](const TPSample& s) { return s.Fixed; });
  // The hook runs before the failure check, so a test can look at the state in mid-save and also
  // make the same save throw.
  c.property("Probe", [](const TPSample& s) {
    if (s.onProbe) s.onProbe();
    if (s.failProbe) throw std::runtime_error("probe failed");
    return std::string("p");
  });
}

TPSample::TPSample() : Font(std::make_unique<TPFont>()), Lines(std::make_unique<TStringList>()) {}

MIRELS_DEFINE_CLASS(TFont, "ptest", TPersistent) { c.fieldProperty("Size", &TFont::Size); }

MIRELS_DEFINE_CLASS(TComponent, "ptest", TPersistent) { c.fieldProperty("Name", &TComponent::Name); }
MIRELS_DEFINE_CLASS(TPHolder, "ptest", TPersistent) { c.fieldProperty("Ref", &TPHolder::Ref); }

MIRELS_DEFINE_CLASS(TPOrder, "ptest", TPersistent) {
  // All the names share one field, since only their order in the document matters.
  for (const char* n : {"Item2", "ABD", "_u", "abc", "Zed", "Item", "b1"}) c.fieldProperty(n, &TPOrder::v);
}

MIRELS_DEFINE_CLASS(TPBadList, "ptest", TPersistent) {
  // Only the type name refers to an unknown class; the adapter itself still works with TPItem.
  c.custom(ItemList<TPBadList>("Things", "TObjectList<x.TNowhere>", &TPBadList::Things));
  c.fieldProperty("After", &TPBadList::After);
}

MIRELS_DEFINE_CLASS(TPicture, "ptest", TPersistent) {
  auto blob = std::make_shared<BlobAdapter>();
  blob->get = [](const void* o) { return static_cast<const TPicture*>(o)->Data; };
  blob->set = [](void* o, std::string bytes) { static_cast<TPicture*>(o)->Data = std::move(bytes); };
  c.info().blob = std::move(blob);
}

bool TPItemDictionary::Add(std::string key, TPItem* item) {
  // A linear search, which keeps the entries in the order of adding. On a repeated key the item
  // stays with the caller; on success the dictionary owns it.
  for (const auto& e : entries)
    if (e.first == key) return false;
  entries.emplace_back(std::move(key), std::unique_ptr<TPItem>(item));
  return true;
}

MIRELS_DEFINE_CLASS_AS(TPItemDictionary, "TObjectDictionary<System.string,ptest.TPItem>", "ptest", TPersistent) {
  auto a = std::make_shared<ListAdapter>();
  using D = TPItemDictionary;
  a->count = [](const void* o) { return static_cast<std::int64_t>(static_cast<const D*>(o)->entries.size()); };
  a->itemObject = [](const void* o, std::int64_t i) -> TObject* {
    return static_cast<const D*>(o)->entries.at(static_cast<std::size_t>(i)).second.get();
  };
  a->itemKey = [](const void* o, std::int64_t i) {
    return static_cast<const D*>(o)->entries.at(static_cast<std::size_t>(i)).first;
  };
  a->clear = [](void* o) { static_cast<D*>(o)->entries.clear(); };
  a->addKeyed = [](void* o, const std::string& key, TObject* item) {
    auto* t = dynamic_cast<TPItem*>(item);
    // False means that nothing was taken over: null, an object of another class or one with a
    // repeated key is not deleted here, unlike in addObject above.
    return t && static_cast<D*>(o)->Add(key, t);
  };
  a->itemClass = TPItem::staticClassInfo();
  a->owning = true;
  // Attached to the class, so the adapter receives the dictionary itself and not an object that
  // holds it.
  c.info().list = std::move(a);
}

MIRELS_DEFINE_CLASS(TCollection, "ptest", TPersistent) {}

MIRELS_DEFINE_CLASS(TPItemCollection, "ptest", TCollection) { c.info().list = OwnedItems(&TPItemCollection::items); }

// One name for each bit of the 32-bit field Bits, b0 to b31.
static const EnumInfo kBits = [] {
  EnumInfo e{"TBit", {}};
  for (int i = 0; i < 32; ++i) e.names.push_back("b" + std::to_string(i));
  return e;
}();

// An owned object member that reading may fill in place or replace.
template <typename T>
static void OwnedMember(ClassBuilder<TPAll>& c, const char* name, std::unique_ptr<T> TPAll::*ptr) {
  c.property(
      name, [ptr](const TPAll& a) { return (a.*ptr).get(); },
      [ptr](TPAll& a, T* v) {
        // Resetting to the pointer already held would delete the object and keep a dangling
        // pointer, so a value filled in place is left alone.
        if (v != (a.*ptr).get()) (a.*ptr).reset(v);
      });
}

MIRELS_DEFINE_CLASS(TPAll, "ptest", TPersistent) {
  c.fieldProperty("Text", &TPAll::Text);
  c.fieldProperty("Int32", &TPAll::Int32);
  c.fieldProperty("UInt32", &TPAll::UInt32);
  c.fieldProperty("Int64", &TPAll::Int64);
  c.fieldProperty("Real", &TPAll::Real);
  c.fieldProperty("Flag", &TPAll::Flag);
  Enum(c.fieldProperty("Mode", &TPAll::Mode, Visibility::Published, "TTheme"), kTheme);
  {
    // Must be a reference: changes to a copy would not reach the registered member.
    MemberInfo& m = c.fieldProperty("Bits", &TPAll::Bits, Visibility::Published, "TBits");
    m.typeKind = TypeKind::Set;
    m.enumInfo = &kBits;
  }
  c.fieldProperty("Stamp", &TPAll::Stamp, Visibility::Published, "TDateTime");
  c.fieldProperty("Day", &TPAll::Day, Visibility::Published, "TDate");
  c.fieldProperty("Clock", &TPAll::Clock, Visibility::Published, "TTime");
  OwnedMember(c, "Font", &TPAll::Font);
  c.custom(ItemList<TPAll>("Items", "TObjectList<ptest.TPItem>", &TPAll::Items));
  {
    MemberInfo m;
    m.name = "Codes";
    m.kind = MemberKind::Property;
    m.visibility = Visibility::Published;
    m.typeKind = TypeKind::Class;
    m.typeName = "TList<System.Cardinal>";
    auto a = std::make_shared<ListAdapter>();
    a->count = [](const void* o) { return static_cast<std::int64_t>(static_cast<const TPAll*>(o)->Codes.size()); };
    a->itemValue = [](const void* o, std::int64_t i) {
      return Variant(static_cast<const TPAll*>(o)->Codes.at(static_cast<std::size_t>(i)));
    };
    a->clear = [](void* o) { static_cast<TPAll*>(o)->Codes.clear(); };
    a->addValue = [](void* o, const Variant& v) {
      // Going through 64 bits keeps values above 2147483647 intact, such as 4294967295.
      static_cast<TPAll*>(o)->Codes.push_back(static_cast<std::uint32_t>(v.toInt64()));
    };
    a->itemKind = TypeKind::Integer;
    a->itemTypeName = "Cardinal";
    m.items = a;
    c.custom(std::move(m));
  }
  OwnedMember(c, "Dict", &TPAll::Dict);
  OwnedMember(c, "Coll", &TPAll::Coll);
  OwnedMember(c, "Picture", &TPAll::Picture);
}

TPAll::TPAll()
    : Font(std::make_unique<TPFont>()),
      Dict(std::make_unique<TPItemDictionary>()),
      Coll(std::make_unique<TPItemCollection>()),
      Picture(std::make_unique<TPicture>()) {}

}  // namespace mirels::ptest

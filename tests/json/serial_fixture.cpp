/*
 * Builds the member tables through which the serializer tests reach the fixture classes. Plain
 * fields are registered by pointer to member, while lists and records go through lambdas that get
 * the object as a void pointer and cast it back, so a table must only meet objects of its own
 * class. The order of registration matters: the tests expect members in that order, after those of
 * the base class. Lists of objects own their items through unique_ptr, and adding an item hands it
 * over.
 */
#include "serial_fixture.h"

namespace mirels::sertest {

namespace {
// Makes an adapter for a vector of owned objects. It captures just the pointer to member, not an
// object, so one adapter serves all instances of C.
template <typename C, typename T>
std::shared_ptr<ListAdapter> OwnedItems(std::vector<std::unique_ptr<T>> C::*ptr) {
  auto a = std::make_shared<ListAdapter>();
  a->count = [ptr](const void* o) { return static_cast<std::int64_t>((static_cast<const C*>(o)->*ptr).size()); };
  // An empty slot comes back as null, while an index outside the list throws from at().
  a->itemObject = [ptr](const void* o, std::int64_t i) -> TObject* {
    return (static_cast<const C*>(o)->*ptr).at(static_cast<std::size_t>(i)).get();
  };
  a->clear = [ptr](void* o) { (static_cast<C*>(o)->*ptr).clear(); };
  // Takes ownership whatever happens: an item that is not a T stays with hold and is deleted on
  // return, so the caller must not delete it after a refusal.
  a->addObject = [ptr](void* o, TObject* item) {
    std::unique_ptr<TObject> hold(item);
    if (auto* t = dynamic_cast<T*>(item)) {
      // Released only once the cast has succeeded, as otherwise both hold and the vector would
      // delete the item.
      hold.release();
      (static_cast<C*>(o)->*ptr).emplace_back(t);
    }
  };
  a->itemClass = ClassOf<T>();
  a->itemKind = TypeKind::Class;
  a->itemTypeName = ClassOf<T>()->name;
  a->owning = true;
  return a;
}

// Fills in the description of a published property but no access to its value. The caller adds
// that, as items, recordPtr or get, according to the kind.
MemberInfo Prop(const char* name, TypeKind kind, const char* typeName) {
  MemberInfo m;
  m.name = name;
  m.kind = MemberKind::Property;
  m.visibility = Visibility::Published;
  m.typeKind = kind;
  m.typeName = typeName;
  return m;
}
}  // namespace

MIRELS_DEFINE_CLASS(TItem, "test.ser", TObject) {
  c.fieldProperty("Name", &TItem::Name);
  c.fieldProperty("Size", &TItem::Size);
}

// Registered under the generic name, which is the one that appears in error messages, not
// TItemList.
MIRELS_DEFINE_CLASS_AS(TItemList, "TObjectList<TItem>", "test.ser", TObject) {
  // With a list adapter and no properties, an object of this class is written as a bare array.
  c.info().list = OwnedItems(&TItemList::items);
}

MIRELS_DEFINE_CLASS(TBase, "test.ser", TObject) {
  c.fieldProperty("Name", &TBase::Name);
  c.fieldProperty("RefCount", &TBase::RefCount);
}

MIRELS_DEFINE_RECORD(TRec, "test.ser") {
  c.field("a", &TRec::a, Visibility::Public);
  c.field("m", &TRec::m, Visibility::Public);
  c.field("s", &TRec::s, Visibility::Public);
}

// The single private field carries the list adapter, and the tests expect the record as its array:
// {1, 2} gives [1,2].
MIRELS_DEFINE_RECORD(TXArrayInt, "test.ser") {
  MemberInfo m;
  m.name = "fArray";
  m.kind = MemberKind::Field;
  m.visibility = Visibility::Private;
  m.typeKind = TypeKind::DynArray;
  m.typeName = "TArray<Integer>";
  auto a = std::make_shared<ListAdapter>();
  a->count = [](const void* r) { return static_cast<std::int64_t>(static_cast<const TXArrayInt*>(r)->fArray.size()); };
  a->itemValue = [](const void* r, std::int64_t i) {
    return Variant(static_cast<const TXArrayInt*>(r)->fArray.at(static_cast<std::size_t>(i)));
  };
  a->clear = [](void* r) { static_cast<TXArrayInt*>(r)->fArray.clear(); };
  a->addValue = [](void* r, const Variant& v) {
    static_cast<TXArrayInt*>(r)->fArray.push_back(static_cast<std::int32_t>(v.toInt64()));
  };
  a->itemKind = TypeKind::Integer;
  a->itemTypeName = "Integer";
  m.items = a;
  c.custom(std::move(m));
}

MIRELS_DEFINE_CLASS(TThing, "test.ser", TBase) {
  c.fieldProperty("Count", &TThing::Count);
  c.fieldProperty("Big", &TThing::Big);
  Enum(c.fieldProperty("Color", &TThing::Color), kColorInfo);
  c.fieldProperty("Flag", &TThing::Flag);
  // The type name decides the form: When is a double like Ratio, but as "TDateTime" it is written
  // as date text while Ratio stays a number.
  c.fieldProperty("When", &TThing::When, Visibility::Published, "TDateTime");
  c.fieldProperty("Ratio", &TThing::Ratio);
  c.fieldProperty("Hidden", &TThing::Hidden).attrs.notSerializable = true;
  {
    MemberInfo& m = c.fieldProperty("Renamed", &TThing::Renamed);
    // Replaces the name in the document, for writing and for reading, so "Renamed" itself does not
    // appear there.
    m.attrs.customName = "X";
    m.attrs.comment = "a note";
  }
  // Registered with a getter alone, so a value in a document cannot change it.
  c.property("ReadOnly", [](const TThing& t) { return t.ReadOnly; });
  // Throws on purpose, so the tests can see how writing deals with a failing getter.
  c.property("Broken", [](const TThing&) -> std::string { throw std::runtime_error("getter failed"); });
  {
    MemberInfo& m = c.fieldProperty("Colors", &TThing::Colors, Visibility::Published, "TColors");
    // Turns the plain unsigned field into a set. Bit n stands for the name at index n, so 0b101 is
    // clRed and clBlue.
    m.typeKind = TypeKind::Set;
    m.enumInfo = &kColorInfo;
  }
  {
    MemberInfo m = Prop("Id", TypeKind::Record, "TGUID");
    m.recordInfo = TGUID::staticClassInfo();
    // Hands out the address of the record inside the object, not a copy, so reading can fill it in
    // place. The const is cast away for that, which is valid as long as the object itself was not
    // declared const.
    m.recordPtr = [](const void* o) -> void* { return &const_cast<TThing*>(static_cast<const TThing*>(o))->Id; };
    c.custom(std::move(m));
  }
  {
    MemberInfo m = Prop("Rec", TypeKind::Record, "TRec");
    m.recordInfo = TRec::staticClassInfo();
    m.recordPtr = [](const void* o) -> void* { return &const_cast<TThing*>(static_cast<const TThing*>(o))->Rec; };
    c.custom(std::move(m));
  }
  {
    MemberInfo m = Prop("Arr", TypeKind::Record, "TXArrayInt");
    m.recordInfo = TXArrayInt::staticClassInfo();
    m.recordPtr = [](const void* o) -> void* { return &const_cast<TThing*>(static_cast<const TThing*>(o))->Arr; };
    c.custom(std::move(m));
  }
  c.fieldProperty("Next", &TThing::Next).setObject = nullptr;  // not owned: never made by reading
  c.fieldProperty("Other", &TThing::Other).setObject = nullptr;
  c.fieldProperty("Owned", &TThing::Owned);
  c.fieldProperty("OwnedList", &TThing::OwnedList);
  {
    MemberInfo m = Prop("Items", TypeKind::Class, "TObjectList<TItem>");
    m.items = OwnedItems(&TThing::Items);
    c.custom(std::move(m));
  }
  {
    MemberInfo m = Prop("Tags", TypeKind::DynArray, "TArray<string>");
    auto a = std::make_shared<ListAdapter>();
    a->count = [](const void* o) { return static_cast<std::int64_t>(static_cast<const TThing*>(o)->Tags.size()); };
    a->itemValue = [](const void* o, std::int64_t i) {
      return Variant(static_cast<const TThing*>(o)->Tags.at(static_cast<std::size_t>(i)));
    };
    a->clear = [](void* o) { static_cast<TThing*>(o)->Tags.clear(); };
    // Elements pass through Variant, so the text conversion happens here, once per element.
    a->addValue = [](void* o, const Variant& v) { static_cast<TThing*>(o)->Tags.push_back(v.toString()); };
    a->itemKind = TypeKind::UString;
    a->itemTypeName = "string";
    m.items = a;
    c.custom(std::move(m));
  }
  c.custom(Prop("OnChange", TypeKind::Method, "TNotifyEvent")).get = [](const void*) { return Variant(); };
}

}  // namespace mirels::sertest

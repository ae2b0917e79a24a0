// Member-table entries for the model's owning object lists, which are held
// as vectors of unique pointers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/core/object.h"

namespace mirels::idereflect {

template <typename C, typename T>
MemberInfo& OwnedList(ClassBuilder<C>& c, std::string name, std::vector<std::unique_ptr<T>> C::*ptr,
                      MemberKind kind, Visibility vis) {
  MemberInfo m;
  m.name = std::move(name);
  m.kind = kind;
  m.visibility = vis;
  m.typeKind = TypeKind::Class;
  m.typeName = "TObjectList<" + ClassOf<T>()->name + ">";
  auto a = std::make_shared<ListAdapter>();
  a->count = [ptr](const void* o) {
    return static_cast<std::int64_t>((static_cast<const C*>(o)->*ptr).size());
  };
  a->itemObject = [ptr](const void* o, std::int64_t i) -> TObject* {
    return (static_cast<const C*>(o)->*ptr).at(static_cast<std::size_t>(i)).get();
  };
  a->clear = [ptr](void* o) { (static_cast<C*>(o)->*ptr).clear(); };
  a->addObject = [ptr](void* o, TObject* item) {
    std::unique_ptr<TObject> hold(item);
    if (auto* typed = dynamic_cast<T*>(item)) {
      hold.release();
      (static_cast<C*>(o)->*ptr).emplace_back(typed);
    }
  };
  a->itemClass = ClassOf<T>();
  a->itemKind = TypeKind::Class;
  a->itemTypeName = ClassOf<T>()->name;
  a->owning = true;
  m.items = a;
  return c.custom(std::move(m));
}

}  // namespace mirels::idereflect

namespace mirels::idereflect {

// An object member held through a unique pointer; the owner keeps it, so
// the member offers no setter.
template <typename C, typename T>
MemberInfo& OwnedObject(ClassBuilder<C>& c, std::string name, std::unique_ptr<T> C::*ptr, MemberKind kind,
                        Visibility vis) {
  MemberInfo m;
  m.name = std::move(name);
  m.kind = kind;
  m.visibility = vis;
  m.typeKind = TypeKind::Class;
  m.objectClass = ClassOf<T>();
  m.typeName = m.objectClass->name;
  m.getObject = [ptr](const void* o) -> TObject* { return (static_cast<const C*>(o)->*ptr).get(); };
  return c.custom(std::move(m));
}

}  // namespace mirels::idereflect

// Member-table helpers for list-like members: item access built from a few
// typed functions of the owner, owning object lists held as vectors of
// unique pointers, and objects held through a unique pointer. They keep a
// class's table one short block instead of a page of casts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/object.h"

namespace mirels::reflect {

// Item access of a list of objects of class Item, from typed functions of
// its owner. `add` receives each new item; an item of another class is
// deleted instead. `clear` and `add` may be left out for a list that is
// only read. `owning` tells the readers of the table whether the list owns
// its items.
template <typename Owner, typename Item>
std::shared_ptr<ListAdapter> ObjectItems(std::function<std::int64_t(const Owner&)> count,
                                         std::function<Item*(const Owner&, std::int64_t)> item,
                                         std::function<void(Owner&)> clear = {},
                                         std::function<void(Owner&, std::unique_ptr<Item>)> add = {},
                                         bool owning = true) {
  auto a = std::make_shared<ListAdapter>();
  a->count = [count](const void* o) { return count(*static_cast<const Owner*>(o)); };
  a->itemObject = [item](const void* o, std::int64_t i) -> TObject* { return item(*static_cast<const Owner*>(o), i); };
  if (clear) a->clear = [clear](void* o) { clear(*static_cast<Owner*>(o)); };
  if (add) {
    a->addObject = [add](void* o, TObject* object) {
      std::unique_ptr<TObject> hold(object);
      if (auto* typed = dynamic_cast<Item*>(object)) {
        hold.release();
        add(*static_cast<Owner*>(o), std::unique_ptr<Item>(typed));
      }
    };
  }
  a->itemClass = ClassOf<Item>();
  a->itemKind = TypeKind::Class;
  a->itemTypeName = a->itemClass->name;
  a->owning = owning;
  return a;
}

// Item access of a list of scalar values (kind and type name of one item).
// `clear` and `add` may be left out for a list that is only read.
template <typename Owner>
std::shared_ptr<ListAdapter> ValueItems(std::function<std::int64_t(const Owner&)> count,
                                        std::function<Variant(const Owner&, std::int64_t)> item, TypeKind kind,
                                        std::string typeName, std::function<void(Owner&)> clear = {},
                                        std::function<void(Owner&, const Variant&)> add = {}) {
  auto a = std::make_shared<ListAdapter>();
  a->count = [count](const void* o) { return count(*static_cast<const Owner*>(o)); };
  a->itemValue = [item](const void* o, std::int64_t i) { return item(*static_cast<const Owner*>(o), i); };
  if (clear) a->clear = [clear](void* o) { clear(*static_cast<Owner*>(o)); };
  if (add) a->addValue = [add](void* o, const Variant& v) { add(*static_cast<Owner*>(o), v); };
  a->itemKind = kind;
  a->itemTypeName = std::move(typeName);
  return a;
}

// A member whose value is a list, described by its item access.
inline MemberInfo ListMember(std::string name, MemberKind kind, Visibility vis, std::string typeName,
                             std::shared_ptr<ListAdapter> items, TypeKind typeKind = TypeKind::Class) {
  MemberInfo m;
  m.name = std::move(name);
  m.kind = kind;
  m.visibility = vis;
  m.typeKind = typeKind;
  m.typeName = std::move(typeName);
  m.items = std::move(items);
  return m;
}

// The item access of an owning vector of unique pointers. `adopt`, when
// given, is told of each item that joins the list (to set its owner).
template <typename C, typename T>
std::shared_ptr<ListAdapter> OwnedItems(std::vector<std::unique_ptr<T>> C::*ptr,
                                        std::type_identity_t<std::function<void(C&, T&)>> adopt = {}) {
  return ObjectItems<C, T>([ptr](const C& o) { return static_cast<std::int64_t>((o.*ptr).size()); },
                           [ptr](const C& o, std::int64_t i) { return (o.*ptr).at(static_cast<std::size_t>(i)).get(); },
                           [ptr](C& o) { (o.*ptr).clear(); },
                           [ptr, adopt](C& o, std::unique_ptr<T> item) {
                             if (adopt) adopt(o, *item);
                             (o.*ptr).push_back(std::move(item));
                           });
}

// An owning object list held as a vector of unique pointers, declared as
// TObjectList<item class>.
template <typename C, typename T>
MemberInfo& OwnedList(ClassBuilder<C>& c, std::string name, std::vector<std::unique_ptr<T>> C::*ptr, MemberKind kind,
                      Visibility vis, std::type_identity_t<std::function<void(C&, T&)>> adopt = {}) {
  return c.custom(ListMember(std::move(name), kind, vis, "TObjectList<" + ClassOf<T>()->name + ">",
                             OwnedItems(ptr, std::move(adopt))));
}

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

}  // namespace mirels::reflect

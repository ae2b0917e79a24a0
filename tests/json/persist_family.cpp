#include "persist_family.h"

#include <stdexcept>

#include "foundation/core/formatsettings.h"

namespace mirels::ptest {

static const EnumInfo kTheme{"TTheme", {"thLight", "thDark", "thBlue"}};

MIRELS_DEFINE_CLASS(TPFont, "ptest", TPersistent) {
  c.fieldProperty("Name", &TPFont::Name);
  c.fieldProperty("Size", &TPFont::Size);
}

MIRELS_DEFINE_CLASS(TPItem, "ptest", TPersistent) {
  c.fieldProperty("Name", &TPItem::Name);
  c.fieldProperty("Count", &TPItem::Count);
}

template <typename C>
static MemberInfo ItemList(std::string name, std::string typeName, std::vector<std::unique_ptr<TPItem>> C::*ptr) {
  MemberInfo m;
  m.name = std::move(name);
  m.kind = MemberKind::Property;
  m.visibility = Visibility::Published;
  m.typeKind = TypeKind::Class;
  m.typeName = std::move(typeName);
  auto a = std::make_shared<ListAdapter>();
  a->count = [ptr](const void* o) { return static_cast<std::int64_t>((static_cast<const C*>(o)->*ptr).size()); };
  a->itemObject = [ptr](const void* o, std::int64_t i) -> TObject* {
    return (static_cast<const C*>(o)->*ptr).at(static_cast<std::size_t>(i)).get();
  };
  a->clear = [ptr](void* o) { (static_cast<C*>(o)->*ptr).clear(); };
  a->addObject = [ptr](void* o, TObject* item) {
    if (auto* t = dynamic_cast<TPItem*>(item)) (static_cast<C*>(o)->*ptr).emplace_back(t);
    else delete item;
  };
  a->itemClass = TPItem::staticClassInfo();
  a->owning = true;
  m.items = a;
  return m;
}

MIRELS_DEFINE_CLASS(TPSample, "ptest", TPersistent) {
  c.fieldProperty("Theme", &TPSample::Theme);
  c.fieldProperty("Count", &TPSample::Count);
  c.fieldProperty("Big", &TPSample::Big);
  c.fieldProperty("Ratio", &TPSample::Ratio);
  c.fieldProperty("Visible", &TPSample::Visible);
  Enum(c.fieldProperty("Mode", &TPSample::Mode, Visibility::Published, "TTheme"), kTheme);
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
  c.fieldProperty("Color", &TPSample::Color, Visibility::Published, "TColor");
  c.property("Font", [](const TPSample& s) { return s.Font.get(); });
  c.fieldProperty("Link", &TPSample::Link);
  c.custom(ItemList<TPSample>("Items", "TObjectList<ptest.TPItem>", &TPSample::Items));
  c.property("Lines", [](const TPSample& s) { return s.Lines.get(); });
  c.property("Fixed", [](const TPSample& s) { return s.Fixed; });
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
  for (const char* n : {"Item2", "ABD", "_u", "abc", "Zed", "Item", "b1"}) c.fieldProperty(n, &TPOrder::v);
}

MIRELS_DEFINE_CLASS(TPBadList, "ptest", TPersistent) {
  c.custom(ItemList<TPBadList>("Things", "TObjectList<x.TNowhere>", &TPBadList::Things));
  c.fieldProperty("After", &TPBadList::After);
}

}  // namespace mirels::ptest

/*
 * Translates hardware model identifiers into readable names through a sorted name=value list.
 * StartDeviceModels has to run before adl is used, since the pointer is null until then.
 */
#include "foundation/log/devicemodels.h"

#include <mutex>

namespace mirels {

MIRELS_DEFINE_CLASS(tAppleModel, "x.AppleModels", TObject) {
  // The member is a unique_ptr, so it is described by hand as a public field; getObject lends out
  // the pointer and ownership stays with the model.
  c.custom([] {
    MemberInfo m;
    m.name = "sl";
    m.kind = MemberKind::Field;
    m.visibility = Visibility::Public;
    m.typeKind = TypeKind::Class;
    m.objectClass = TStringList::staticClassInfo();
    m.typeName = "TStringList";
    m.getObject = [](const void* o) -> TObject* { return static_cast<const tAppleModel*>(o)->sl.get(); };
    return m;
  }());
}

tAppleModel* adl = nullptr;

tAppleModel::tAppleModel() : sl(std::make_unique<TStringList>()) {
  sl->SetSorted(true);
  static const char* const kTable[][2] = {
      {"Mac14,3", "Mac Mac Mini"},
      {"Mac14,12", "Mac Mac Mini"},
      {"Mac14,14", "Mac Studio"},
      {"PowerBook", "iBook"},
      {"iMac", "iMac"},
      {"MacPro", "Mac Pro"},
      {"Mac14,8", "MacPro"},
      {"MacMini", "Mac Mini"},
      {"MacBook", "Macbook"},
      {"MacBookPro", "Macbook Pro"},
      {"Mac15,9", "Macbook Pro"},
      {"MacBookAir", "Macbook Air"},
  };
  for (const auto& row : kTable) sl->AddPair(row[0], row[1]);
}

std::string tAppleModel::Lookup(std::string_view m) const {
  std::size_t digit = 0;
  while (digit < m.size() && !isNum(m[digit])) ++digit;
  std::string_view prefix = m.substr(0, digit);
  std::size_t comma = m.find(',');
  std::string_view head = comma == std::string_view::npos ? std::string_view() : m.substr(0, comma);
  // The most exact key goes first, so a full entry wins over a family name. "MacBookPro18,3" fails
  // as a whole and as "MacBookPro18", then matches "MacBookPro". "Mac14,3" needs its full entry,
  // as its prefix "Mac" has none.
  for (std::string_view key : {m, head, prefix}) {
    if (key.empty()) continue;
    int i = sl->IndexOfName(key);
    if (i >= 0) return sl->ValueFromIndex(i);
  }
  return std::string(m) + " (unknown)";
}

void StartDeviceModels() {
  static std::once_flag once;
  std::call_once(once, [] { adl = new tAppleModel(); });
}

}  // namespace mirels

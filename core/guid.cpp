/*
 * Converts GUID records to and from their braced text, makes random ones, and declares the
 * record's member table for code that walks members by name. StringToGUID is a raising wrapper
 * around TryStringToGUID, which does all the parsing. GUIDToString writes the layout that the
 * parser accepts, so its output reads back to an equal record.
 */
#include "core/guid.h"

#include <random>

#include "core/formatsettings.h"
#include "core/reflectlist.h"

namespace mirels {

MIRELS_DEFINE_RECORD(TGUID, "System") {
  // Describes one plain number field. The pointer to member is captured by value, so the stored
  // getter and setter do not depend on this block's locals.
  auto num = [&](const char* name, const char* type, auto member) {
    MemberInfo m;
    m.name = name;
    m.kind = MemberKind::Field;
    m.visibility = Visibility::Public;
    m.typeKind = TypeKind::Integer;
    m.typeName = type;
    m.get = [member](const void* o) {
      return Variant::FromInt(
          static_cast<std::int64_t>(static_cast<const TGUID*>(o)->*member),
          std::is_same_v<std::remove_cvref_t<decltype(static_cast<const TGUID*>(o)->*member)>, std::uint32_t>
              ? varLongWord
              : varWord);
    };
    // Narrows silently to the field's width: 0x12345 written to D2 is stored as 0x2345.
    m.set = [member](void* o, const Variant& v) {
      auto& field = static_cast<TGUID*>(o)->*member;
      field = static_cast<std::remove_reference_t<decltype(field)>>(v.toInt64());
    };
    c.custom(std::move(m));
  };
  num("D1", "Cardinal", &TGUID::D1);
  num("D2", "Word", &TGUID::D2);
  num("D3", "Word", &TGUID::D3);
  c.custom(reflect::ListMember("D4", MemberKind::Field, Visibility::Public, "array[0..7] of Byte",
                               reflect::ValueItems<TGUID>([](const TGUID&) -> std::int64_t { return 8; },
                                                          [](const TGUID& g, std::int64_t i) {
                                                            return Variant::FromInt(g.D4[static_cast<size_t>(i)],
                                                                                    varByte);
                                                          },
                                                          TypeKind::Integer, "Byte"),
                               TypeKind::Array));
}

std::string GUIDToString(const TGUID& g) {
  std::string r = "{" + IntToHex(g.D1, 8) + "-" + IntToHex(g.D2, 4) + "-" + IntToHex(g.D3, 4) + "-";
  for (size_t i = 0; i < 8; ++i) {
    // Sets the first two bytes of D4 apart as the fourth group; the other six form the last one.
    if (i == 2) r += '-';
    r += IntToHex(g.D4[i], 2);
  }
  return r + "}";
}

bool TryStringToGUID(std::string_view s, TGUID& out) {
  // 32 digits, 4 dashes and 2 braces make 38. Testing the length first keeps every fixed index
  // below in range.
  if (s.size() != 38 || s.front() != '{' || s.back() != '}') return false;
  // Reads n digits from pos, shifting in four bits each: "1F" gives 1, then 1 * 16 + 15 = 31.
  auto hex = [&](size_t pos, size_t n, std::uint64_t& v) {
    v = 0;
    for (size_t k = 0; k < n; ++k) {
      char c = s[pos + k];
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) return false;
      v = v * 16 + static_cast<std::uint64_t>(d);
    }
    return true;
  };
  if (s[9] != '-' || s[14] != '-' || s[19] != '-' || s[24] != '-') return false;
  TGUID g;
  std::uint64_t v = 0;
  if (!hex(1, 8, v)) return false;
  g.D1 = static_cast<std::uint32_t>(v);
  if (!hex(10, 4, v)) return false;
  g.D2 = static_cast<std::uint16_t>(v);
  if (!hex(15, 4, v)) return false;
  g.D3 = static_cast<std::uint16_t>(v);
  // Starts of D4's digit pairs; the step from 22 to 25 passes over the dash at 24.
  const size_t pos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (size_t i = 0; i < 8; ++i) {
    if (!hex(pos[i], 2, v)) return false;
    g.D4[i] = static_cast<std::uint8_t>(v);
  }
  // Assigned only after every group has parsed, so a failed call leaves the caller's record
  // untouched.
  out = g;
  return true;
}

TGUID StringToGUID(std::string_view s) {
  TGUID g;
  if (!TryStringToGUID(s, g)) throw EConvertError("'" + std::string(s) + "' is not a valid GUID value");
  return g;
}

TGUID NewGUID() {
  // One generator per thread, so concurrent calls share no state and need no lock.
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  std::uint64_t a = gen(), b = gen();
  TGUID g;
  g.D1 = static_cast<std::uint32_t>(a >> 32);
  g.D2 = static_cast<std::uint16_t>(a >> 16);
  g.D3 = static_cast<std::uint16_t>((a & 0x0FFF) | 0x4000);  // version 4
  // Takes b from its highest byte down: shift 56 for i = 0, shift 0 for i = 7.
  for (size_t i = 0; i < 8; ++i) g.D4[i] = static_cast<std::uint8_t>(b >> (56 - 8 * i));
  // Keeps six random bits under the fixed top bits 10, so this byte lies between 0x80 and 0xBF.
  g.D4[0] = static_cast<std::uint8_t>((g.D4[0] & 0x3F) | 0x80);  // RFC 4122 variant
  return g;
}

}  // namespace mirels

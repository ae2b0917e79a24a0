/*
 * Renders variants as log text through two functions that call each other. VariantToStr handles
 * single values itself and hands arrays to VarArrayToStr, which sends each element back through
 * VariantToStr without a type suffix. The type-name functions serve the optional suffix and work
 * on the numeric type code alone. Nothing is kept between calls except the date pattern.
 */
#include "foundation/log/logvar.h"

#include <cstdio>

#include "core/datetime.h"

namespace mirels {

// Indexed directly by type codes 0 to 20; entry 8 also stands for code 0x100. Entry 21 is the
// fallback index, for which VarTypeToString prints the number instead of this name, so the order
// here must not change.
const char* const SPsVarDataTypes[22] = {"Default",  "Null",     "Smallint", "Integer",    "Single",   "Double",
                                         "Currency", "Date",     "OleStr",   "Dispatch",   "Error",    "Boolean",
                                         "Variant",  "Unknown",  "Decimal",  "Undefined",  "Shortint", "Byte",
                                         "Word",     "LongWord", "Int64",    "Unsupported"};

namespace {

constexpr char kEnUsListSeparator = ',';

// The order of the parts comes from the en-US short date and long time
// patterns, with milliseconds after them; separators and day-half markers
// come from the user's settings.
std::string DateText(double dt) {
  static const std::string pattern = [] {
    TFormatSettings us = TFormatSettings::EnUS();
    return us.ShortDateFormat + " " + us.LongTimeFormat + ".zzz";
  }();
  return FormatDateTime(pattern, dt);
}

// Reads count elements that lie side by side from index from on. The separator is a single
// character, so dropping one character at the end removes exactly the surplus one; with no
// elements the text stays empty.
std::string Joined(const VarArrayData& a, std::size_t from, std::size_t count, char sep) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    out += VariantToStr(a.items[from + i], false);
    out += sep;
  }
  if (!out.empty()) out.pop_back();  // the last separator goes
  return out;
}

std::string Bracketed(const std::string& inner) {
  std::string out;
  out.reserve(inner.size() + 2);
  out += '[';
  out += inner;
  out += ']';
  return out;
}

}  // namespace

// Elements of a two-dimensional array are read row after row: with 3 columns, row 1 starts at item
// 3. The row separator precedes each row, the first included, so 1 to 4 in a 2 by 2 array with ','
// and ';' gives [;[1,2];[3,4]].
std::string VarArrayToStr(const Variant& value, char elementSep, char rowSep) {
  const VarArrayData* a = value.arrayData();
  if (!value.isArray() || !a) return value.toString();
  if (elementSep == '\0') elementSep = kEnUsListSeparator;
  if (rowSep == '\0') rowSep = kEnUsListSeparator;
  switch (a->bounds.size()) {
    case 1:
      return Bracketed(Joined(*a, 0, static_cast<std::size_t>(a->bounds[0].count()), elementSep));
    case 2: {
      auto rows = static_cast<std::size_t>(a->bounds[0].count());
      auto cols = static_cast<std::size_t>(a->bounds[1].count());
      std::string out;
      if (rows > 0 && cols > 0)
        for (std::size_t r = 0; r < rows; ++r) {
          out += rowSep;
          out += Bracketed(Joined(*a, r * cols, cols, elementSep));
        }
      return Bracketed(out);
    }
    default:
      return Bracketed("Array Dim=" + std::to_string(a->bounds.size()));
  }
}

std::string VariantToStr(const Variant& value, bool withType) {
  std::string text;
  if (value.isArray()) {
    text = VarArrayToStr(value, '\0', '\r');
  } else {
    switch (value.baseType()) {
      case varEmpty:
        text = "#EMPTY";
        break;
      case varNull:
        text = "#NULL";
        break;
      case varDate:
        text = DateText(value.toDouble());
        break;
      case varError: {
        char buf[32];
        // The mask keeps the low 32 bits, so a negative code prints as eight digits: -2147352572
        // gives Error($80020004).
        std::snprintf(buf, sizeof buf, "Error($%X)", static_cast<unsigned>(value.toInt64() & 0xFFFFFFFFu));
        text = buf;
        break;
      }
      default:
        text = value.toString();
    }
  }
  if (withType) {
    text += '{';
    text += VarTypeToString(value.type());
    text += '}';
  }
  return text;
}

// The mask strips the array and by-reference flags first, so an array of integers (0x2003) maps to
// 3, like a plain integer.
int VarTypeToPsVarDataType(std::uint16_t typeCode) {
  int low = typeCode & varTypeMask;
  if (low <= 20) return low;
  if (low == 0x100) return 8;
  return 21;
}

std::string VarTypeToString(std::int32_t typeCode) {
  // Compared with the whole code, so only a plain string matches; with the array flag set, the
  // name comes from entry 8.
  if (typeCode == 0x100) return "string";
  auto code = static_cast<std::uint16_t>(typeCode);
  int index = VarTypeToPsVarDataType(code);
  std::string name = index == 21 ? std::to_string(code & varTypeMask) : SPsVarDataTypes[index];
  if (code & varArray) name = "Array of " + name;
  if (code & varByRef) name += " (Reference)";
  return name;
}

}  // namespace mirels

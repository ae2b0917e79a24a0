/*
 * Converts, prints, indexes and compares values whose type is known only at run time. A value is a
 * type code plus a stored alternative, and the conversions look at the stored alternative first,
 * while printing and the type tests start from the code. Narrowing to a requested type goes
 * through the wide conversions to Int64, double or date, so rounding and text parsing are settled
 * there and range checks come afterwards. Array elements sit in one flat block that variants may
 * share, and mutable access detaches a shared block before handing out an element.
 */
#include "core/variant.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "core/datetime.h"
#include "core/formatsettings.h"

namespace mirels {

// The element count is the product of the dimension sizes, so bounds 0..1 and 1..3 give 2 * 3 = 6
// default-constructed elements. No bounds at all give no elements. The product must be taken
// before `bounds` is moved away.
Variant Variant::Array(std::vector<VarBound> bounds, std::uint16_t elementType) {
  auto data = std::make_shared<VarArrayData>();
  data->elementType = elementType;
  size_t n = bounds.empty() ? 0 : 1;
  for (const VarBound& b : bounds) n *= static_cast<size_t>(b.count());
  data->bounds = std::move(bounds);
  data->items.resize(n);
  Variant v;
  v.type_ = static_cast<std::uint16_t>(varArray | elementType);
  v.v_ = std::move(data);
  return v;
}

// The type code of an array also carries its element type, so an array of strings must be ruled
// out explicitly here and in the two tests below.
bool Variant::isText() const {
  auto t = baseType();
  return !isArray() && (t == varOleStr || t == varString || t == varUString);
}

bool Variant::isInteger() const {
  switch (baseType()) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64:
      return !isArray();
    default:
      return false;
  }
}

// Currency and Date count as floats because their values are read as doubles too.
bool Variant::isFloat() const {
  auto t = baseType();
  return !isArray() && (t == varSingle || t == varDouble || t == varCurrency || t == varDate);
}

std::string VarTypeAsText(std::uint16_t code) {
  std::string base;
  switch (code & varTypeMask) {
    case varEmpty:
      base = "Empty";
      break;
    case varNull:
      base = "Null";
      break;
    case varSmallint:
      base = "Smallint";
      break;
    case varInteger:
      base = "Integer";
      break;
    case varSingle:
      base = "Single";
      break;
    case varDouble:
      base = "Double";
      break;
    case varCurrency:
      base = "Currency";
      break;
    case varDate:
      base = "Date";
      break;
    case varOleStr:
      base = "OleStr";
      break;
    case varDispatch:
      base = "Dispatch";
      break;
    case varError:
      base = "Error";
      break;
    case varBoolean:
      base = "Boolean";
      break;
    case varVariant:
      base = "Variant";
      break;
    case varUnknown:
      base = "Unknown";
      break;
    case varShortInt:
      base = "ShortInt";
      break;
    case varByte:
      base = "Byte";
      break;
    case varWord:
      base = "Word";
      break;
    case varLongWord:
      base = "Cardinal";
      break;
    case varInt64:
      base = "Int64";
      break;
    case varUInt64:
      base = "UInt64";
      break;
    case varString:
      base = "String";
      break;
    case varUString:
      base = "UnicodeString";
      break;
    default:
      base = "$" + IntToHex(code & varTypeMask, 4);
      break;
  }
  // "Array" goes on before "ByRef", so with both flags set the text reads "ByRef Array Integer".
  if (code & varArray) base = "Array " + base;
  if (code & varByRef) base = "ByRef " + base;
  return base;
}

namespace {
// Being noreturn lets callers end a branch with it and return nothing, as the default case of
// asType does.
[[noreturn]] void CastError(std::uint16_t from, std::uint16_t to) {
  throw EVariantTypeCastError("Could not convert variant of type (" + VarTypeAsText(from) + ") into type (" +
                              VarTypeAsText(to) + ")");
}

// Floats become integers by rounding half to even, as the runtime does.
std::int64_t RoundToInt(double d, std::uint16_t from, std::uint16_t to) {
  // The upper test is >= because 2^63 is exact as a double but one more than the largest Int64,
  // while -2^63 itself still fits. NaN and infinities fail here as well, since casting them would
  // be undefined.
  if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) CastError(from, to);
  return static_cast<std::int64_t>(std::nearbyint(d));
}
}  // namespace

std::int64_t Variant::toInt64() const {
  if (isArray()) CastError(type_, varInt64);
  if (auto p = std::get_if<std::int64_t>(&v_)) return *p;
  // The bits are kept, so values from 2^63 up come back negative.
  if (auto p = std::get_if<std::uint64_t>(&v_)) return static_cast<std::int64_t>(*p);
  if (auto p = std::get_if<double>(&v_)) return RoundToInt(*p, type_, varInt64);
  if (auto p = std::get_if<bool>(&v_)) return *p ? -1 : 0;
  // Integer parsing comes first because a double cannot hold all integers beyond 2^53. Text with a
  // fraction is then rounded, and a boolean word comes last, with true as -1 like a stored bool.
  if (auto p = std::get_if<std::string>(&v_)) {
    std::int64_t r = 0;
    if (TryStrToInt64(*p, r)) return r;
    double d = 0;
    if (TryStrToFloat(*p, d)) return RoundToInt(d, type_, varInt64);
    bool b = false;
    if (TryStrToBool(*p, b)) return b ? -1 : 0;
    CastError(type_, varInt64);
  }
  // A value stored as none of these alternatives counts as 0 and raises no error.
  return 0;
}

double Variant::toDouble() const {
  if (isArray()) CastError(type_, varDouble);
  if (auto p = std::get_if<double>(&v_)) return *p;
  // Must be handled before the fallback to toInt64, which would turn values from 2^63 up negative.
  if (auto p = std::get_if<std::uint64_t>(&v_)) return static_cast<double>(*p);
  if (auto p = std::get_if<std::string>(&v_)) {
    double d = 0;
    if (TryStrToFloat(*p, d)) return d;
    bool b = false;
    if (TryStrToBool(*p, b)) return b ? -1 : 0;
    CastError(type_, varDouble);
  }
  return static_cast<double>(toInt64());
}

bool Variant::toBool() const {
  if (isArray()) CastError(type_, varBoolean);
  if (auto p = std::get_if<bool>(&v_)) return *p;
  if (auto p = std::get_if<std::string>(&v_)) {
    bool b = false;
    if (TryStrToBool(*p, b)) return b;
    double d = 0;
    if (TryStrToFloat(*p, d)) return d != 0;
    CastError(type_, varBoolean);
  }
  // Tested as a double because toInt64 would round 0.4 to 0 and make it false, and would throw on
  // an infinity.
  if (auto p = std::get_if<double>(&v_)) return *p != 0;
  return toInt64() != 0;
}

// Text is tried as a date first and as a plain number second; other values are taken as the number
// they hold.
double Variant::toDateTime() const {
  if (isArray()) CastError(type_, varDate);
  if (auto p = std::get_if<std::string>(&v_)) {
    double d = 0;
    if (TryStrToDateTime(*p, d)) return d;
    if (TryStrToFloat(*p, d)) return d;
    CastError(type_, varDate);
  }
  return toDouble();
}

// Arrays pass only to their own code, varVariant, Empty, Null or the text types; other targets end
// in a cast error. A code not listed, including one with the array flag, is refused too.
Variant Variant::asType(std::uint16_t code) const {
  if (code == type_ || code == varVariant) return *this;
  // The range is checked after rounding: for Byte, 255.4 becomes 255 and fits, while 255.5 becomes
  // 256 and fails.
  auto ranged = [&](std::int64_t lo, std::int64_t hi) {
    std::int64_t v = toInt64();
    if (v < lo || v > hi) CastError(type_, code);
    return FromInt(v, code);
  };
  switch (code) {
    case varEmpty:
      return Variant();
    case varNull:
      return Null();
    case varSmallint:
      return ranged(-32768, 32767);
    case varInteger:
      return ranged(INT32_MIN, INT32_MAX);
    case varShortInt:
      return ranged(-128, 127);
    case varByte:
      return ranged(0, 255);
    case varWord:
      return ranged(0, 65535);
    case varLongWord:
      return ranged(0, UINT32_MAX);
    case varInt64:
      return FromInt(toInt64(), varInt64);
    case varUInt64: {
      if (auto p = std::get_if<std::uint64_t>(&v_)) return Variant(static_cast<unsigned long long>(*p));
      std::int64_t v = toInt64();
      if (v < 0) CastError(type_, code);
      return Variant(static_cast<unsigned long long>(v));
    }
    case varSingle:
      return Variant(static_cast<float>(toDouble()));
    case varDouble:
      return Variant(toDouble());
    case varCurrency:
      // Rounds to four decimals: 1.23456 becomes 12345.6, then 12346, then 1.2346.
      return FromCurrency(std::nearbyint(toDouble() * 10000) / 10000);
    case varDate:
      return FromDate(toDateTime());
    case varOleStr:
    case varString:
    case varUString:
      return FromText(toString(), code);
    case varBoolean:
      return Variant(toBool());
    case varError:
      // Only the low 32 bits are kept, so -1 becomes 0xFFFFFFFF.
      return FromError(static_cast<std::uint32_t>(toInt64()));
    default:
      CastError(type_, code);
  }
}

std::string Variant::toString() const {
  if (isArray()) {
    // The elements' texts, row-major, in brackets.
    const VarArrayData* d = arrayData();
    std::string r = "[";
    for (size_t i = 0; i < d->items.size(); ++i) {
      // An empty element still gets its separator, so positions stay countable; an array without
      // elements prints as "[]".
      if (i) r += FormatSettings().ListSeparator;
      r += d->items[i].toString();
    }
    return r + "]";
  }
  switch (baseType()) {
    case varEmpty:
    case varNull:
      return {};
    case varBoolean:
      return boolValue() ? "True" : "False";
    case varSingle:
      // Seven significant digits are what a Single carries; printed as a double, 0.1 would show
      // its conversion noise, 0.10000000149.
      return FloatToStrF(floatValue(), ffGeneral, 7, 0);
    case varDouble:
    case varCurrency:
      return FloatToStr(floatValue());
    case varDate:
      return DateTimeToStr(floatValue());
    case varError:
      return IntToStr(intValue());
    default:
      break;
  }
  if (auto p = std::get_if<std::string>(&v_)) return *p;
  if (auto p = std::get_if<bool>(&v_)) return *p ? "True" : "False";
  if (auto p = std::get_if<std::int64_t>(&v_)) return std::to_string(*p);
  if (auto p = std::get_if<std::uint64_t>(&v_)) return std::to_string(*p);
  if (auto p = std::get_if<double>(&v_)) return FloatToStr(*p);
  return {};
}

// Converts nothing, unlike toString: a value not stored as text gives the shared empty string,
// which exists so that a reference can be returned.
const std::string& Variant::text() const {
  static const std::string empty;
  auto p = std::get_if<std::string>(&v_);
  return p ? *p : empty;
}
// This and the next three accessors return the stored value directly when it has the matching type
// and otherwise convert, so they can throw a cast error.
std::int64_t Variant::intValue() const {
  if (auto p = std::get_if<std::int64_t>(&v_)) return *p;
  return toInt64();
}
std::uint64_t Variant::uintValue() const {
  if (auto p = std::get_if<std::uint64_t>(&v_)) return *p;
  return static_cast<std::uint64_t>(toInt64());
}
double Variant::floatValue() const {
  if (auto p = std::get_if<double>(&v_)) return *p;
  return toDouble();
}
bool Variant::boolValue() const {
  if (auto p = std::get_if<bool>(&v_)) return *p;
  return toBool();
}

int Variant::dimCount() const {
  auto d = arrayData();
  return d ? static_cast<int>(d->bounds.size()) : 0;
}

// Dimensions count from 1; a variant that is not an array throws for any `dim`.
VarBound Variant::bound(int dim) const {
  auto d = arrayData();
  if (!d || dim < 1 || dim > static_cast<int>(d->bounds.size()))
    throw std::out_of_range("Variant array dimension out of range");
  return d->bounds[static_cast<size_t>(dim - 1)];
}

// Null when no array is stored. The pointer does not own the data, so it must not outlive the
// block.
const VarArrayData* Variant::arrayData() const {
  auto p = std::get_if<std::shared_ptr<VarArrayData>>(&v_);
  return p ? p->get() : nullptr;
}

const Variant& Variant::at(std::initializer_list<std::int64_t> index) const {
  const VarArrayData* d = arrayData();
  if (!d || index.size() != d->bounds.size()) throw std::out_of_range("Variant array index out of range");
  size_t flat = 0;
  size_t i = 0;
  for (std::int64_t x : index) {
    const VarBound& b = d->bounds[i++];
    if (x < b.low || x > b.high) throw std::out_of_range("Variant array index out of range");
    // Row-major, the last index running fastest. With bounds 0..1 and 1..3, index {1, 2} gives 0 *
    // 2 + 1 = 1, then 1 * 3 + (2 - 1) = 4.
    flat = flat * static_cast<size_t>(b.count()) + static_cast<size_t>(x - b.low);
  }
  return d->items[flat];
}

Variant& Variant::at(std::initializer_list<std::int64_t> index) {
  auto p = std::get_if<std::shared_ptr<VarArrayData>>(&v_);
  // Without this, a write through the returned reference would show in the other variants that
  // share the block.
  if (p && p->use_count() > 1) *p = std::make_shared<VarArrayData>(**p);  // copy on write
  return const_cast<Variant&>(static_cast<const Variant&>(*this).at(index));
}

// Type codes must match exactly, so an Integer 1 and an Int64 1 differ. Arrays are compared by
// bounds and elements, because comparing the stored pointers would only tell whether they share
// one block; 0..2 and 1..3 differ even with equal elements.
bool operator==(const Variant& a, const Variant& b) {
  if (a.type_ != b.type_) return false;
  if (a.isArray()) {
    auto x = a.arrayData(), y = b.arrayData();
    if (x->bounds.size() != y->bounds.size()) return false;
    for (size_t i = 0; i < x->bounds.size(); ++i)
      if (x->bounds[i].low != y->bounds[i].low || x->bounds[i].high != y->bounds[i].high) return false;
    return x->items == y->items;
  }
  return a.v_ == b.v_;
}

}  // namespace mirels

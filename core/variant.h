// The runtime's dynamically typed value: a type code from the classic variant
// numbering plus its payload. Arrays carry their bounds per dimension.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace mirels {

// Variant type codes (low 12 bits name the type; flags above).
enum VarType : std::uint16_t {
  varEmpty = 0x0000,
  varNull = 0x0001,
  varSmallint = 0x0002,
  varInteger = 0x0003,
  varSingle = 0x0004,
  varDouble = 0x0005,
  varCurrency = 0x0006,
  varDate = 0x0007,
  varOleStr = 0x0008,
  varDispatch = 0x0009,
  varError = 0x000A,
  varBoolean = 0x000B,
  varVariant = 0x000C,
  varUnknown = 0x000D,
  varShortInt = 0x0010,
  varByte = 0x0011,
  varWord = 0x0012,
  varLongWord = 0x0013,
  varInt64 = 0x0014,
  varUInt64 = 0x0015,
  varString = 0x0100,
  varUString = 0x0102,
  varTypeMask = 0x0FFF,
  varArray = 0x2000,
  varByRef = 0x4000,
};

class Variant;

// A value that cannot become the asked type ("Could not convert variant of
// type (UnicodeString) into type (Integer)").
class EVariantTypeCastError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The runtime's name of a type code as used in conversion messages
// ("Empty", "Null", "Integer", "Double", "UnicodeString", "Array Integer", ...).
std::string VarTypeAsText(std::uint16_t code);

// Bounds of one array dimension, inclusive on both ends; empty when high < low.
struct VarBound {
  std::int64_t low = 0;
  std::int64_t high = -1;
  std::int64_t count() const { return high >= low ? high - low + 1 : 0; }
};

struct VarArrayData {
  std::uint16_t elementType = varVariant;
  std::vector<VarBound> bounds;
  std::vector<Variant> items;  // row-major: the last dimension varies fastest
};

class Variant {
 public:
  Variant() = default;
  Variant(std::nullptr_t) = delete;
  Variant(bool b) : type_(varBoolean), v_(b) {}
  Variant(int i) : type_(varInteger), v_(static_cast<std::int64_t>(i)) {}
  Variant(unsigned u) : type_(varLongWord), v_(static_cast<std::int64_t>(u)) {}
  Variant(long i) : type_(varInt64), v_(static_cast<std::int64_t>(i)) {}
  Variant(long long i) : type_(varInt64), v_(static_cast<std::int64_t>(i)) {}
  Variant(unsigned long u) : type_(varUInt64), v_(static_cast<std::uint64_t>(u)) {}
  Variant(unsigned long long u) : type_(varUInt64), v_(static_cast<std::uint64_t>(u)) {}
  Variant(float f) : type_(varSingle), v_(static_cast<double>(f)) {}
  Variant(double d) : type_(varDouble), v_(d) {}
  Variant(const char* s) : type_(varUString), v_(std::string(s)) {}
  Variant(std::string s) : type_(varUString), v_(std::move(s)) {}
  Variant(std::string_view s) : type_(varUString), v_(std::string(s)) {}

  static Variant Null() {
    Variant v;
    v.type_ = varNull;
    return v;
  }
  static Variant FromDate(double dt) {
    Variant v(dt);
    v.type_ = varDate;
    return v;
  }
  static Variant FromCurrency(double c) {
    Variant v(c);
    v.type_ = varCurrency;
    return v;
  }
  static Variant FromError(std::uint32_t code) {
    Variant v;
    v.type_ = varError;
    v.v_ = static_cast<std::int64_t>(code);
    return v;
  }
  // An integer with an explicit width code (varSmallint, varByte, ...).
  static Variant FromInt(std::int64_t i, std::uint16_t code) {
    Variant v;
    v.type_ = code;
    v.v_ = i;
    return v;
  }
  static Variant FromText(std::string s, std::uint16_t code) {
    Variant v(std::move(s));
    v.type_ = code;
    return v;
  }
  // An array of the given dimensions; items start empty.
  static Variant Array(std::vector<VarBound> bounds, std::uint16_t elementType = varVariant);

  std::uint16_t type() const { return type_; }
  std::uint16_t baseType() const { return type_ & varTypeMask; }
  bool isEmpty() const { return type_ == varEmpty; }
  bool isNull() const { return type_ == varNull; }
  bool isArray() const { return (type_ & varArray) != 0; }
  bool isText() const;
  bool isInteger() const;
  bool isFloat() const;  // single, double, currency, date

  // Conversions in the runtime's manner; text conversions use the process
  // format settings. Floats become integers by rounding half to even; text is
  // read as an integer, a float, or "True"/"False" (ignoring case) for
  // Booleans. Empty and null give zero, False and empty text. A value that
  // cannot be converted raises EVariantTypeCastError.
  std::int64_t toInt64() const;
  double toDouble() const;
  bool toBool() const;
  double toDateTime() const;  // text is read as date and time, then as a number
  // The value converted to another type code (VarAsType); an integer out of
  // the target's range raises EVariantTypeCastError.
  Variant asType(std::uint16_t code) const;
  // The plain variant-to-text form: text unchanged, numbers in decimal with the
  // process format settings, dates in the short date and long time formats,
  // Booleans "True"/"False", empty and null as empty text.
  std::string toString() const;

  // Payload access without conversion.
  const std::string& text() const;
  std::int64_t intValue() const;
  std::uint64_t uintValue() const;
  double floatValue() const;
  bool boolValue() const;

  // Arrays.
  int dimCount() const;
  VarBound bound(int dim) const;  // dim counts from 1
  Variant& at(std::initializer_list<std::int64_t> index);
  const Variant& at(std::initializer_list<std::int64_t> index) const;
  const VarArrayData* arrayData() const;

  friend bool operator==(const Variant& a, const Variant& b);

 private:
  std::uint16_t type_ = varEmpty;
  std::variant<std::monostate, std::int64_t, std::uint64_t, double, bool, std::string, std::shared_ptr<VarArrayData>>
      v_;
};

}  // namespace mirels

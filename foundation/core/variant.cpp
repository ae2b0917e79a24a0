#include "foundation/core/variant.h"

#include <charconv>
#include <stdexcept>

namespace mirels {

// Minimal conversions; the format-aware forms come with the format settings.

Variant Variant::Array(std::vector<VarBound> bounds, std::uint16_t elementType) {
  auto data = std::make_shared<VarArrayData>();
  data->elementType = elementType;
  // Bounds 0..2 and 1..4 give 3 * 4 = 12 items. One empty dimension makes the product 0, and so
  // does an empty bounds list.
  size_t n = bounds.empty() ? 0 : 1;
  for (const VarBound& b : bounds) n *= static_cast<size_t>(b.count());
  data->bounds = std::move(bounds);
  data->items.resize(n);
  Variant v;
  // An Integer array gets 0x2000 | 0x0003 = 0x2003. baseType() still yields 0x0003 for it, which
  // is why the kind tests below also ask isArray().
  v.type_ = static_cast<std::uint16_t>(varArray | elementType);
  v.v_ = std::move(data);
  return v;
}

bool Variant::isText() const {
  auto t = baseType();
  return !isArray() && (t == varOleStr || t == varString || t == varUString);
}

bool Variant::isInteger() const {
  switch (baseType()) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord:
    case varLongWord: case varInt64: case varUInt64: return !isArray();
    default: return false;
  }
}

bool Variant::isFloat() const {
  auto t = baseType();
  return !isArray() && (t == varSingle || t == varDouble || t == varCurrency || t == varDate);
}

std::int64_t Variant::toInt64() const {
  if (auto p = std::get_if<std::int64_t>(&v_)) return *p;
  if (auto p = std::get_if<std::uint64_t>(&v_)) return static_cast<std::int64_t>(*p);
  if (auto p = std::get_if<double>(&v_)) return static_cast<std::int64_t>(*p);
  if (auto p = std::get_if<bool>(&v_)) return *p ? -1 : 0;
  if (auto p = std::get_if<std::string>(&v_)) {
    std::int64_t r = 0;
    // The whole text has to be consumed: "12" gives 12, while "12x", " 12" and empty text raise.
    auto [ptr, ec] = std::from_chars(p->data(), p->data() + p->size(), r);
    if (ec != std::errc() || ptr != p->data() + p->size())
      throw std::invalid_argument("Could not convert variant of type (String) into type (Int64)");
    return r;
  }
  // Empty and null have no payload and end here as zero.
  return 0;
}

double Variant::toDouble() const {
  if (auto p = std::get_if<double>(&v_)) return *p;
  if (auto p = std::get_if<std::string>(&v_)) return std::stod(*p);
  return static_cast<double>(toInt64());
}

bool Variant::toBool() const {
  if (auto p = std::get_if<bool>(&v_)) return *p;
  if (auto p = std::get_if<std::string>(&v_)) {
    if (*p == "True" || *p == "true" || *p == "TRUE") return true;
    // Empty text is answered here because toInt64 would raise on it.
    if (*p == "False" || *p == "false" || *p == "FALSE" || p->empty()) return false;
    return toInt64() != 0;
  }
  if (auto p = std::get_if<double>(&v_)) return *p != 0;
  return toInt64() != 0;
}

std::string Variant::toString() const {
  if (auto p = std::get_if<std::string>(&v_)) return *p;
  if (auto p = std::get_if<bool>(&v_)) return *p ? "True" : "False";
  if (auto p = std::get_if<std::int64_t>(&v_)) return std::to_string(*p);
  if (auto p = std::get_if<std::uint64_t>(&v_)) return std::to_string(*p);
  if (auto p = std::get_if<double>(&v_)) {
    char buf[64];
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 prints as 0.3. The buffer
    // has ample room for sign, digits and exponent.
    auto r = std::to_chars(buf, buf + sizeof buf, *p, std::chars_format::general, 15);
    return std::string(buf, r.ptr);
  }
  return {};
}

const std::string& Variant::text() const {
  // Static, so that the reference returned for a value without text stays valid.
  static const std::string empty;
  auto p = std::get_if<std::string>(&v_);
  return p ? *p : empty;
}
std::int64_t Variant::intValue() const { return toInt64(); }
std::uint64_t Variant::uintValue() const {
  // Read directly so that values above the signed range stay unsigned. A negative signed payload
  // wraps instead: -1 becomes 2^64 - 1.
  if (auto p = std::get_if<std::uint64_t>(&v_)) return *p;
  return static_cast<std::uint64_t>(toInt64());
}
double Variant::floatValue() const { return toDouble(); }
bool Variant::boolValue() const { return toBool(); }

int Variant::dimCount() const {
  auto d = arrayData();
  return d ? static_cast<int>(d->bounds.size()) : 0;
}

VarBound Variant::bound(int dim) const {
  auto d = arrayData();
  if (!d || dim < 1 || dim > static_cast<int>(d->bounds.size()))
    throw std::out_of_range("Variant array dimension out of range");
  // Dimensions count from 1, the vector from 0.
  return d->bounds[static_cast<size_t>(dim - 1)];
}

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
    // With bounds 0..2 and 1..4, index {2, 3} gives 2, then 2 * 4 + (3 - 1) = 10.
    flat = flat * static_cast<size_t>(b.count()) + static_cast<size_t>(x - b.low);
  }
  return d->items[flat];
}

Variant& Variant::at(std::initializer_list<std::int64_t> index) {
  auto p = std::get_if<std::shared_ptr<VarArrayData>>(&v_);
  // Without the copy, a write through the returned reference would show in the other Variants
  // sharing these items.
  if (p && p->use_count() > 1) *p = std::make_shared<VarArrayData>(**p);  // copy on write
  return const_cast<Variant&>(static_cast<const Variant&>(*this).at(index));
}

bool operator==(const Variant& a, const Variant& b) {
  // No conversion takes place: an Integer 1 and an Int64 1 are unequal.
  if (a.type_ != b.type_) return false;
  // Compared by content, since comparing v_ would only compare the shared pointers.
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

/*
 * Converts registry values between typed C++ data and the bytes a hive stores, and puts a key
 * handle that tolerates being closed in front of the backends. Reads on a RegistryKey go to its
 * backend and are checked for type here; the typed writes build a RegistryValue and all pass
 * through writeValue. Batches bracket writes with beginUpdate and endUpdate on one Registry. Name
 * folding and path splitting are free functions, and the current hive is kept in a process-wide
 * slot.
 */
#include "platform/registry.h"

#include <algorithm>
#include <stdexcept>

#include "core/text.h"
#include "platform/detail.h"
namespace mirels::platform {

std::unique_ptr<Registry> CreateNativeRegistry();  // in the backend

ERegistryInvalidDataType::ERegistryInvalidDataType(const std::string& valueName)
    : ERegistryException("Invalid data type for '" + valueName + "'"), name_(valueName) {}

ERegistryFileError::ERegistryFileError(const std::string& file, int line, const std::string& what)
    : ERegistryException("Registry file " + file + (line > 0 ? ", line " + std::to_string(line) : "") + ": " + what),
      file_(file),
      line_(line) {}

// --- values -----------------------------------------------------------------

RegistryValue RegistryValue::String(std::string_view utf8, std::uint32_t type) {
  RegistryValue v;
  v.type = type;
  std::u16string units = mirels::Utf8ToUtf16(utf8);
  // Two bytes for each UTF-16 unit plus two for the terminator: "A" is stored as 41 00 00 00, and
  // an empty string as 00 00.
  v.data.reserve((units.size() + 1) * 2);
  for (char16_t u : units) {
    v.data.push_back(static_cast<std::uint8_t>(u & 0xFF));
    v.data.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  v.data.push_back(0);
  v.data.push_back(0);
  return v;
}

RegistryValue RegistryValue::Dword(std::uint32_t value) {
  RegistryValue v;
  v.type = RegDword;
  // Lowest byte first, whatever the machine's own byte order: 0x01020304 is stored as 04 03 02 01.
  // readInteger reverses this.
  for (int i = 0; i < 4; ++i) v.data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return v;
}

RegistryValue RegistryValue::Binary(std::vector<std::uint8_t> bytes, std::uint32_t type) {
  RegistryValue v;
  v.type = type;
  v.data = std::move(bytes);
  return v;
}

std::string RegistryValue::text() const {
  // Clearing the lowest bit ignores a stray odd byte, so 5 bytes are read as 2 units and data[i +
  // 1] below stays in range.
  std::size_t end = data.size() & ~static_cast<std::size_t>(1);
  if (end >= 2 && data[end - 2] == 0 && data[end - 1] == 0) end -= 2;
  std::string ascii(end / 2, '\0');
  std::size_t n = 0;
  // Tries the common case first: while each high byte is 0 and each low byte is below 0x80, the
  // units copy straight to UTF-8. The first other unit stops the loop with n short of end / 2, and
  // the whole value is then decoded again from the start.
  for (std::size_t i = 0; i < end; i += 2, ++n) {
    if (data[i + 1] != 0 || data[i] >= 0x80) break;
    ascii[n] = static_cast<char>(data[i]);
  }
  if (n == end / 2) return ascii;
  std::u16string units;
  units.reserve(data.size() / 2);
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  if (!units.empty() && units.back() == 0) units.pop_back();
  return mirels::Utf16ToUtf8(units);
}

// --- keys -------------------------------------------------------------------

std::optional<std::string> RegistryKeyBackend::readText(std::string_view name) {
  // A missing value is told apart from one of the wrong type: the first gives nullopt, the second
  // raises.
  auto v = readValue(name);
  if (!v) return std::nullopt;
  if (!v->isString()) throw ERegistryInvalidDataType(std::string(name));
  return v->text();
}

RegistryKey::RegistryKey(std::unique_ptr<RegistryKeyBackend> backend) : backend_(std::move(backend)) {}

std::string RegistryKey::path() const { return backend_ ? backend_->path() : std::string(); }

std::vector<std::string> RegistryKey::subkeyNames() const {
  return backend_ ? backend_->subkeyNames() : std::vector<std::string>{};
}

std::vector<std::string> RegistryKey::valueNames() const {
  return backend_ ? backend_->valueNames() : std::vector<std::string>{};
}

std::optional<RegistryValue> RegistryKey::readValue(std::string_view name) const {
  // The typed readers below rely on this: on a closed key they see a missing value and give
  // nullopt instead of raising.
  if (!backend_) return std::nullopt;
  return backend_->readValue(name);
}

// Asks for the type, not the value, so a backend that knows the type without fetching the data can
// answer cheaply.
bool RegistryKey::valueExists(std::string_view name) const { return backend_ && backend_->valueType(name).has_value(); }

std::uint32_t RegistryKey::valueType(std::string_view name) const {
  if (!backend_) return RegNone;
  // A stored value of type RegNone looks the same as a missing one here; valueExists tells them
  // apart.
  return backend_->valueType(name).value_or(static_cast<std::uint32_t>(RegNone));
}

std::string RegistryKey::readString(std::string_view name) const {
  if (!backend_) return {};
  auto text = backend_->readText(name);
  return text ? std::move(*text) : std::string();
}

std::optional<std::uint32_t> RegistryKey::readInteger(std::string_view name) const {
  auto v = readValue(name);
  if (!v) return std::nullopt;
  // The size is checked with the type because the four bytes are indexed next; a DWORD of any
  // other length raises as well.
  if (v->type != RegDword || v->data.size() != 4) throw ERegistryInvalidDataType(std::string(name));
  // The top byte is widened to unsigned before the shift, since 0x80 or more shifted by 24 does
  // not fit a signed int.
  return static_cast<std::uint32_t>(v->data[0] | (v->data[1] << 8) | (v->data[2] << 16) |
                                    (static_cast<std::uint32_t>(v->data[3]) << 24));
}

std::optional<std::vector<std::uint8_t>> RegistryKey::readBinary(std::string_view name) const {
  auto v = readValue(name);
  if (!v) return std::nullopt;
  if (v->type != RegBinary) throw ERegistryInvalidDataType(std::string(name));
  return std::move(v->data);
}

void RegistryKey::writeValue(std::string_view name, const RegistryValue& value) {
  // Unlike reads, a write to a closed key raises, so that lost data does not go unnoticed.
  if (!backend_) throw ERegistryException("Failed to set data for '" + std::string(name) + "': key not open");
  backend_->writeValue(name, value);
}

void RegistryKey::writeString(std::string_view name, std::string_view value) {
  writeValue(name, RegistryValue::String(value, RegSz));
}

void RegistryKey::writeExpandString(std::string_view name, std::string_view value) {
  writeValue(name, RegistryValue::String(value, RegExpandSz));
}

void RegistryKey::writeInteger(std::string_view name, std::uint32_t value) {
  writeValue(name, RegistryValue::Dword(value));
}

void RegistryKey::writeBinary(std::string_view name, const std::vector<std::uint8_t>& value) {
  writeValue(name, RegistryValue::Binary(value));
}

bool RegistryKey::deleteValue(std::string_view name) {
  if (!backend_) return false;
  return backend_->deleteValue(name);
}

RegistryKey Registry::openKey(std::string_view path, RegistryAccess access, bool create) {
  return RegistryKey(openKeyBackend(path, access, create));
}

RegistryBatch::RegistryBatch() : RegistryBatch(CurrentUserRegistry()) {}

// Remembers how many exceptions are in flight at the start, for the destructor to compare with.
// The batch holds a reference, so the registry must outlive it.
RegistryBatch::RegistryBatch(Registry& registry) : registry_(registry), exceptions_(std::uncaught_exceptions()) {
  registry_.beginUpdate();
}

// Destructors are noexcept by default, and a failed endUpdate() would then terminate the program;
// noexcept(false) lets the error reach the caller.
RegistryBatch::~RegistryBatch() noexcept(false) {
  // A count no higher than at construction means the scope is ending normally, even for a batch
  // made inside a destructor during unwinding: 1 at the start and 1 at the end still raises. A
  // higher count means an exception is leaving this scope, and a second one thrown now would
  // terminate.
  if (std::uncaught_exceptions() <= exceptions_) {
    registry_.endUpdate();
    return;
  }
  try {
    registry_.endUpdate();
  } catch (const std::exception&) {
    // The exception already leaving the scope reports the failure.
  }
}

// --- names ------------------------------------------------------------------

std::vector<std::string> SplitKeyPath(std::string_view path) {
  std::vector<std::string> names;
  std::size_t start = 0;
  // Traced for "\Software\\Wine\": the empty stretches before, between and after the backslashes
  // have end equal to start and are skipped, leaving "Software" and "Wine". An empty path gives no
  // names. The last step sets start to size + 1, which ends the loop.
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) names.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

namespace {

struct FoldPair {
  char16_t unit;
  char16_t folded;
};

// Wine's own table, as Wine's registry shows it (registry_fold.py): not
// Unicode's simple upper case, which would merge names that Wine keeps
// apart (I and dotless i, s and long s, Dz and its title case).
constexpr FoldPair kFold[] = {
#include "platform/registry_fold_table.inc"
};

// The folded form of one code point. Wine folds UTF-16 units one by one,
// so nothing above U+FFFF (a surrogate pair) folds.
char32_t FoldOf(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
  if (c > 0xFFFF) return c;
  const auto* end = kFold + sizeof kFold / sizeof kFold[0];
  // The binary search needs kFold sorted by unit in ascending order. It finds the first entry not
  // below c, which may be a different unit, hence the equality test after it; a unit without an
  // entry folds to itself.
  const auto* it = std::lower_bound(kFold, end, c,
                                    [](const FoldPair& p, char32_t u) { return static_cast<char32_t>(p.unit) < u; });
  return it != end && it->unit == c ? it->folded : c;
}

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool HasNonAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

}  // namespace

// Decodes one code point at a time, with NextCodePoint moving pos forward, and encodes the folded
// form. Folding can change the byte length, so the reserved size is only a first estimate.
std::string FoldName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  std::size_t pos = 0;
  while (pos < name.size()) mirels::AppendUtf8(out, FoldOf(mirels::NextCodePoint(name, pos)));
  return out;
}

bool NamesEqual(std::string_view a, std::string_view b) {
  // ASCII folds byte for byte: a difference there decides; anything else
  // takes the full folding.
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // The combined bytes reach 0x80 as soon as either one does, so one test covers both names.
    if ((static_cast<unsigned char>(a[i]) | static_cast<unsigned char>(b[i])) >= 0x80)
      return FoldName(a) == FoldName(b);
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  if (a.size() == b.size()) return true;
  // All shared bytes matched as ASCII here, so only the longer name's tail is left. For "ab" and
  // "abc" the tail "c" is ASCII and the names differ.
  if (HasNonAscii(a.size() > n ? a.substr(n) : b.substr(n))) return FoldName(a) == FoldName(b);
  return false;
}

// --- the process-wide hive --------------------------------------------------

namespace {
detail::ServiceSlot<Registry>& RegistrySlot() {
  // Made on the first call, so the native hive's factory is only handed over here and no static
  // initialisation order matters.
  static detail::ServiceSlot<Registry> slot(&CreateNativeRegistry);
  return slot;
}
}  // namespace

Registry& CurrentUserRegistry() { return RegistrySlot().get(); }

std::shared_ptr<Registry> SetCurrentUserRegistry(std::shared_ptr<Registry> registry) {
  return RegistrySlot().set(std::move(registry));
}

}  // namespace mirels::platform

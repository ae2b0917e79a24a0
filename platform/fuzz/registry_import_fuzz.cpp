// libFuzzer target for the import text that carries our changes to Wine's
// server. The input is read as a list of changes with any key and value
// names (any characters: line breaks, zeros, brackets, quotes, backslashes
// inside a name, names over Wine's limits, text that is not UTF-8) and any
// data. Property: the changes either come back the same through our reader
// of the reg tool's text, or are refused, and refused exactly when a name
// or a value is one the text cannot carry or Wine cannot hold. The same
// changes made in a hive in Wine's file form parse back the same too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/text.h"
#include "platform/registry.h"
#include "platform/registry_document.h"
#include "platform/registry_regfile.h"

using namespace mirels::platform;

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  // A name: mostly characters from a small set that matters to the text
  // (and some of any kind), now and then very long, now and then raw bytes.
  std::string name() {
    const std::uint8_t head = byte();
    std::size_t length = head % 12;
    if (head == 0xFF) length = 256 + byte() % 3;    // about Wine's key name limit
    if (head == 0xFE) length = 16382 + byte() % 3;  // about its value name limit
    if (head == 0xFD) {                             // raw bytes, maybe not UTF-8
      std::string raw;
      for (std::size_t i = byte() % 6; i > 0; --i) raw += static_cast<char>(byte());
      return raw;
    }
    static const char32_t kSpecial[] = {'a',  'Z',  '\\', '"', '[',  ']',   '-',    '@',     '=',    ';',    ' ', '\t',
                                        '\r', '\n', 0,    '%', 0xE9, 0x131, 0xFFFD, 0x1F600, 0x2028, 0xFEFF, 'x', '0'};
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
      const std::uint8_t b = empty() ? 'a' : byte();
      char32_t c = b < 200 ? kSpecial[b % (sizeof kSpecial / sizeof kSpecial[0])] : static_cast<char32_t>(b) * 97;
      if (c >= 0xD800 && c <= 0xDFFF) c = 'q';
      mirels::AppendUtf8(out, c);
    }
    return out;
  }
  RegistryValue value() {
    static const std::uint32_t kTypes[] = {RegSz,      RegExpandSz, RegBinary, RegDword,
                                           RegMultiSz, RegQword,    RegNone,   0x12345};
    const std::uint32_t type = kTypes[byte() % 8];
    if ((type == RegSz || type == RegExpandSz) && byte() % 2 == 0) return RegistryValue::String(name(), type);
    std::vector<std::uint8_t> bytes(byte() % 40);
    if (!bytes.empty() && bytes.size() % 7 == 0) bytes.resize(200);
    for (auto& b : bytes) b = byte();
    return RegistryValue::Binary(std::move(bytes), type);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

bool HasAny(const std::string& s, std::string_view chars) { return s.find_first_of(chars) != std::string::npos; }

// What the import text cannot carry, or Wine cannot hold.
bool Refused(const RegistryChange& c) {
  for (const auto& n : c.path)
    if (!mirels::IsValidUtf8(n) || mirels::Utf16Length(n) > kMaxKeyNameUnits ||
        HasAny(n, std::string_view("\r\n\0", 3)))
      return true;
  if (c.kind == RegistryChange::DeleteKey) return c.path.empty();
  if (c.kind == RegistryChange::CreateKey) return false;
  if (c.path.empty() || !mirels::IsValidUtf8(c.name) || mirels::Utf16Length(c.name) > kMaxValueNameUnits ||
      c.name.find('\0') != std::string::npos)
    return true;
  if (c.kind != RegistryChange::SetValue || c.value.type != RegSz) return false;
  const auto& d = c.value.data;
  if (d.size() < 2 || d.size() % 2 || d[d.size() - 1] || d[d.size() - 2]) return true;
  for (std::size_t i = 0; i + 2 < d.size(); i += 2)
    if (!d[i] && !d[i + 1]) return true;
  return false;
}

bool Same(const RegistryChange& a, const RegistryChange& b) {
  return a.kind == b.kind && a.path == b.path && a.name == b.name && a.value == b.value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  std::vector<RegistryChange> changes;
  while (!in.empty() && changes.size() < 16) {
    RegistryChange c;
    c.kind = static_cast<RegistryChange::Kind>(in.byte() % 4);
    for (std::size_t depth = in.byte() % 4; depth > 0; --depth) {
      std::string n = in.name();
      if (n.empty() || n.find('\\') != std::string::npos) n = "k";  // what SplitKeyPath gives
      c.path.push_back(std::move(n));
    }
    if (c.kind == RegistryChange::SetValue || c.kind == RegistryChange::DeleteValue) c.name = in.name();
    if (c.kind == RegistryChange::SetValue) c.value = in.value();
    changes.push_back(std::move(c));
  }

  bool refused = false;
  for (const auto& c : changes) refused = refused || Refused(c);
  std::string text;
  try {
    text = RegImportText(changes);
  } catch (const ERegistryException&) {
    Check(refused);
    return 0;
  }
  Check(!refused);
  std::vector<RegistryChange> expected;
  for (const auto& c : changes) {
    if (c.kind == RegistryChange::SetValue || c.kind == RegistryChange::DeleteValue)
      expected.push_back(RegistryChange{RegistryChange::CreateKey, c.path, {}, {}});
    expected.push_back(c);
  }
  const auto back = ReadRegText(text, "fuzz");
  Check(back.size() == expected.size());
  for (std::size_t i = 0; i < back.size(); ++i) Check(Same(back[i], expected[i]));

  // In Wine's file form: every value set and still standing reads back.
  RegistryDocument doc;
  for (const auto& c : changes)
    if (!c.path.empty()) doc.apply(c);
  RegistryDocument again = RegistryDocument::Parse(doc.serialize(), "fuzz file");
  for (const auto& c : changes) {
    if (c.kind != RegistryChange::SetValue || c.path.empty()) continue;
    Check(again.value(c.path, c.name) == doc.value(c.path, c.name));
  }
  return 0;
}

// libFuzzer target for the registry file parser. Any input must parse or
// raise ERegistryFileError, never crash, hang or trip a sanitizer. A hive
// that parses must give back its own bytes, read every value, and after a
// change still parse with the change and every other value as it was.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/registry_document.h"

using namespace mirels::platform;

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

struct Key {
  std::vector<std::string> path;
  std::vector<std::string> values;
};

void Walk(const RegistryDocument& doc, std::vector<std::string>& path, std::vector<Key>& out, int depth) {
  if (depth > 16) return;
  out.push_back(Key{path, doc.valueNames(path)});
  for (const auto& name : doc.subkeyNames(path)) {
    path.push_back(name);
    Walk(doc, path, out, depth + 1);
    path.pop_back();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  RegistryDocument doc;
  try {
    doc = RegistryDocument::Parse(text, "fuzz");
  } catch (const ERegistryFileError& e) {
    Check(e.line() >= 1);
    return 0;
  }
  Check(doc.serialize() == text);  // untouched: byte for byte

  std::vector<Key> keys;
  std::vector<std::string> root;
  Walk(doc, root, keys, 0);
  std::vector<std::vector<std::optional<RegistryValue>>> before;
  for (const auto& k : keys) {
    before.emplace_back();
    for (const auto& v : k.values) before.back().push_back(doc.value(k.path, v));
  }

  // One change: a new value in the last key (or a new key), then a parse again.
  std::vector<std::string> target = keys.size() > 1 ? keys.back().path : std::vector<std::string>{"Fuzz"};
  doc.apply(RegistryChange{RegistryChange::SetValue, target, "fuzz \"new\"",
                           RegistryValue::String("v\\al\xc3\xa9\"", RegSz)});
  std::string changed = doc.serialize();
  RegistryDocument again = RegistryDocument::Parse(changed, "fuzz again");
  Check(again.value(target, "FUZZ \"NEW\"") == RegistryValue::String("v\\al\xc3\xa9\"", RegSz));
  for (std::size_t k = 0; k < keys.size(); ++k)
    for (std::size_t v = 0; v < keys[k].values.size(); ++v)
      if (!(keys[k].path == target && NamesEqual(keys[k].values[v], "fuzz \"new\"")))
        Check(again.value(keys[k].path, keys[k].values[v]) == before[k][v]);
  return 0;
}

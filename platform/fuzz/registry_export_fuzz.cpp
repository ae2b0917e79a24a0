// libFuzzer target for the reader of the reg tool's text (Wine's export,
// our import). Any input must read or raise ERegistryException, never
// crash, hang or trip a sanitizer. What reads must write back through the
// import text to the same statements, where the import text can carry
// them; and as a document in Wine's file form it must parse again to the
// same keys and values.
//
// The first byte chooses how the rest is taken: even, as UTF-8 text made
// into UTF-16LE (so the fuzzer's words become the reg tool's); odd, as the
// UTF-16LE bytes themselves.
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

// The statements without a key line that only opens the key of the next one.
std::vector<RegistryChange> Plain(const std::vector<RegistryChange>& changes) {
  std::vector<RegistryChange> out;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const auto& c = changes[i];
    if (c.kind == RegistryChange::CreateKey && i + 1 < changes.size() && changes[i + 1].path == c.path &&
        changes[i + 1].kind != RegistryChange::DeleteKey)
      continue;
    out.push_back(c);
  }
  return out;
}

bool Same(const std::vector<RegistryChange>& a, const std::vector<RegistryChange>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].kind != b[i].kind || a[i].path != b[i].path || a[i].name != b[i].name || !(a[i].value == b[i].value))
      return false;
  return true;
}

void Walk(const RegistryDocument& doc, std::vector<std::string>& path, std::vector<std::vector<std::string>>& out,
          int depth) {
  if (depth > 16) return;
  out.push_back(path);
  for (const auto& name : doc.subkeyNames(path)) {
    path.push_back(name);
    Walk(doc, path, out, depth + 1);
    path.pop_back();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string bytes;
  if (data[0] % 2 == 0) {
    for (char16_t u : mirels::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1))) {
      bytes += static_cast<char>(u & 0xFF);
      bytes += static_cast<char>(u >> 8);
    }
  } else {
    bytes.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  }

  std::vector<RegistryChange> changes;
  try {
    changes = ReadRegText(bytes, "fuzz");
  } catch (const ERegistryFileError& e) {
    Check(e.line() >= 0);
    return 0;
  }
  std::string text;
  try {
    text = RegImportText(changes);
  } catch (const ERegistryException&) {
    text.clear();  // holds what the import text cannot carry
  }
  if (!text.empty()) Check(Same(Plain(ReadRegText(text, "fuzz again")), Plain(changes)));

  RegistryDocument doc;
  try {
    doc = RegExportToDocument(bytes, "fuzz", {});
  } catch (const ERegistryException&) {
    return 0;  // deletions, or keys Wine's file cannot hold twice
  }
  RegistryDocument again = RegistryDocument::Parse(doc.serialize(), "fuzz document");
  std::vector<std::vector<std::string>> keys, keysAgain;
  std::vector<std::string> root;
  Walk(doc, root, keys, 0);
  Walk(again, root, keysAgain, 0);
  Check(keys == keysAgain);
  for (const auto& k : keys)
    for (const auto& name : doc.valueNames(k)) Check(doc.value(k, name) == again.value(k, name));
  return 0;
}

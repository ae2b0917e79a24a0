// The Windows side of the registry cross-check, run under Wine:
//   registry_crosscheck write <root>   writes the cross-check tree below <root>
//   registry_crosscheck dump <root>    prints every value below <root>, one
//                                      DumpLine per value, keys in the hive's order
// Both go through the Win32 backend. Exit code 0 when done.
#include <cstdio>
#include <cstring>
#include <exception>

#include "platform/win/win_registry.h"
#include "tree.h"

using namespace mirels::platform;

namespace {

void Dump(Registry& reg, const std::string& root, const std::string& key) {
  auto k = reg.openKey(key.empty() ? root : root + "\\" + key);
  for (const auto& name : k.valueNames()) {
    std::string line = crosscheck::DumpLine(key, name, *k.readValue(name));
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  for (const auto& sub : k.subkeyNames()) Dump(reg, root, key.empty() ? sub : key + "\\" + sub);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  try {
    auto reg = win::CreateWin32Registry();
    if (std::strcmp(argv[1], "write") == 0) {
      for (const auto& v : crosscheck::Tree())
        reg->openKey(std::string(argv[2]) + "\\" + v.key, RegistryAccess::ReadWrite, true).writeValue(v.name, v.value);
      return 0;
    }
    if (std::strcmp(argv[1], "dump") == 0) {
      if (!reg->keyExists(argv[2])) return 3;
      Dump(*reg, argv[2], "");
      std::fflush(stdout);
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 2;
}

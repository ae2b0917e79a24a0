// The key tree that the registry cross-check writes on one side and reads on
// the other: the Win32 backend under Wine, and the Linux file backend on the
// prefix's user.reg. Every value form the hive file knows, with names and
// texts that need Wine's escapes.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace mirels::platform::crosscheck {

struct Value {
  std::string key;  // below the cross-check's root
  std::string name;
  RegistryValue value;
};

inline std::vector<Value> Tree() {
  std::vector<std::uint8_t> ramp;
  for (int i = 0; i < 300; ++i) ramp.push_back(static_cast<std::uint8_t>(i * 7));
  std::vector<std::uint8_t> multi;
  for (char16_t c : std::u16string(u"one\0tw\u00f6\0\0", 9)) {
    multi.push_back(static_cast<std::uint8_t>(c & 0xFF));
    multi.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return {
      {"BDS\\23.0", "App", RegistryValue::String("C:\\Program Files (x86)\\Embarcadero\\Studio\\23.0\\bin\\bds.exe")},
      {"BDS\\23.0", "", RegistryValue::String("the default value")},
      {"BDS\\23.0", "Count", RegistryValue::Dword(0xDEADBEEF)},
      {"BDS\\23.0", "Zero", RegistryValue::Dword(0)},
      {"BDS\\23.0", "Expand", RegistryValue::String("%USERPROFILE%\\Docs;%PATH%", RegExpandSz)},
      {"BDS\\23.0", "Ramp", RegistryValue::Binary(ramp)},
      {"BDS\\23.0", "Empty binary", RegistryValue::Binary({})},
      {"BDS\\23.0", "Empty text", RegistryValue::String("")},
      {"BDS\\23.0", "Multi", RegistryValue::Binary(multi, RegMultiSz)},
      {"BDS\\23.0", "Quad", RegistryValue::Binary({1, 2, 3, 4, 5, 6, 7, 8}, RegQword)},
      {"BDS\\23.0", "Esc \"q\" \\ [x]", RegistryValue::String("tab\there \"quoted\" back\\slash\nnext line")},
      {"BDS\\23.0", "Caf\u00e9 \u263a", RegistryValue::String("na\u00efve \U0001F600 \u00e9abc x\u00e9a")},
      {"BDS\\23.0\\Environment Variables", "BDSLIB", RegistryValue::String("c:\\lib")},
      {"Sub [1]\\Deeper key\\\u00dcml\u00e4ut", "Path", RegistryValue::String("D:\\\u00e4\\\u00f6")},
  };
}

inline std::string Hex(const void* data, std::size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out.empty() ? std::string("-") : out;  // never an empty field
}

// One line of the dump: key, name, type and data, each as hex (or "-").
inline std::string DumpLine(const std::string& key, const std::string& name, const RegistryValue& v) {
  return Hex(key.data(), key.size()) + " " + Hex(name.data(), name.size()) + " " + std::to_string(v.type) + " " +
         Hex(v.data.data(), v.data.size()) + "\n";
}

}  // namespace mirels::platform::crosscheck

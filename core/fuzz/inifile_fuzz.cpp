// libFuzzer target for the INI reader. Any bytes are read as a file is
// (byte-order mark, UTF-8 or ANSI); reading must never crash, hang or trip a
// sanitizer, and the document written as text must read back to the same
// text and the same values; writing many keys at once must give what
// writing them one by one gives.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/inifile.h"
#include "core/stringlist.h"
#include "core/text.h"

using namespace mirels;

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  const Encoding& fallback = IsValidUtf8(bytes) ? Encoding::UTF8NoBom() : Encoding::ANSI();
  TMemIniFile ini;
  ini.SetText(Encoding::Decode(bytes, fallback));

  TStringList sections;
  ini.ReadSections(sections);
  std::string text = ini.Text();
  TMemIniFile again;
  again.SetText(text);
  Check(again.Text() == text);
  for (int s = 0; s < sections.Count(); ++s) {
    const std::string section = sections[s];
    TStringList keys;
    ini.ReadSection(section, keys);
    // Writing the section's keys (in other letter case, padded, and new
    // ones) in one pass gives what one WriteString per key gives.
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int k = 0; k < keys.Count(); ++k) {
      pairs.emplace_back(AnsiUpperCase(keys[k]), "u" + std::to_string(k));
      pairs.emplace_back(" " + keys[k], "p");
      pairs.emplace_back(keys[k] + "x", "n");
    }
    TMemIniFile one, many;
    one.SetText(text);
    many.SetText(text);
    for (const auto& [k, v] : pairs) one.WriteString(section, k, v);
    many.WriteStrings(section, pairs);
    Check(one.Text() == many.Text());
    for (int k = 0; k < keys.Count(); ++k) {
      const std::string key = keys[k];
      Check(again.ReadString(section, key, "\x01") == ini.ReadString(section, key, "\x01"));
      ini.ReadInteger(section, key, 0);
      ini.ReadFloat(section, key, 0);
    }
  }
  return 0;
}

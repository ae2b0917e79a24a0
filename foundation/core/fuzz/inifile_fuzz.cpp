// libFuzzer target for the INI reader. Any bytes are read as a file is
// (byte-order mark, UTF-8 or ANSI); reading must never crash, hang or trip a
// sanitizer, and the document written as text must read back to the same
// text and the same values.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/core/inifile.h"
#include "foundation/core/stringlist.h"
#include "foundation/core/text.h"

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
    for (int k = 0; k < keys.Count(); ++k) {
      const std::string key = keys[k];
      Check(again.ReadString(section, key, "\x01") == ini.ReadString(section, key, "\x01"));
      ini.ReadInteger(section, key, 0);
      ini.ReadFloat(section, key, 0);
    }
  }
  return 0;
}

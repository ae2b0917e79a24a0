// The runtime's GUID record and its text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/object.h"

namespace mirels {

struct TGUID {
  MIRELS_RECORD(TGUID)
  std::uint32_t D1 = 0;
  std::uint16_t D2 = 0;
  std::uint16_t D3 = 0;
  std::array<std::uint8_t, 8> D4{};

  bool operator==(const TGUID& o) const { return D1 == o.D1 && D2 == o.D2 && D3 == o.D3 && D4 == o.D4; }
  bool isEmpty() const { return *this == TGUID{}; }
};

// Upper-case hexadecimal digits in groups of 8, 4, 4, 4 and 12, in braces.
std::string GUIDToString(const TGUID& g);
// Reads the braced form (braces required, digits in any case); raises
// EConvertError "'s' is not a valid GUID value" otherwise.
TGUID StringToGUID(std::string_view s);
bool TryStringToGUID(std::string_view s, TGUID& out);
// A new random (version 4) GUID.
TGUID NewGUID();

}  // namespace mirels

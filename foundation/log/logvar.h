// Text of a variant for name/value log records: marks empty and null values,
// writes dates with milliseconds, error codes in hexadecimal and one- and
// two-dimensional arrays in brackets.
#pragma once

#include <cstdint>
#include <string>

#include "core/variant.h"

namespace mirels {

extern const char* const SPsVarDataTypes[22];

std::string VariantToStr(const Variant& value, bool withType = false);
// A separator of '\0' stands for the en-US list separator.
std::string VarArrayToStr(const Variant& value, char elementSep = '\0', char rowSep = '\0');
std::string VarTypeToString(std::int32_t typeCode);
int VarTypeToPsVarDataType(std::uint16_t typeCode);

}  // namespace mirels

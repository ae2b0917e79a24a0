// Small text helpers of the installation model: ASCII case rules, backslash
// handling of Windows path text, and the printf-like formatting that the
// model's log lines use. Windows path text is never touched beyond what
// these do, so what comes from the registry goes back byte for byte.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"  // Trim, SameText, StartsText
#include "core/variant.h"

namespace mirels::idetext {

bool IsBlank(std::string_view s);  // empty after Trim
std::string IncludeTrailingBackslash(std::string_view s);
std::string ExcludeTrailingBackslash(std::string_view s);  // drops one trailing backslash

// Lines of a text split at CR LF, CR or LF; a final line break adds no line.
std::vector<std::string> SplitLines(std::string_view text);

// printf-like formatting of %s (text) and %d (integer); %% is a percent
// sign. Missing arguments format as empty text.
std::string Format(std::string_view format, const std::vector<Variant>& args);

}  // namespace mirels::idetext

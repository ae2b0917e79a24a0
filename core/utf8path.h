// The one road between our UTF-8 text and std::filesystem::path.
//
// path(std::string) reads its bytes in the system's narrow encoding: on
// Windows that is the ANSI code page, so a name such as "café-€" would become
// mojibake on disk. These helpers go through char8_t, which every standard
// library reads as UTF-8, and back through u8string().
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace mirels {

std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string Utf8FromPath(const std::filesystem::path& path);

}  // namespace mirels

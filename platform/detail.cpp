/*
 * Narrows a view without copying, so the result lives only as long as the caller's text.
 */
#include "platform/detail.h"

namespace mirels::platform::detail {

std::string_view Trim(std::string_view text) {
  const char* ws = " \t\r\n";
  auto b = text.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = text.find_last_not_of(ws);
  return text.substr(b, e - b + 1);
}

}  // namespace mirels::platform::detail

/*
 * Splits the log server's setting at its colon and starts from the whole text with the default
 * port, so every early return is the fallback.
 */
#include "app/shell/logic/log_address.h"

namespace mirels::shell {

LogAddress ParseLogAddress(const std::string& setting) {
  LogAddress out{setting, kDefaultLogPort};
  // An IPv6 address in brackets keeps them ("[::1]"), as the transport's
  // address needs them: "tcp://[::1]:7337".
  const auto close = setting.starts_with('[') ? setting.find(']') : std::string::npos;
  if (close != std::string::npos) {
    const std::string rest = setting.substr(close + 1);
    if (rest.empty() || rest[0] != ':') return out;
    const LogAddress port = ParseLogAddress("h" + rest);
    if (port.host == "h") {
      out.host = setting.substr(0, close + 1);
      out.port = port.port;
    }
    return out;
  }
  const auto colon = setting.find(':');
  if (colon == std::string::npos || colon == 0 || setting.find(':', colon + 1) != std::string::npos) return out;
  const std::string digits = setting.substr(colon + 1);
  // Five digits reach 99999 at most, so port cannot overflow.
  if (digits.empty() || digits.size() > 5) return out;
  long port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return out;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) return out;
  out.host = setting.substr(0, colon);
  out.port = static_cast<std::int32_t>(port);
  return out;
}

}  // namespace mirels::shell

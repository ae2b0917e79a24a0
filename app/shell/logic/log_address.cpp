#include "app/shell/logic/log_address.h"

namespace mirels::shell {

LogAddress ParseLogAddress(const std::string& setting) {
  LogAddress out{setting, kDefaultLogPort};
  const auto colon = setting.find(':');
  if (colon == std::string::npos || colon == 0 || setting.find(':', colon + 1) != std::string::npos) return out;
  const std::string digits = setting.substr(colon + 1);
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

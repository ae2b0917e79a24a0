// The log server as the LogHost setting names it: "host" or "host:port".
#pragma once

#include <cstdint>
#include <string>

namespace mirels::shell {

inline constexpr std::int32_t kDefaultLogPort = 7337;

struct LogAddress {
  std::string host;
  std::int32_t port = kDefaultLogPort;
};

// "logs.example" -> (logs.example, 7337); "127.0.0.1:41000" -> (127.0.0.1,
// 41000); "[::1]:7000" -> ([::1], 7000). A text after the last ':' that is no
// port (not 1 to 65535 in digits), or a second ':' outside brackets, leaves
// the whole text as the host (the settings refuse such a text before).
LogAddress ParseLogAddress(const std::string& setting);

}  // namespace mirels::shell

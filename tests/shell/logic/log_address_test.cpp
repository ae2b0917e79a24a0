#include <gtest/gtest.h>

#include "app/shell/logic/log_address.h"

using mirels::shell::ParseLogAddress;

TEST(LogAddress, HostWithAndWithoutPort) {
  struct Case {
    const char* setting;
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"localhost", "localhost", 7337},
      {"127.0.0.1:41000", "127.0.0.1", 41000},
      {"logs.example:1", "logs.example", 1},
      {"logs.example:65535", "logs.example", 65535},
      // An IPv6 address keeps its brackets, as the transport's address needs them.
      {"[::1]:7000", "[::1]", 7000},
      {"[::1]", "[::1]", 7337},
      {"[::1]:0", "[::1]:0", 7337},
      {"[::1]x", "[::1]x", 7337},
      // Not a port: the text stays the host, the port the usual one.
      {"logs.example:0", "logs.example:0", 7337},
      {"logs.example:65536", "logs.example:65536", 7337},
      {"logs.example:", "logs.example:", 7337},
      {"logs.example:80a", "logs.example:80a", 7337},
      {":8080", ":8080", 7337},
      {"::1", "::1", 7337},
      {"", "", 7337},
  };
  for (const Case& c : cases) {
    const auto a = ParseLogAddress(c.setting);
    EXPECT_EQ(a.host, c.host) << c.setting;
    EXPECT_EQ(a.port, c.port) << c.setting;
  }
}

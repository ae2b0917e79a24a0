// The process environment block.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirels::platform {

class Environment {
 public:
  virtual ~Environment() = default;
  // Every entry "name=value" in block order (on Windows including the drive
  // entries that begin with "=").
  virtual std::vector<std::string> block() = 0;
  // The value of a variable; nullopt when it is not set.
  virtual std::optional<std::string> get(std::string_view name) = 0;
  // get(), with unset and empty both giving `fallback`.
  std::string value(std::string_view name, std::string_view fallback = {});
};

std::unique_ptr<Environment> CreateNativeEnvironment();

// Tells the running programs that the environment settings changed. On
// Windows: the settings-change message to every top-level window, three
// times in this order: with the text "Environment" (a send that gives up
// after 5000 ms), as a notification that returns at once, and with no text
// (a send with the same time-out). Each of the two sends can hold the caller
// up to 5000 ms; the answers are not looked at. Elsewhere there is nothing
// to tell.
void BroadcastEnvironmentChange();

Environment& CurrentEnvironment();
std::shared_ptr<Environment> SetCurrentEnvironment(std::shared_ptr<Environment> environment);

}  // namespace mirels::platform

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

Environment& CurrentEnvironment();
std::shared_ptr<Environment> SetCurrentEnvironment(std::shared_ptr<Environment> environment);

}  // namespace mirels::platform

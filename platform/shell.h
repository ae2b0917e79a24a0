// The desktop shell: open a folder in the file manager.
#pragma once

#include <filesystem>
#include <memory>

namespace mirels::platform {

class Shell {
 public:
  virtual ~Shell() = default;
  // Opens a local folder in the desktop's file manager (xdg-open on Linux,
  // explorer on Windows), started with an argument list. True when the file
  // manager could be started; false for a folder that does not exist.
  virtual bool openFolder(const std::filesystem::path& folder) = 0;
};

// The native shell; it starts its programs through CurrentProcessTable().
std::unique_ptr<Shell> CreateNativeShell();

Shell& CurrentShell();
std::shared_ptr<Shell> SetCurrentShell(std::shared_ptr<Shell> shell);

}  // namespace mirels::platform

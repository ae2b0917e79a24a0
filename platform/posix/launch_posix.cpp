// Linux: a Windows program runs through the IDE launcher (Wine).
#include "core/utf8path.h"
#include "platform/process.h"
#include "platform/settings.h"

namespace mirels::platform {

StartRequest WindowsProgramStart(const std::filesystem::path& program) {
  StartRequest request;
  std::string launcher = CurrentSettings().ideLauncher;
  if (launcher.empty()) {
    request.program = Utf8FromPath(program);
  } else {
    request.program = launcher;
    request.args = {Utf8FromPath(program)};
  }
  request.workingFolder = program.parent_path();
  return request;
}

}  // namespace mirels::platform

// Windows: a Windows program (the IDE) starts from its own path, as the
// shell's "open" verb starts an executable: no arguments, its folder as the
// working folder. The process table quotes the path for CreateProcessW, so a
// folder with blanks ("Program Files (x86)") is never split.
#include "core/utf8path.h"
#include "platform/process.h"

namespace mirels::platform {

StartRequest WindowsProgramStart(const std::filesystem::path& program) {
  StartRequest request;
  request.program = Utf8FromPath(program);
  request.workingFolder = program.parent_path();
  return request;
}

}  // namespace mirels::platform

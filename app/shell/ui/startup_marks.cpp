#include "app/shell/ui/startup_marks.h"

#include <QtGlobal>
#include <cstdio>

namespace mirels::shell {

void StartupMark(const char* name) {
  static const bool on = qEnvironmentVariableIsSet("MIRELS_STARTUP_MARKS");
  if (!on) return;
  std::fprintf(stderr, "mirels-startup %s\n", name);
  std::fflush(stderr);
}

}  // namespace mirels::shell

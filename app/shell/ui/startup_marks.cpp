/*
 * Reports start-up progress on standard error, flushing each line so a waiting reader sees it at
 * once.
 */
#include "app/shell/ui/startup_marks.h"

#include <QByteArray>
#include <QtGlobal>
#include <cstdio>

namespace mirels::shell {

void StartupMark(const char* name) {
  static const QByteArray mode = qgetenv("MIRELS_STARTUP_MARKS");
  if (mode.isEmpty()) return;
  std::fprintf(stderr, "mirels-startup %s\n", name);
  std::fflush(stderr);
  // End of input also ends the wait.
  if (mode == "step")
    for (int c = std::getchar(); c != '\n' && c != EOF;) c = std::getchar();
}

}  // namespace mirels::shell

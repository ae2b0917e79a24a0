// Diradu64: the tool in the notification area.
#include "app/shell/start/startup_sequence.h"
#include "app/shell/ui/application.h"

using namespace mirels::shell;

int main(int argc, char** argv) {
  StartupSequence::BeforeApplication();
  int rc = 0;
  {
    TApplication app(argc, argv);
    // Declared after app, so its window and watcher are destroyed while the application object
    // still exists.
    StartupSequence start(app);
    start.Run();
    rc = app.exec();
  }
  // Logging stops after both destructors have run.
  StartupSequence::AfterApplication();
  return rc;
}

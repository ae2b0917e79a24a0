// A small program that starts the logger, connects to the viewer on the
// loopback port given as its argument and waits for the viewer's commands.
// Copied under unique names by the tests of the "quit" command.
//
//   log_client PORT [--rename NAME]
//
// PORT 0 connects nowhere. --rename gives the process another short name
// (the kernel's comm), as a program that renames itself does; Windows has
// no such name, and there it is ignored.
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "foundation/log/logger.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
#ifdef __linux__
  if (argc >= 4 && std::strcmp(argv[2], "--rename") == 0) prctl(PR_SET_NAME, argv[3], 0, 0, 0);
#endif
  int port = std::atoi(argv[1]);
  if (port > 0) {
    mirels::StartLogModule();
    mirels::quern().InitNoInfo("127.0.0.1", "test", port);
  }
  // Ended by the viewer; gives up on its own after a minute.
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 1;
}

// A small program that starts the logger, connects to the viewer on the
// loopback port given as its argument and waits for the viewer's commands.
// Copied under unique names by the tests of the "quit" command.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "foundation/log/logger.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  mirels::StartLogModule();
  mirels::quern().InitNoInfo("127.0.0.1", "test", std::atoi(argv[1]));
  // Ended by the viewer; gives up on its own after a minute.
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 1;
}

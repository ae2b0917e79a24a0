// Marks of the start-up for the start-up benchmark. With MIRELS_STARTUP_MARKS
// set in the environment, each mark is one line "mirels-startup <name>" on
// standard error, written when it happens; without it nothing is written.
// With MIRELS_STARTUP_MARKS=step the program then waits for one line on its
// standard input, so that the benchmark measures it at that very point.
#pragma once

namespace mirels::shell {

void StartupMark(const char* name);

}  // namespace mirels::shell

/*
 * Reports no processes, ends none, and answers every start request with a std::runtime_error.
 */
#include "ide/watcher_platform.h"

#include <stdexcept>

namespace mirels::watcher_platform {

std::vector<TWatchedProcess> Snapshot() { return {}; }
void KillByName(std::string_view) {}
void StartIde(const std::string&) { throw std::runtime_error("no process service"); }

}  // namespace mirels::watcher_platform

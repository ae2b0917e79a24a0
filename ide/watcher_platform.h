// The watcher's calls into the platform layer: the process table, ending
// processes by name and starting the IDE.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ide/watcher.h"

namespace mirels::watcher_platform {

std::vector<TWatchedProcess> Snapshot();
void KillByName(std::string_view name);
// Starts the IDE's executable, given as a Windows path: on Linux through the
// launcher setting with the mapped path, never through a shell.
void StartIde(const std::string& windowsExe);

}  // namespace mirels::watcher_platform

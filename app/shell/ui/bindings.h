// Binds the window's small interfaces to the model: the installation list,
// the path store, the IDE watcher, the logger and the platform's folders.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/shell/logic/ports.h"

namespace mirels::shell {

// `showMessage` shows the path store's own messages ("SavetoREg failed: ")
// to the user.
std::unique_ptr<IModelFactory> MakeModelFactory(std::function<void(const std::string&)> showMessage = {});
std::unique_ptr<IFolderShell> MakeFolderShell();
// The folder beside the executable (or MIRELS_HOME).
std::string ApplicationDir();
// Starts the logger: the logging module, the hand-off of the log layer's
// calls to the user-interface thread and Qt's own messages into the log
// (InstallLogging), then the connection to the log server from the settings
// (LogHost: host[:port], port 7337 by default), service "test".
void InstallLogging();
// Installs the device facts' display source from the application's screens;
// call it once the application object exists.
void InstallDisplaySource();
void StartLogging();
void StopLogging();

}  // namespace mirels::shell

// Binds the window's small interfaces to the model: the installation list,
// the path store, the IDE watcher, the logger and the platform's folders.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/shell/logic/ports.h"

namespace mirels::shell {

// `showMessage` shows the path store's own messages ("SavetoREg failed: ")
// to the user; it is called on the user-interface thread, also for a
// write-back that runs on another.
std::unique_ptr<IModelFactory> MakeModelFactory(std::function<void(const std::string&)> showMessage = {});
std::unique_ptr<IFolderShell> MakeFolderShell();
// The folder beside the executable (or MIRELS_HOME).
std::string ApplicationDir();
// The logging module's start, the hand-off of the log layer's calls to the
// user-interface thread and Qt's own messages into the log; StopLogging
// undoes them.
void InstallLogging();
void StopLogging();
// Installs the device facts' display source from the application's screens;
// call it once the application object exists.
void InstallDisplaySource();
// Connects the main logger to the log server from the settings (LogHost:
// host[:port], port 7337 by default), service "test": the announcement, then
// the machine's information text, which names the displays known by then.
void ConnectLogging();

}  // namespace mirels::shell

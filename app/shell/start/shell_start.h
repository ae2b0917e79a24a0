// The main window's objects that come from the file server and the logger:
// the configuration object, the icon store, the file-service client, the
// path-list download and the System page's facts. Each public operation is
// one step of the window's start-up or one of its buttons; a failure leaves
// the step by exception, and the window's edge reports it.
#pragma once

#include <memory>
#include <string>

#include "app/fileservice/fs_client.h"
#include "app/fileservice/icons.h"
#include "app/shell/logic/main_logic.h"
#include "app/shell/start/mirel_types.h"

namespace mirels {
class tLogInfo;
}

namespace mirels::shell {

// What the System page shows.
struct SystemFacts {
  std::string ePC, eIP, eOther, eMac;
  std::string eScreen;  // the displays: count, primary size and scale
};
// Reads the device-information object; a failure of the machine name leaves
// by exception (the address getters answer their own failure's message).
SystemFacts ReadSystemFacts(tLogInfo& info);

// "http://" + the file server host from the settings + "/fs2".
std::string FileServerBase();

class ShellStart {
 public:
  explicit ShellStart(std::string appDir);
  ~ShellStart();

  void CreateCFG();
  void SaveCFG();
  void CreateIcons();
  void loadFS();
  void Button3Click();  // re-reads the path map; the active root stays
  // The Tools page's "dl": what it listed, downloaded and could not. The one
  // exchange with the file server at a time: it may run off the
  // user-interface thread while nothing else uses the client.
  DownloadReport CHeckOnline();

  // The steps for the window's logic; the two display steps are the window's.
  LaterSteps Steps(std::function<void()> loadWB, std::function<void()> loadSystem);

  // The welcome page's address now (the defaults when CFG was never created).
  std::string WelcomeURL() const;

  const std::string& PathsOnlineDownLoadFolder() const { return downloadFolder_; }
  const std::string& PathsServerFolder() const { return serverFolder_; }

  std::unique_ptr<tMirel64CFG> CFG;
  std::unique_ptr<txIconsDL> Icons;
  std::unique_ptr<txFS> fs;

 private:
  std::string appDir_;
  std::string downloadFolder_;
  std::string serverFolder_;
};

}  // namespace mirels::shell

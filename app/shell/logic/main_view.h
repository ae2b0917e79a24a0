// What the main window's logic asks of the window itself. The Qt window
// implements it; the display-free tests record the calls.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/shell/logic/texts.h"

namespace mirels::shell {

class IMainView {
 public:
  virtual ~IMainView() = default;

  // Looks and visibility.
  virtual void SetSplashLook() = 0;  // borderless, see-through, the page control hidden
  virtual void CreateTray() = 0;     // the tray icon with its menu
  virtual void AlignSplash() = 0;    // the splash fills the client area
  virtual void SetNormalLook() = 0;  // sizeable, the page control shown, the splash hidden
  virtual bool WindowVisible() const = 0;
  virtual void ShowWindow() = 0;  // the show handler runs as part of it
  virtual void HideWindow() = 0;
  virtual void CloseWindow() = 0;  // the close query runs as part of it
  virtual void CentreOnMonitor() = 0;
  virtual void HideOnTaskBar() = 0;
  virtual void ShowOnTaskBar() = 0;
  virtual void SetShowTimer(bool enabled) = 0;
  virtual void SetHideTimer(bool enabled) = 0;
  virtual void SetShowHideCaption(const std::string& caption) = 0;

  // The "Delphi" page.
  // A version that cannot be read is listed with its problem and cannot be picked.
  virtual void AddVersion(const std::string& text, bool usable) = 0;
  virtual void SelectVersion(int index) = 0;  // selects without raising the change event
  virtual void ShowInspector(const std::vector<NameValue>& rows) = 0;
  virtual void ShowXLib(const XLibState& state) = 0;
  virtual void ShowXLibMode(const XLibMode& mode) = 0;
  virtual void ShowVariables(const std::vector<NameValue>& rows) = 0;
  virtual void ShowSystemVariables(const std::vector<NameValue>& rows) = 0;
  virtual void ShowSpecialFolders(const std::vector<NameValue>& rows) = 0;
  // The groups are handed over: a large hive holds tens of thousands of paths.
  virtual void ShowPaths(std::vector<PathGroup> groups) = 0;
  virtual void ShowRunningState(const RunningState& state) = 0;
  virtual void ShowUpdated(const std::string& text) = 0;

  // Start-up stopped: the Delphi page says so, in place of its design
  // texts, and offers no IDE buttons (the notice says where and why).
  virtual void ShowStartStopped(const std::string& text) = 0;
  // The Delphi page's notice: why it shows less than it should (start-up
  // stopped, no registry, versions that cannot be read); empty hides it.
  virtual void ShowNotice(const std::string& text) = 0;

  // Work off the user-interface thread: `work` runs on another thread, then
  // `done` on the user-interface thread (not when the window has gone).
  virtual void RunInBackground(std::function<void()> work, std::function<void()> done) = 0;
  // Which actions can be started now, and whether work is under way.
  virtual void ShowActions(const ActionState& state) = 0;
  // The one line that says what the last Tools action did, or what runs.
  virtual void ShowToolsLine(const ToolsLine& line) = 0;

  // A failure caught at the edge of an event.
  virtual void ShowError(const std::string& message) = 0;
};

}  // namespace mirels::shell

// The texts, rows and states that the window shows, decided without a display.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/shell/logic/ports.h"

namespace mirels {
class TObject;
}

namespace mirels::shell {

// "Found " + n + " Delphis", the version list's count message.
std::string FoundText(int installedCount);

// The strip above the version pages: label, indicator and IDE buttons.
struct RunningState {
  std::string label;
  bool animate = false;
  bool startVisible = false;
  bool restartVisible = false;
  bool killVisible = false;
  friend bool operator==(const RunningState&, const RunningState&) = default;
};
RunningState RunningStateFor(bool running, int runCount);

// Tray menu items, top to bottom.
enum class TrayItemKind { Separator, Button };
struct TrayItem {
  TrayItemKind kind;
  std::string caption;
  std::string name;  // the handler's item name, empty for the inert ones
};
std::vector<TrayItem> TrayMenuItems();
// The caption of the show/hide item when the menu opens.
std::string ShowHideCaption(bool windowVisible);

// Extended window style of the application window after it leaves the task
// bar: the application-window bit cleared, the tool-window bit set.
constexpr std::uint32_t WS_EX_TOOLWINDOW = 0x00000080;
constexpr std::uint32_t WS_EX_APPWINDOW = 0x00040000;
std::uint32_t TaskBarHiddenStyle(std::uint32_t exStyle);

// One coordinate of a window centred on its monitor, computed in floating
// point and truncated toward zero.
int CentredOrigin(int monitorOrigin, int monitorExtent, int windowExtent);

// The object inspector: one row per published property, base class first.
std::vector<NameValue> InspectorRows(const TObject& object);

// The Paths tree: a heading per list, its paths below it.
struct PathGroup {
  std::string heading;
  std::vector<std::string> rows;
  friend bool operator==(const PathGroup&, const PathGroup&) = default;
};
std::vector<PathGroup> PathTree(std::vector<PathListView> lists);

// Splits "name=value" lines at the first "=".
std::vector<NameValue> SplitNameValueLines(const std::vector<std::string>& lines);

// The xLib page: the two library folders and the status. The status never
// returns to "All good" once set.
struct XLibState {
  std::string dlib;  // the "xLib sources" edit
  std::string lib;   // the "Third Party sources" edit
  std::string status = "All good";
  friend bool operator==(const XLibState&, const XLibState&) = default;
};
inline constexpr const char* kEnvNotSetUp = "Environment not setup correctly";
void UpdateXLib(XLibState& state, const std::vector<NameValue>& processVariables);

// The xLib page viewer: which page a mode button shows and whether "Local"
// is down.
struct XLibMode {
  int page = 0;  // -1: the page stays as it is
  bool localDown = true;
};
XLibMode XLibModeOnEnter(int buttonTag);
XLibMode XLibModeOnLeave();

// The Delphi page after start-up stopped: where, and why.
std::string StartStoppedText(const std::string& where, const std::string& message);

// "Updated: " + the current time in the user's short time format.
std::string UpdatedText(const std::string& shortTime);
std::string ShortTimeNow();

// Text helpers with ASCII letter case folding.
bool SameTextAscii(const std::string& a, const std::string& b);
std::string ReplaceAllIgnoreCase(const std::string& text, const std::string& pattern, const std::string& replacement);

}  // namespace mirels::shell

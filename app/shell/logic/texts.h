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
  bool known = true;            // false: the watcher has not counted yet; nothing is shown
  bool refreshVisible = false;  // "R": only while a version is shown
  friend bool operator==(const RunningState&, const RunningState&) = default;
};
RunningState RunningStateFor(bool running, int runCount);
// Before the watcher's first count: no label, no indicator, no buttons.
RunningState UnknownRunningState();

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

// The registry's value types as Windows numbers them, and a value's type and
// content in a few words: "REG_DWORD 0x0000001d (29)".
std::string RegistryTypeName(std::uint32_t type);
std::string RegistryValueText(std::uint32_t type, const std::vector<std::uint8_t>& data);
// What is wrong with a value read as text: `the value "ProductVersion" holds
// REG_DWORD 0x0000001d (29) where text (REG_SZ) is expected`.
std::string NotTextValueProblem(const std::string& valueName, std::uint32_t type,
                                const std::vector<std::uint8_t>& data);
// "HKEY_CURRENT_USER\<key>".
std::string CurrentUserKey(const std::string& key);
// A version that cannot be read: the item of the version list (the key's
// last name and the problem) and the notice line (the whole key).
std::string VersionProblemItem(const VersionProblem& problem);
std::string VersionProblemLine(const VersionProblem& problem);
// Why no version is listed: no registry, no version registered, or none of
// the registered ones installed (`notInstalled` names their keys).
std::string NoVersionText(const RegistrySource& source, int registered, const std::vector<std::string>& notInstalled);

// Which actions can be started: an action that would start work already
// under way, or use what that work uses, waits until it ends.
struct ActionState {
  bool backup = true;         // "Backup Paths"
  bool loadPaths = true;      // "Load Paths"
  bool download = true;       // "dl"
  bool load = true;           // "Load" (the downloaded lists)
  bool writeRegistry = true;  // "Button9"
  bool refresh = true;        // "R"
  bool versions = true;       // the version list
  bool pathMap = true;        // "Button3": the file-service client
  bool busy = false;          // work is under way
  friend bool operator==(const ActionState&, const ActionState&) = default;
};
ActionState ActionsFor(bool downloading, bool writingRegistry);

// The Tools line: what the last action did or why it failed, or what runs.
struct ToolsLine {
  enum Kind { Info, Warning, Busy };
  std::string text;
  Kind kind = Info;
  friend bool operator==(const ToolsLine&, const ToolsLine&) = default;
};
ToolsLine SaveLine(const SaveReport& report);
ToolsLine LoadLine(const LoadReport& report);
ToolsLine RegistryWriteLine(const RegistryWriteReport& report);
ToolsLine DownloadLine(const DownloadReport& report);
// While the download runs.
ToolsLine DownloadingLine(const std::string& serverFolder);
// While the lists are written to the registry.
ToolsLine WritingRegistryLine(int lists);
// An action that could not run: "<action> failed: <why>".
ToolsLine FailedLine(const std::string& action, const std::string& why);
// An action that needs an object start-up did not make.
ToolsLine NotMadeLine(const std::string& action, const std::string& what);

// The welcome page could not be loaded: a page of our own that says from
// where and why, as HTML (every view of the welcome page shows it).
std::string WelcomeFailureHtml(const std::string& address, const std::string& why);
std::string EscapeHtml(const std::string& text);

// "Updated: " + the current time in the user's short time format.
std::string UpdatedText(const std::string& shortTime);
std::string ShortTimeNow();

// Text helpers with ASCII letter case folding.
bool SameTextAscii(const std::string& a, const std::string& b);
std::string ReplaceAllIgnoreCase(const std::string& text, const std::string& pattern, const std::string& replacement);

}  // namespace mirels::shell

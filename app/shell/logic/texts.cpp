#include "app/shell/logic/texts.h"

#include <cmath>

#include "core/datetime.h"
#include "core/formatsettings.h"
#include "core/object.h"

namespace mirels::shell {

std::string FoundText(int installedCount) { return "Found " + std::to_string(installedCount) + " Delphis"; }

RunningState RunningStateFor(bool running, int runCount) {
  RunningState s;
  if (!running) {
    s.label = "Delphi is not running";
    s.animate = false;
    s.startVisible = true;
    return s;
  }
  s.label = runCount == 1 ? std::string("Delphi is running")
                          : "Delphi is running " + std::to_string(runCount) + " times!";
  s.animate = true;
  s.restartVisible = true;
  s.killVisible = true;
  return s;
}

std::vector<TrayItem> TrayMenuItems() {
  return {
      {TrayItemKind::Separator, "Mirels Menu", ""}, {TrayItemKind::Button, "No Menu Items configured", ""},
      {TrayItemKind::Button, "Quit", "miQuit"},     {TrayItemKind::Separator, "", ""},
      {TrayItemKind::Button, "Show", "miShowHide"},
  };
}

std::string ShowHideCaption(bool windowVisible) { return windowVisible ? "Hide" : "Show"; }

std::uint32_t TaskBarHiddenStyle(std::uint32_t exStyle) { return (exStyle & ~WS_EX_APPWINDOW) | WS_EX_TOOLWINDOW; }

int CentredOrigin(int monitorOrigin, int monitorExtent, int windowExtent) {
  double v = (static_cast<double>(monitorExtent) - windowExtent) / 2.0 + monitorOrigin;
  return static_cast<int>(std::trunc(v));
}

std::vector<NameValue> InspectorRows(const TObject& object) {
  std::vector<NameValue> rows;
  for (const MemberInfo* m : object.classInfo()->allProperties(false)) {
    if (!m->isPublished()) continue;
    NameValue row{m->name, {}};
    if (m->get) {
      row.value = m->get(&object).toString();
    } else if (m->getObject) {
      TObject* o = m->getObject(&object);
      row.value = o ? "(" + o->ClassName() + ")" : "(nil)";
    } else if (m->items) {
      row.value = "(" + m->typeName + ")";
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<PathGroup> PathTree(std::vector<PathListView> lists) {
  std::vector<PathGroup> groups;
  groups.reserve(lists.size());
  for (auto& l : lists) {
    std::string heading = l.name + " (" + std::to_string(l.paths.size()) + ")";
    groups.push_back({std::move(heading), std::move(l.paths)});
  }
  return groups;
}

std::vector<NameValue> SplitNameValueLines(const std::vector<std::string>& lines) {
  std::vector<NameValue> rows;
  rows.reserve(lines.size());
  for (const auto& line : lines) {
    auto eq = line.find('=');
    if (eq == std::string::npos)
      rows.push_back({line, {}});
    else
      rows.push_back({line.substr(0, eq), line.substr(eq + 1)});
  }
  return rows;
}

static const NameValue* FindIgnoreCase(const std::vector<NameValue>& vars, const std::string& name) {
  for (const auto& v : vars)
    if (SameTextAscii(v.name, name)) return &v;
  return nullptr;
}

void UpdateXLib(XLibState& state, const std::vector<NameValue>& processVariables) {
  // DLIB first: when it is missing neither edit changes; when only LIB is
  // missing the xLib folder is still shown.
  const NameValue* dlib = FindIgnoreCase(processVariables, "DLIB");
  if (!dlib) {
    state.status = kEnvNotSetUp;
    return;
  }
  state.dlib = dlib->value;
  const NameValue* lib = FindIgnoreCase(processVariables, "LIB");
  if (!lib) {
    state.status = kEnvNotSetUp;
    return;
  }
  state.lib = lib->value;
}

XLibMode XLibModeOnEnter(int buttonTag) { return {buttonTag, false}; }
XLibMode XLibModeOnLeave() { return {0, true}; }

std::string StartStoppedText(const std::string& where, const std::string& message) {
  return "Start-up stopped at " + where + ": " + message;
}

std::string UpdatedText(const std::string& shortTime) { return "Updated: " + shortTime; }

std::string ShortTimeNow() { return FormatDateTime(FormatSettings().ShortTimeFormat, Now()); }

static char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool SameTextAscii(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

std::string ReplaceAllIgnoreCase(const std::string& text, const std::string& pattern, const std::string& replacement) {
  if (pattern.empty()) return text;  // nothing to find; never loop on it
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    bool match = i + pattern.size() <= text.size();
    for (std::size_t k = 0; match && k < pattern.size(); ++k) match = FoldAscii(text[i + k]) == FoldAscii(pattern[k]);
    if (match) {
      out += replacement;
      i += pattern.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace mirels::shell

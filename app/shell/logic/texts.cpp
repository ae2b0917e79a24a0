/*
 * Turns counts, reports, registry bytes and variable lists into the sentences, rows and small
 * display states that the window shows. Nothing is kept between calls: results are returned,
 * except that UpdateXLib changes the state passed to it and ShortTimeNow depends on the clock and
 * the format settings. The Tools lines share Count and Listed for their wording, and the registry
 * problems go through RegistryValueText. Name lookup and text replacement both fold case with
 * FoldAscii, so they agree on which names are equal.
 */
#include "app/shell/logic/texts.h"

#include <cmath>
#include <cstdio>
#include <iterator>

#include "core/datetime.h"
#include "core/formatsettings.h"
#include "core/object.h"
#include "core/text.h"

namespace mirels::shell {

std::string FoundText(int installedCount) { return "Found " + std::to_string(installedCount) + " Delphis"; }

// Only `running` decides which buttons are set visible; runCount affects the wording alone. A
// count of 1 gives the plain sentence, while 3 gives "Delphi is running 3 times!".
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

// Leaves the other fields at their defaults, so `known` is what tells this state from "not
// running".
RunningState UnknownRunningState() {
  RunningState s;
  s.known = false;
  return s;
}

std::vector<TrayItem> TrayMenuItems() {
  return {
      {TrayItemKind::Separator, "Mirels Menu", ""}, {TrayItemKind::Button, "No Menu Items configured", ""},
      {TrayItemKind::Button, "Quit", "miQuit"},     {TrayItemKind::Separator, "", ""},
      {TrayItemKind::Button, "Show", "miShowHide"},
  };
}

// The caption names what a click will do, not the present state.
std::string ShowHideCaption(bool windowVisible) { return windowVisible ? "Hide" : "Show"; }

// Windows gives a top-level window with WS_EX_APPWINDOW a taskbar button and a tool window none,
// so one bit is cleared and the other set. The remaining style bits pass through unchanged.
std::uint32_t TaskBarHiddenStyle(std::uint32_t exStyle) { return (exStyle & ~WS_EX_APPWINDOW) | WS_EX_TOOLWINDOW; }

// Computes in double, so the subtraction can't overflow and the half pixel survives until the end,
// where it is cut towards zero. A window 801 wide on a monitor 1920 wide at origin 0 gives 559.5,
// hence 559; with the monitor at -1920 it gives -1360.5, hence -1360.
int CentredOrigin(int monitorOrigin, int monitorExtent, int windowExtent) {
  double v = (static_cast<double>(monitorExtent) - windowExtent) / 2.0 + monitorOrigin;
  return static_cast<int>(std::trunc(v));
}

std::vector<NameValue> InspectorRows(const TObject& object) {
  std::vector<NameValue> rows;
  for (const MemberInfo* m : object.classInfo()->allProperties(false)) {
    if (!m->isPublished()) continue;
    NameValue row{m->name, {}};
    // The first accessor present decides the text: a plain value, then an object's class name,
    // then the type name of a collection. A member with none of them still gets a row, with an
    // empty value.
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
    // The heading must be built before the next line moves the paths out, as it needs their count.
    std::string heading = l.name + " (" + std::to_string(l.paths.size()) + ")";
    groups.push_back({std::move(heading), std::move(l.paths)});
  }
  return groups;
}

std::vector<NameValue> SplitNameValueLines(const std::vector<std::string>& lines) {
  std::vector<NameValue> rows;
  rows.reserve(lines.size());
  for (const auto& line : lines) {
    // Splits at the first '=' only, so "A=b=c" becomes "A" and "b=c". A line without one becomes a
    // name with an empty value.
    auto eq = line.find('=');
    if (eq == std::string::npos)
      rows.push_back({line, {}});
    else
      rows.push_back({line.substr(0, eq), line.substr(eq + 1)});
  }
  return rows;
}

// Returns the first match, or null. The pointer refers into `vars`, so it is valid only while that
// vector lives unchanged.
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

namespace {

// `digits` is a minimum width padded with zeros: 1 with 8 digits gives "0x00000001". The buffer
// has room for the longest 64-bit value, which needs 16 digits.
std::string Hex(std::uint64_t v, int digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%0*llx", digits, static_cast<unsigned long long>(v));
  return buf;
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// "a, b and c".
std::string Listed(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The last item is joined with "and", the ones between with a comma. A single item stands
    // alone and an empty list gives empty text.
    if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
    out += items[i];
  }
  return out;
}

// Zero takes the plural form, as in "0 lists".
std::string Count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "SOFTWARE\Embarcadero\BDS\22.0" gives "22.0"; a key without a backslash is returned whole.
std::string LastKeyName(const std::string& key) {
  const auto cut = key.find_last_of('\\');
  return cut == std::string::npos ? key : key.substr(cut + 1);
}

}  // namespace

// The position in the table is the registry's type number, so the order of the names must not
// change. A number past the end is shown as it is, such as "type 12".
std::string RegistryTypeName(std::uint32_t type) {
  static const char* const kNames[] = {"REG_NONE",
                                       "REG_SZ",
                                       "REG_EXPAND_SZ",
                                       "REG_BINARY",
                                       "REG_DWORD",
                                       "REG_DWORD_BIG_ENDIAN",
                                       "REG_LINK",
                                       "REG_MULTI_SZ",
                                       "REG_RESOURCE_LIST",
                                       "REG_FULL_RESOURCE_DESCRIPTOR",
                                       "REG_RESOURCE_REQUIREMENTS_LIST",
                                       "REG_QWORD"};
  if (type < std::size(kNames)) return kNames[type];
  return "type " + std::to_string(type);
}

// Decodes a number only when the data has exactly the size its type calls for. A number of another
// size, and types without a branch here, fall through to the hex dump at the end.
std::string RegistryValueText(std::uint32_t type, const std::vector<std::uint8_t>& data) {
  const std::string name = RegistryTypeName(type);
  // Reads the first n bytes with the lowest byte first: 01 02 00 00 gives 0x0201, which is 513.
  // The caller must have checked that n bytes exist.
  auto little = [&](std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = n; i > 0; --i) v = (v << 8) | data[i - 1];
    return v;
  };
  if ((type == 4 || type == 5) && data.size() == 4) {
    // Type 5 stores the highest byte first, so 00 00 01 00 is 256. The first byte is widened
    // before its shift, because a value of 0x80 or more would otherwise reach the sign bit of an
    // int.
    std::uint64_t v = type == 4 ? little(4) : (std::uint64_t{data[0]} << 24 | data[1] << 16 | data[2] << 8 | data[3]);
    return name + " " + Hex(v, 8) + " (" + std::to_string(v) + ")";
  }
  if (type == 11 && data.size() == 8) {
    const std::uint64_t v = little(8);
    return name + " " + Hex(v, 16) + " (" + std::to_string(v) + ")";
  }
  if (type == 7) {
    // Strings in UTF-16LE, each ended by a zero, the list by another.
    std::vector<std::string> items;
    std::u16string item;
    // The bound needs a whole pair of bytes, so an odd byte at the end is ignored.
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
      const char16_t u = static_cast<char16_t>(data[i] | data[i + 1] << 8);
      if (u == 0) {
        // An empty string here is the list's own terminator; whatever follows it is not shown.
        if (item.empty()) break;
        items.push_back(Quoted(Utf16ToUtf8(item)));
        item.clear();
      } else {
        item += u;
      }
    }
    // Keeps a last string whose closing zero is absent from the data.
    if (!item.empty()) items.push_back(Quoted(Utf16ToUtf8(item)));
    std::string out = name;
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : " ") + items[i];
    return out;
  }
  if (data.empty()) return name + " (empty)";
  constexpr std::size_t kShown = 16;
  std::string out = name;
  char buf[4];
  // Shows at most the first 16 bytes. With 20 bytes the text ends in " ... (20 bytes)", so a cut
  // value can be told from a complete one.
  for (std::size_t i = 0; i < data.size() && i < kShown; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", data[i]);
    out += std::string(" ") + buf;
  }
  if (data.size() > kShown) out += " ... (" + std::to_string(data.size()) + " bytes)";
  return out;
}

std::string NotTextValueProblem(const std::string& valueName, std::uint32_t type,
                                const std::vector<std::uint8_t>& data) {
  return "the value " + Quoted(valueName) + " holds " + RegistryValueText(type, data) +
         " where text (REG_SZ) is expected";
}

std::string CurrentUserKey(const std::string& key) { return "HKEY_CURRENT_USER\\" + key; }

// The short form, with just the last part of the key: "22.0 cannot be read: ...".
// VersionProblemLine gives the full path.
std::string VersionProblemItem(const VersionProblem& problem) {
  return LastKeyName(problem.key) + " cannot be read: " + problem.what;
}

std::string VersionProblemLine(const VersionProblem& problem) {
  return CurrentUserKey(problem.key) + " cannot be read: " + problem.what + ". This version is not loaded.";
}

// The cases go from the broadest cause to the narrowest: no registry, no registered version, then
// versions whose program is missing. The last sentence takes its count from `registered` and its
// names from `notInstalled`, so the caller must pass values that describe the same versions.
std::string NoVersionText(const RegistrySource& source, int registered, const std::vector<std::string>& notInstalled) {
  if (!source.found) {
    std::string text = "No registry was found at " + source.location + ".";
    if (!source.chosenBy.empty()) text += " It is chosen by " + source.chosenBy + ".";
    return text;
  }
  const std::string bds = CurrentUserKey("SOFTWARE\\Embarcadero\\BDS");
  if (registered == 0) return "No IDE version is registered in " + source.location + " (no version below " + bds + ").";
  std::vector<std::string> names;
  for (const auto& key : notInstalled) names.push_back(LastKeyName(key));
  return "None of the " + Count(static_cast<std::size_t>(registered), "version", "versions") + " registered in " +
         source.location + " is installed: the program that " + Quoted("App") + " names is missing for " +
         Listed(names) + ".";
}

// Each block only switches actions off, so when both jobs run the restrictions add up. `load` is
// in both blocks and comes back only when both jobs have ended.
ActionState ActionsFor(bool downloading, bool writingRegistry) {
  ActionState a;
  if (downloading) {
    // The download writes the files that "Load" reads, with the file-service
    // client that "Button3" uses.
    a.download = a.load = a.pathMap = false;
  }
  if (writingRegistry) {
    // The write reads the store's lists: nothing may read them again
    // (a refresh or another version replaces them) or change them meanwhile.
    a.writeRegistry = a.backup = a.loadPaths = a.load = a.refresh = a.versions = false;
  }
  a.busy = downloading || writingRegistry;
  return a;
}

ToolsLine SaveLine(const SaveReport& r) {
  // Tested first, because an empty store has no failures either and would otherwise be reported as
  // a success with 0 lists.
  if (r.total == 0) return {"Backup Paths saved nothing: there are no path lists to save.", ToolsLine::Warning};
  if (r.failed.empty())
    return {"Backup Paths saved " + Count(r.saved.size(), "list", "lists") + " to " + r.folder + ".", ToolsLine::Info};
  // Names the lists that failed beside the tally, as in "saved 3 of 4 lists".
  return {"Backup Paths saved " + std::to_string(r.saved.size()) + " of " + std::to_string(r.total) + " lists to " +
              r.folder + "; not saved: " + Listed(r.failed) + ".",
          ToolsLine::Warning};
}

ToolsLine LoadLine(const LoadReport& r) {
  std::string text;
  ToolsLine::Kind kind = ToolsLine::Info;
  // Only the absence of loaded lists makes this a warning. Files that match no list are added to
  // the text below without changing the kind.
  if (r.loaded.empty()) {
    text = "No list was loaded from " + r.folder + ": it holds no text file named after a list";
    kind = ToolsLine::Warning;
  } else {
    text = "Loaded " + Count(r.loaded.size(), "list", "lists") + " from " + r.folder + " (" + Listed(r.loaded) +
           "); they reach the registry with Button9";
  }
  if (!r.unmatched.empty())
    text += "; " + Count(r.unmatched.size(), "file", "files") + " named after no list: " + Listed(r.unmatched);
  return {text + ".", kind};
}

ToolsLine RegistryWriteLine(const RegistryWriteReport& r) {
  if (r.total == 0) return {"Nothing was written to the registry: there are no path lists.", ToolsLine::Warning};
  std::vector<std::string> keys;
  for (const auto& k : r.keys) keys.push_back(CurrentUserKey(k));
  // Without keys the phrase is left out, so the sentence still reads correctly.
  const std::string where = keys.empty() ? std::string() : " below " + Listed(keys);
  if (r.failures.empty())
    return {"Wrote " + Count(r.written.size(), "list", "lists") + " to the registry" + where + ".", ToolsLine::Info};
  std::string text = "Wrote " + std::to_string(r.written.size()) + " of " + std::to_string(r.total) +
                     " lists to the registry" + where + "; ";
  // Each failure is a message of its own, so they are separated by semicolons instead of going
  // through Listed, which is meant for names.
  for (std::size_t i = 0; i < r.failures.size(); ++i) text += (i ? "; " : "") + r.failures[i];
  return {text, ToolsLine::Warning};
}

ToolsLine DownloadLine(const DownloadReport& r) {
  const std::string from = r.serverFolder + " on the file server " + r.server;
  // An empty listing must be caught before the check for failures, which it would pass.
  if (r.listed == 0) return {"dl found no path list in " + from + ".", ToolsLine::Warning};
  if (r.failed.empty())
    return {"Downloaded " + Count(r.downloaded.size(), "path list", "path lists") + " from " + from + " to " +
                r.folder + ".",
            ToolsLine::Info};
  return {"Downloaded " + std::to_string(r.downloaded.size()) + " of " + std::to_string(r.listed) +
              " path lists from " + from + " to " + r.folder + "; not downloaded: " + Listed(r.failed) + ".",
          ToolsLine::Warning};
}

ToolsLine DownloadingLine(const std::string& serverFolder) {
  return {"Downloading the path lists of " + serverFolder + " from the file server...", ToolsLine::Busy};
}

ToolsLine WritingRegistryLine(int lists) {
  return {"Writing " + Count(static_cast<std::size_t>(lists), "list", "lists") + " to the registry...",
          ToolsLine::Busy};
}

ToolsLine FailedLine(const std::string& action, const std::string& why) {
  return {action + " failed: " + why, ToolsLine::Warning};
}

ToolsLine NotMadeLine(const std::string& action, const std::string& what) {
  return {action + " cannot run: the " + what + " was not made, start-up stopped before it.", ToolsLine::Warning};
}

// Looks at each input character once, so the "&" of an entity just written is not escaped again:
// "<&" becomes "&lt;&amp;". Bytes of multi-byte UTF-8 characters match no case and are copied.
std::string EscapeHtml(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The address and the reason are arbitrary text placed inside markup, so both are escaped to keep
// them from being read as tags.
std::string WelcomeFailureHtml(const std::string& address, const std::string& why) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Welcome page not loaded</title></head>"
         "<body style=\"font-family: sans-serif; margin: 2em;\">"
         "<h2>The welcome page could not be loaded</h2>"
         "<p>From: <code>" +
         EscapeHtml(address) + "</code></p><p>Why: " + EscapeHtml(why) + "</p></body></html>";
}

std::string UpdatedText(const std::string& shortTime) { return "Updated: " + shortTime; }

std::string ShortTimeNow() { return FormatDateTime(FormatSettings().ShortTimeFormat, Now()); }

// Folds only a to z, whose codes lie 32 above the capitals, and doesn't depend on the locale.
// Accented letters in UTF-8 stay as they are, so they match only in the same case.
static char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool SameTextAscii(const std::string& a, const std::string& b) {
  // Folding never changes a length, so texts of different sizes can't be equal.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

// Scans from left to right and never searches the inserted text again, so a replacement that
// contains the pattern can't cause a loop: "a" to "aa" in "bab" gives "baab". Text that doesn't
// match keeps its own case.
std::string ReplaceAllIgnoreCase(const std::string& text, const std::string& pattern, const std::string& replacement) {
  if (pattern.empty()) return text;  // nothing to find; never loop on it
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    // This bound keeps the comparison below from reading past the end of the text.
    bool match = i + pattern.size() <= text.size();
    for (std::size_t k = 0; match && k < pattern.size(); ++k) match = FoldAscii(text[i + k]) == FoldAscii(pattern[k]);
    if (match) {
      out += replacement;
      // Skips the whole match, so matches can't overlap: "aa" is found once in "aaa", and the last
      // "a" is copied.
      i += pattern.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace mirels::shell

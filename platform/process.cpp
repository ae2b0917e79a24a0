/*
 * Selects processes by reported name or by executable file, ends the selected ones, and checks and
 * makes start requests. The two match predicates hold the naming rules; the base table methods
 * apply them to what list() returns, so a backend that supplies list() gets filtering and counting
 * from here. The current table sits in one process-wide slot, through which folder opening starts
 * its program.
 */
#include "platform/process.h"
#include "core/utf8path.h"

#include <map>
#include <set>

#include "core/text.h"
#include "platform/detail.h"

namespace mirels::platform {

// Cuts after the last separator of either kind: "C:\bin\bds.exe" is cut at index 6 and gives
// "bds.exe". A path ending in a separator gives an empty name.
std::string ExecutableFileName(std::string_view path) {
  std::size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

bool ProcessMatches(const ProcessInfo& process, std::string_view name) {
  if (name.empty()) return false;
  // With a limit of 15, the name "averylongprogramname" meets the short name "averylongprogra":
  // the first 15 characters agree, so the reported executable name decides below. A name of 15
  // characters or fewer cannot have been cut, so a mismatch is final.
  if (!process.shortName.empty()) {
    if (mirels::SameText(process.shortName, name)) return true;
    // The short name decides, unless it is the kernel's cut of a longer name.
    if (name.size() <= kShortNameMax || process.shortName.size() != kShortNameMax ||
        !mirels::SameText(process.shortName, name.substr(0, kShortNameMax)))
      return false;
  }
  return mirels::SameText(ExecutableFileName(process.exeName), name) || mirels::SameText(process.exeName, name);
}

bool ExecutableMatches(const ProcessInfo& process, std::string_view fileName) {
  if (fileName.empty()) return false;
  return mirels::SameText(ExecutableFileName(process.exePath.empty() ? process.exeName : process.exePath), fileName);
}

std::vector<ProcessInfo> ProcessTable::matching(std::string_view name) {
  std::vector<ProcessInfo> out;
  for (auto& p : list())
    if (ProcessMatches(p, name)) out.push_back(std::move(p));
  return out;
}

std::vector<ProcessInfo> ProcessTable::listByExecutable(std::string_view fileName) {
  std::vector<ProcessInfo> out;
  for (auto& p : list()) {
    // Filled before the match because a matching entry is moved out at once, and callers expect
    // exePath in each result.
    if (p.exePath.empty()) p.exePath = p.exeName;
    if (ExecutableMatches(p, fileName)) out.push_back(std::move(p));
  }
  return out;
}

bool ProcessTable::terminate(ProcessId) { return false; }

int ProcessTable::terminateOthersByExecutable(std::string_view fileName) {
  const ProcessId self = CurrentProcessId();
  int ended = 0;
  // A process whose terminate() fails is not counted, so with the base terminate() the result is
  // 0.
  for (const ProcessInfo& p : listByExecutable(fileName))
    if (p.ownedByUser && p.pid != self && terminate(p.pid)) ++ended;
  return ended;
}

int ProcessTable::count(std::string_view name) { return static_cast<int>(matching(name).size()); }

// Walks down from root through an index of parent ids. With pids 10 and 12 under root 1 and 11
// under 10, the result is 10, 12, 11, because the last child found is expanded first.
std::vector<ProcessInfo> detail::DescendantsOf(const std::vector<ProcessInfo>& all, ProcessId root) {
  std::multimap<ProcessId, std::size_t> children;
  for (std::size_t i = 0; i < all.size(); ++i) children.emplace(all[i].parentPid, i);
  std::vector<ProcessInfo> out;
  std::vector<ProcessId> todo{root};
  std::set<ProcessId> seen;
  while (!todo.empty()) {
    ProcessId parent = todo.back();
    todo.pop_back();
    auto [b, e] = children.equal_range(parent);
    for (auto it = b; it != e; ++it) {
      const ProcessInfo& child = all[it->second];
      // Ids can repeat or form a parent loop in the list; expanding each pid once makes the walk
      // end.
      if (!seen.insert(child.pid).second) continue;
      out.push_back(child);
      todo.push_back(child.pid);
    }
  }
  return out;
}

int detail::EndMatching(ProcessTable& table, std::string_view name, ProcessId self, bool (*end)(ProcessId)) {
  bool selfToo = false;
  int ended = 0;
  for (const ProcessInfo& p : table.matching(name)) {
    if (!p.ownedByUser) continue;
    // Ending the caller here would leave later matches running, so it is put off until the loop is
    // done.
    if (p.pid == self) {
      selfToo = true;
      continue;
    }
    if (end(p.pid)) ++ended;
  }
  if (selfToo) {
    // Counted before the call, since a call that ends this process does not come back.
    ++ended;
    end(self);
  }
  return ended;
}

void detail::CheckStartRequest(const StartRequest& request) {
  if (request.program.empty()) throw EProcessStartError("Cannot start a program without a name");
  std::error_code ec;
  // The error_code overload turns a failed lookup into "not a directory", so callers get
  // EProcessStartError and no filesystem exception. An empty folder passes, as it means the
  // caller's own.
  if (!request.workingFolder.empty() && !std::filesystem::is_directory(request.workingFolder, ec))
    throw EProcessStartError("Cannot start " + request.program + ": the working folder " +
                             Utf8FromPath(request.workingFolder) + " does not exist");
}

bool detail::OpenFolderWith(const char* program, const std::filesystem::path& folder) {
  std::error_code ec;
  if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return false;
  StartRequest request;
  request.program = program;
  request.args = {Utf8FromPath(folder)};
  request.detach = true;
  try {
    // True means only that the program was started; what it does with the folder is not checked.
    CurrentProcessTable().start(request);
    return true;
  } catch (const EProcessStartError&) {
    return false;
  }
}

std::string detail::HardwareAddressText(const unsigned char* bytes, std::size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  bool allZero = true;
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i]) allZero = false;
    if (i) out += ':';
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  // The bytes 00 1a ff give "00:1a:ff". All zeros, or no bytes at all, give an empty string.
  return allZero ? std::string() : out;
}

namespace {
// A function pointer carries no default arguments, so this wrapper supplies the default, unscoped
// ProcessScope.
std::unique_ptr<ProcessTable> MakeNativeTable() { return CreateNativeProcessTable(); }
detail::ServiceSlot<ProcessTable>& Slot() {
  static detail::ServiceSlot<ProcessTable> slot(&MakeNativeTable);
  return slot;
}
}  // namespace

ProcessTable& CurrentProcessTable() { return Slot().get(); }
std::shared_ptr<ProcessTable> SetCurrentProcessTable(std::shared_ptr<ProcessTable> table) {
  return Slot().set(std::move(table));
}

}  // namespace mirels::platform

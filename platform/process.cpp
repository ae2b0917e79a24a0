#include "platform/process.h"

#include "foundation/core/text.h"
#include "platform/detail.h"

namespace mirels::platform {

std::string ExecutableFileName(std::string_view path) {
  std::size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

bool ProcessMatches(const ProcessInfo& process, std::string_view name) {
  if (name.empty()) return false;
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
    if (p.exePath.empty()) p.exePath = p.exeName;
    if (ExecutableMatches(p, fileName)) out.push_back(std::move(p));
  }
  return out;
}

bool ProcessTable::terminate(ProcessId) { return false; }

int ProcessTable::terminateOthersByExecutable(std::string_view fileName) {
  const ProcessId self = CurrentProcessId();
  int ended = 0;
  for (const ProcessInfo& p : listByExecutable(fileName))
    if (p.ownedByUser && p.pid != self && terminate(p.pid)) ++ended;
  return ended;
}

int ProcessTable::count(std::string_view name) { return static_cast<int>(matching(name).size()); }

namespace {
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

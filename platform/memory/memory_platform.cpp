#include "platform/memory/memory_platform.h"

#include <stdexcept>

#include "core/utf8path.h"
#include "platform/detail.h"
#include "platform/registry_document.h"

namespace mirels::platform::memory {

// --- registry ---------------------------------------------------------------------

struct MemoryRegistry::State : DocumentStore {};

namespace {
// The memory registry is a DocumentRegistry over a store that never persists.
class Inner : public DocumentRegistry {
 public:
  using DocumentRegistry::DocumentRegistry;
};
}  // namespace

// The State is shared with the Inner objects made for single calls, so what one call changes in
// the document is there for the next.
MemoryRegistry::MemoryRegistry() : state_(std::make_shared<State>()) {}
MemoryRegistry::~MemoryRegistry() = default;

void MemoryRegistry::loadWineText(std::string_view text) {
  RegistryDocument doc = RegistryDocument::Parse(text, "(memory registry)");
  // Parsing is done before the lock is taken, so the mutex is held only for the swap, and a parse
  // that throws leaves the old document in place.
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->document = std::move(doc);
}

std::string MemoryRegistry::wineText() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->document.serialize();
}

std::unique_ptr<RegistryKeyBackend> MemoryRegistry::openKeyBackend(std::string_view path, RegistryAccess access,
                                                                   bool create) {
  // Inner is a temporary and holds no data of its own; the document lives in state_, which
  // outlasts this call.
  return Inner(state_).openKeyBackend(path, access, create);
}

bool MemoryRegistry::keyExists(std::string_view path) { return Inner(state_).keyExists(path); }
bool MemoryRegistry::deleteKey(std::string_view path) { return Inner(state_).deleteKey(path); }

// --- processes ----------------------------------------------------------------------

ProcessId MemoryProcessTable::add(std::string exeName, bool ownedByUser, std::string shortName) {
  std::lock_guard<std::mutex> lock(mutex_);
  ProcessInfo p;
  // Ids only count up. Neither remove nor clear sets the counter back, so an id kept by a test
  // cannot come to mean a later process.
  p.pid = nextPid_++;
  p.parentPid = 1;
  p.exeName = std::move(exeName);
  p.shortName = std::move(shortName);
  p.ownedByUser = ownedByUser;
  processes_.push_back(p);
  return p.pid;
}

bool MemoryProcessTable::remove(ProcessId pid) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = processes_.begin(); it != processes_.end(); ++it) {
    if (it->pid == pid) {
      // Unlike terminate, this leaves no trace in terminated_; it stands for a process that went
      // away by itself.
      processes_.erase(it);
      return true;
    }
  }
  return false;
}

void MemoryProcessTable::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  processes_.clear();
}

std::vector<ProcessInfo> MemoryProcessTable::list() {
  std::lock_guard<std::mutex> lock(mutex_);
  return processes_;
}

int MemoryProcessTable::terminateByName(std::string_view name) {
  std::lock_guard<std::mutex> lock(mutex_);
  int ended = 0;
  for (auto it = processes_.begin(); it != processes_.end();) {
    // Processes of other users are skipped even when the name matches, and do not count in the
    // result.
    if (it->ownedByUser && ProcessMatches(*it, name)) {
      terminated_.push_back(it->pid);
      // erase returns the next element, so the iterator moves on by itself here and is stepped
      // only in the other branch.
      it = processes_.erase(it);
      ++ended;
    } else {
      ++it;
    }
  }
  return ended;
}

bool MemoryProcessTable::terminate(ProcessId pid) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = processes_.begin(); it != processes_.end(); ++it) {
    if (it->pid != pid) continue;
    // Ownership is not looked at here, unlike in terminateByName.
    terminated_.push_back(pid);
    processes_.erase(it);
    return true;
  }
  return false;
}

ProcessId MemoryProcessTable::start(const StartRequest& request) {
  {
    // The inner block ends the lock before add takes the same mutex, which is not recursive and
    // would otherwise block for good.
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before the failure test, so started() also lists the requests that were made to
    // fail.
    started_.push_back(request);
    if (failStart_) throw EProcessStartError(*failStart_);
  }
  return add(request.program, true, ExecutableFileName(request.program));
}

std::vector<StartRequest> MemoryProcessTable::started() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return started_;
}

std::vector<ProcessId> MemoryProcessTable::terminated() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return terminated_;
}

void MemoryProcessTable::failStarts(std::optional<std::string> message) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The message applies to every later start until it is replaced; nullopt lets starts succeed
  // again.
  failStart_ = std::move(message);
}

// --- shell --------------------------------------------------------------------------

bool MemoryShell::openFolder(const std::filesystem::path& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::error_code ec;
  // This asks the real disk, not a MemoryFileSystem. With ec passed, a missing folder gives false
  // instead of an exception, and only folders that pass are recorded.
  if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return false;
  opened_.push_back(folder);
  return true;
}

std::vector<std::filesystem::path> MemoryShell::openedFolders() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return opened_;
}

// --- environment ----------------------------------------------------------------------

std::vector<std::string> MemoryEnvironment::block() {
  std::lock_guard<std::mutex> lock(mutex_);
  return block_;
}

std::optional<std::string> MemoryEnvironment::get(std::string_view name) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& entry : block_) {
    // An entry may itself begin with '=', so the search then starts at 1. "=C:=C:\work" has its
    // separator at 3, which gives the name "=C:" and the value "C:\work". Names are compared
    // exactly, with case, and the first match wins.
    std::size_t eq = entry.find('=', entry.empty() || entry[0] != '=' ? 0 : 1);
    if (eq != std::string::npos && std::string_view(entry).substr(0, eq) == name) return entry.substr(eq + 1);
  }
  return std::nullopt;
}

void MemoryEnvironment::setBlock(std::vector<std::string> block) {
  std::lock_guard<std::mutex> lock(mutex_);
  block_ = std::move(block);
}

void MemoryEnvironment::set(std::string_view name, std::string_view value) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string entry = std::string(name) + "=" + std::string(value);
  for (auto& e : block_) {
    // The size test comes first so that e[name.size()] exists. The '=' test keeps "PATH" from
    // matching "PATHEXT=x", whose character at 4 is 'E'. A match is replaced in place, which keeps
    // the order of the block.
    if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=') {
      e = entry;
      return;
    }
  }
  block_.push_back(entry);
}

void MemoryEnvironment::unset(std::string_view name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Removes every entry with this name, not just the first, so a later get cannot find a
  // duplicate.
  std::erase_if(block_, [&](const std::string& e) {
    return e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=';
  });
}

// --- paths ------------------------------------------------------------------------------

void MemoryPathMapper::mapDrive(char letter, std::filesystem::path folder) {
  // Setting bit 0x20 turns an upper-case ASCII letter into lower case, 'C' (0x43) into 'c' (0x63),
  // so both cases share one entry. toLocal does the same on lookup.
  drives_[static_cast<char>(letter | 0x20)] = std::move(folder);
}

std::filesystem::path MemoryPathMapper::toLocal(std::string_view path) {
  bool drive = path.size() >= 2 && path[1] == ':' &&
               ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  bool unc = path.size() >= 2 && path[0] == '\\' && path[1] == '\\';
  // Paths with neither a drive nor a leading double backslash pass through as they are. An empty
  // result means there is no local counterpart: a network share or a drive that was not mapped.
  if (!drive && !unc) return PathFromUtf8(path);
  if (unc) return {};
  auto it = drives_.find(static_cast<char>(path[0] | 0x20));
  if (it == drives_.end()) return {};
  std::filesystem::path out = it->second;
  std::string_view rest = path.substr(2);
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = rest.size();
    // Pieces are added one at a time without their slashes, because appending a piece that starts
    // with '/' would replace the mapped folder. With c mapped to /tmp/c, "C:\games/x" gives
    // /tmp/c/games/x, and "C:" alone gives /tmp/c.
    if (end > start) out /= std::string(rest.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// --- network ---------------------------------------------------------------------------

void MemoryNetwork::check() const {
  // A test sets failure to make network calls throw with that text.
  if (!failure.empty()) throw std::runtime_error(failure);
}

std::vector<std::string> MemoryNetwork::localAddresses() {
  check();
  std::vector<std::string> out = ipv4;
  // IPv4 addresses come first, then IPv6, each in the order the test gave.
  out.insert(out.end(), ipv6.begin(), ipv6.end());
  return out;
}

// --- all of them ------------------------------------------------------------------------

MemoryPlatform::MemoryPlatform()
    : registry(std::make_shared<MemoryRegistry>()),
      processes(std::make_shared<MemoryProcessTable>()),
      shell(std::make_shared<MemoryShell>()),
      environment(std::make_shared<MemoryEnvironment>()),
      folders(std::make_shared<MemorySpecialFolders>()),
      device(std::make_shared<MemoryDevice>()),
      paths(std::make_shared<MemoryPathMapper>()),
      network(std::make_shared<MemoryNetwork>()),
      machine(std::make_shared<MemoryMachineFacts>()) {
  // Each setter returns the object it replaces, which is kept for the destructor. Platforms that
  // are nested must therefore end in reverse order, or an inner one would put back an outer one
  // that is already finished.
  oldNetwork_ = SetCurrentNetwork(network);
  oldMachine_ = SetCurrentMachineFacts(machine);
  oldRegistry_ = SetCurrentUserRegistry(registry);
  oldProcesses_ = SetCurrentProcessTable(processes);
  oldShell_ = SetCurrentShell(shell);
  oldEnvironment_ = SetCurrentEnvironment(environment);
  oldFolders_ = SetCurrentSpecialFolders(folders);
  oldDevice_ = SetCurrentDevice(device);
  oldPaths_ = SetCurrentPathMapper(paths);
  SetCurrentSettings(Settings{});
}

MemoryPlatform::~MemoryPlatform() {
  SetCurrentUserRegistry(oldRegistry_);
  SetCurrentProcessTable(oldProcesses_);
  SetCurrentShell(oldShell_);
  SetCurrentEnvironment(oldEnvironment_);
  SetCurrentSpecialFolders(oldFolders_);
  SetCurrentDevice(oldDevice_);
  SetCurrentPathMapper(oldPaths_);
  SetCurrentNetwork(oldNetwork_);
  SetCurrentMachineFacts(oldMachine_);
  // Settings are reset, not restored: the constructor kept no copy of the earlier ones.
  ResetCurrentSettings();
}

}  // namespace mirels::platform::memory

// Helpers shared by the platform's own files; not for code above platform/.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process.h"

namespace mirels::platform::detail {

// Blanks (space, tab, CR, LF) dropped at both ends.
std::string_view Trim(std::string_view text);

// The processes of `all` that descend from `root` (children, their
// children, ...), each once, found through the parent ids.
std::vector<ProcessInfo> DescendantsOf(const std::vector<ProcessInfo>& all, ProcessId root);

// Ends every process of `table` matching `name` that runs as the current
// user, each through `end` (true when it was ended); `self`, the calling
// process, last, or the others would outlive it. Returns how many ended.
int EndMatching(ProcessTable& table, std::string_view name, ProcessId self, bool (*end)(ProcessId));

// Raises EProcessStartError for a request without a program or with a
// working folder that does not exist.
void CheckStartRequest(const StartRequest& request);

// Opens an existing local folder with the file manager `program`, started
// detached through CurrentProcessTable(); false for a missing folder or when
// it cannot be started.
bool OpenFolderWith(const char* program, const std::filesystem::path& folder);

// A hardware address as lower-case hex bytes joined by ':'; empty when
// every byte is zero.
std::string HardwareAddressText(const unsigned char* bytes, std::size_t size);

// A process-wide service: made by `factory` on first use, replaceable.
template <class T>
class ServiceSlot {
 public:
  using Factory = std::unique_ptr<T> (*)();
  explicit ServiceSlot(Factory factory) : factory_(factory) {}

  T& get() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!current_) current_ = std::shared_ptr<T>(factory_());
    return *current_;
  }
  std::shared_ptr<T> set(std::shared_ptr<T> next) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::swap(current_, next);
    return next;
  }

 private:
  std::mutex mutex_;
  Factory factory_;
  std::shared_ptr<T> current_;
};

}  // namespace mirels::platform::detail

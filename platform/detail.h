// Helpers shared by the platform's own files; not for code above platform/.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace mirels::platform::detail {

// Blanks (space, tab, CR, LF) dropped at both ends.
std::string_view Trim(std::string_view text);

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

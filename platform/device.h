// The device's identity: its name, the user, the host name, a summary line.
#pragma once

#include <memory>
#include <string>

namespace mirels::platform {

class Device {
 public:
  virtual ~Device() = default;
  virtual std::string deviceName() = 0;     // the computer's name, as the system writes it
  virtual std::string userName() = 0;       // the logged-on user
  virtual std::string hostName() = 0;       // the network host name
  virtual std::string deviceSummary() = 0;  // one line: system, version, machine
};

std::unique_ptr<Device> CreateNativeDevice();

// True when the process runs as the superuser (user id 0). Windows has no
// such user: there it is false.
#if defined(_WIN32)
inline bool RunningAsRootUser() { return false; }
#else
bool RunningAsRootUser();
#endif

Device& CurrentDevice();
std::shared_ptr<Device> SetCurrentDevice(std::shared_ptr<Device> device);

}  // namespace mirels::platform

// The process-wide slots of the host, network and machine facts.
#include "platform/network.h"

#include "platform/detail.h"

namespace mirels::platform {

namespace {
// The slot is a function-local static, so it is built thread-safely on the first call, and does
// not depend on the initialisation order of other source files.
detail::ServiceSlot<Network>& NetworkSlot() {
  static detail::ServiceSlot<Network> slot(&CreateNativeNetwork);
  return slot;
}
detail::ServiceSlot<MachineFacts>& MachineSlot() {
  static detail::ServiceSlot<MachineFacts> slot(&CreateNativeMachineFacts);
  return slot;
}
}  // namespace

// The reference carries no share of ownership, so keeping it does not keep the service alive.
Network& CurrentNetwork() { return NetworkSlot().get(); }
std::shared_ptr<Network> SetCurrentNetwork(std::shared_ptr<Network> network) {
  return NetworkSlot().set(std::move(network));
}

MachineFacts& CurrentMachineFacts() { return MachineSlot().get(); }
std::shared_ptr<MachineFacts> SetCurrentMachineFacts(std::shared_ptr<MachineFacts> facts) {
  return MachineSlot().set(std::move(facts));
}

}  // namespace mirels::platform

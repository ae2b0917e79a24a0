// Host and network facts: the host name, the local addresses the socket stack
// knows, one record per network adapter; and the machine's operating-system,
// hardware, display and program facts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mirels::platform {

// One network adapter as the system describes it. Address lists keep the
// system's order; numbers the system does not know stay 0 and flags false.
struct NetworkAdapter {
  std::string name;            // interface name
  std::string alias;           // friendly name (the interface name where there is none)
  std::string adapterName;     // the system's identifier of the adapter
  std::string address;         // hardware (MAC) address, empty when it has none
  std::uint32_t maxSpeed = 0;  // bits per second
  std::uint32_t mtu = 0;
  std::uint32_t adminStatus = 0;  // 1 up, 2 down
  std::uint32_t operStatus = 0;   // 0 not connected, 5 connected
  std::uint32_t intfIdx = 0;
  bool enableDHCP = false;
  bool haveWINS = false;
  bool dnsEnabled = false;
  bool netbiosEnabled = false;
  bool ipv4Enabled = false;
  bool ipv6Enabled = false;
  bool loopback = false;
  std::vector<std::string> ipAddress, ipAddressMask;
  std::vector<std::string> gatewayIPAddress, gatewayIPAddressMask;
  std::vector<std::string> dhcpIPAddress, dhcpIPAddressMask;
  std::vector<std::string> primaryWINSIPAddress, primaryWINSIPAddressMask;
  std::vector<std::string> secondaryWINSIPAddress, secondaryWINSIPAddressMask;
  std::vector<std::string> dnsServers;
  std::vector<std::string> ipv6Address, gatewayIPv6, dhcpIPv6, primaryWINSIPv6, dnsServersIPv6;
  std::string dnsSuffix;
};

class Network {
 public:
  virtual ~Network() = default;
  virtual std::string hostName() = 0;
  // The socket stack's local IPv4 addresses, in its order (loopback included).
  virtual std::vector<std::string> localIPv4() = 0;
  // Every local address, IPv4 and IPv6, in the stack's order.
  virtual std::vector<std::string> localAddresses() = 0;
  // The adapters, in the system's order.
  virtual std::vector<NetworkAdapter> adapters() = 0;
  // Index of the adapter that carries the default route; 0 when none.
  virtual std::uint32_t bestInterfaceIndex() = 0;
  // The machine's IPv4 addresses on its adapters (loopback left out), and the
  // hardware addresses of those adapters, each in adapter order.
  virtual std::vector<std::string> ipAddresses() = 0;
  virtual std::vector<std::string> macAddresses() = 0;
};

struct DisplayInfo {
  double left = 0, top = 0, width = 0, height = 0;
  double scale = 1;
  bool primary = false;
};

// Operating system, hardware (firmware tables), displays and program facts.
// Texts the system does not give are empty.
class MachineFacts {
 public:
  virtual ~MachineFacts() = default;
  virtual std::string osName() = 0;
  virtual std::string osEdition() = 0;
  virtual std::string osVersion() = 0;
  virtual std::string systemModel() = 0;
  virtual std::string boardModel() = 0;
  virtual std::string systemManufacturer() = 0;
  virtual std::vector<DisplayInfo> displays() = 0;  // empty without a display system
  virtual std::string commandName() = 0;            // first command-line item, as given
  virtual std::string packageVersion() = 0;
  virtual std::string packageBuild() = 0;
};

std::unique_ptr<Network> CreateNativeNetwork();
Network& CurrentNetwork();
std::shared_ptr<Network> SetCurrentNetwork(std::shared_ptr<Network> network);

std::unique_ptr<MachineFacts> CreateNativeMachineFacts();
MachineFacts& CurrentMachineFacts();
std::shared_ptr<MachineFacts> SetCurrentMachineFacts(std::shared_ptr<MachineFacts> facts);

}  // namespace mirels::platform

// Linux: host name and addresses from the socket layer (getifaddrs), adapter
// details from /sys/class/net and /proc/net/route, name servers from
// /etc/resolv.conf; operating system from /etc/os-release, hardware from the
// firmware tables the kernel exports under /sys/class/dmi/id.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "platform/detail.h"
#include "platform/network.h"

namespace mirels::platform {

namespace {

// Gathers network and machine facts from sockets, /proc, /sys and files in /etc. For adapters(),
// one getifaddrs list is walked together with the default routes and name servers read beforehand;
// Describe fills the fields tied to the name, and the walk then adds each address to the adapter
// of that name. ipAddresses() and macAddresses() filter that result, while localIPv4() and
// localAddresses() walk a list of their own. Nothing is cached, so each call reads the system
// again. Small text files go through FirstLineOf, which gives an empty string when the file cannot
// be read.
std::string FirstLineOf(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return std::string(detail::Trim(line));
}

// A null address or a family other than IPv4 and IPv6 gives an empty string, so callers may pass
// optional fields such as a netmask unchecked.
std::string AddressText(const sockaddr* sa) {
  // Sized for the longer IPv6 text, which also fits IPv4. Zero-filled, so it reads as an empty
  // string when neither branch writes to it.
  char buf[INET6_ADDRSTRLEN] = {};
  if (!sa) return {};
  if (sa->sa_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
  } else if (sa->sa_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, buf, sizeof buf);
  }
  return buf;
}

// Owns the list getifaddrs hands out.
struct IfAddrs {
  ifaddrs* head = nullptr;
  IfAddrs() {
    // A throw here leaves no object, so the destructor does not run; there is no list to free in
    // that case.
    if (::getifaddrs(&head) != 0) throw std::runtime_error("Cannot list the network interfaces");
  }
  ~IfAddrs() {
    if (head) ::freeifaddrs(head);
  }
  // A copy would free the same list twice.
  IfAddrs(const IfAddrs&) = delete;
  IfAddrs& operator=(const IfAddrs&) = delete;
};

// Default routes per interface name, with their metric, from the kernel's table.
std::map<std::string, std::pair<std::string, long>> DefaultGateways() {
  std::map<std::string, std::pair<std::string, long>> out;
  std::ifstream in("/proc/net/route");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::string iface, dest, gw, flags, refcnt, use;
    long metric = 0;
    // The metric is the seventh column; a row that does not read that far is skipped.
    if (!(row >> iface >> dest >> gw >> flags >> refcnt >> use >> metric)) continue;
    if (dest != "00000000") continue;
    unsigned long g = std::stoul(gw, nullptr, 16);
    in_addr a{};
    // The hex text is the address word as the machine holds it, so storing the number unchanged
    // restores the byte order. On a little-endian machine "0102A8C0" becomes the bytes C0 A8 02
    // 01, which is 192.168.2.1.
    a.s_addr = static_cast<in_addr_t>(g);  // the table holds it in network order
    char buf[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, buf, sizeof buf);
    auto it = out.find(iface);
    // Keeps the route with the lowest metric per interface; on a tie the row read first stays.
    if (it == out.end() || metric < it->second.second) out[iface] = {buf, metric};
  }
  return out;
}

// Returns the servers of one family, in file order. A missing file gives an empty list.
std::vector<std::string> NameServers(bool ipv6) {
  std::vector<std::string> out;
  std::ifstream in("/etc/resolv.conf");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::string key, value;
    if (!(row >> key >> value) || key != "nameserver") continue;
    if ((value.find(':') != std::string::npos) == ipv6) out.push_back(value);
  }
  return out;
}

class PosixNetwork : public Network {
 public:
  std::string hostName() override {
    // One byte more than the longest name, and gethostname is told one less than the buffer, so
    // the text stays terminated even if it is cut.
    char buf[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) throw std::runtime_error("Cannot read the host name");
    return buf;
  }

  // Unlike ipAddresses(), this and localAddresses() include loopback addresses.
  std::vector<std::string> localIPv4() override { return Addresses(false); }
  std::vector<std::string> localAddresses() override { return Addresses(true); }

  std::vector<NetworkAdapter> adapters() override {
    IfAddrs list;
    std::vector<NetworkAdapter> out;
    // Position in `out` by interface name. getifaddrs gives one entry per address, so the same
    // name turns up several times.
    std::map<std::string, std::size_t> index;
    auto gateways = DefaultGateways();
    auto dns4 = NameServers(false);
    auto dns6 = NameServers(true);
    for (ifaddrs* p = list.head; p; p = p->ifa_next) {
      if (!p->ifa_name) continue;
      std::string name = p->ifa_name;
      // out.size() is the position the new adapter takes if the name is new; the push_back must
      // follow at once to keep the two in step.
      auto [it, isNew] = index.try_emplace(name, out.size());
      if (isNew) out.push_back(Describe(name, p->ifa_flags, gateways, dns4, dns6));
      // Taken only after the push_back, which may move the elements. An entry without an address
      // still leaves its adapter in the list.
      NetworkAdapter& a = out[it->second];
      if (!p->ifa_addr) continue;
      switch (p->ifa_addr->sa_family) {
        case AF_INET:
          a.ipv4Enabled = true;
          a.ipAddress.push_back(AddressText(p->ifa_addr));
          // Pushed even when the netmask is null (as empty text), so ipAddress and ipAddressMask
          // keep the same length and order.
          a.ipAddressMask.push_back(AddressText(p->ifa_netmask));
          break;
        case AF_INET6:
          a.ipv6Enabled = true;
          a.ipv6Address.push_back(AddressText(p->ifa_addr));
          break;
        case AF_PACKET: {
          auto* ll = reinterpret_cast<const sockaddr_ll*>(p->ifa_addr);
          // The link-layer entry holds the hardware address; sll_halen says how many bytes of it
          // count.
          a.address = detail::HardwareAddressText(ll->sll_addr, ll->sll_halen);
          break;
        }
        default:
          break;
      }
    }
    return out;
  }

  std::uint32_t bestInterfaceIndex() override {
    auto gateways = DefaultGateways();
    // Points at a key inside `gateways`, which must outlive it.
    const std::string* best = nullptr;
    long metric = 0;
    for (const auto& [iface, gw] : gateways) {
      // The lowest metric wins: eth0 with 100 beats wlan0 with 600. Equal metrics go to the first
      // name in map order.
      if (!best || gw.second < metric) best = &iface, metric = gw.second;
    }
    // 0 is no valid interface index and means that there is no IPv4 default route.
    return best ? ::if_nametoindex(best->c_str()) : 0;
  }

  std::vector<std::string> ipAddresses() override {
    std::vector<std::string> out;
    for (const auto& a : adapters()) {
      if (a.loopback) continue;
      for (const auto& ip : a.ipAddress) out.push_back(ip);
    }
    return out;
  }

  // Only adapters that carry an IPv4 address count, as for ipAddresses():
  // a down or address-less adapter (ifb0, a bridge port) has a hardware
  // address but is not the machine's network address.
  std::vector<std::string> macAddresses() override {
    std::vector<std::string> out;
    for (const auto& a : adapters()) {
      if (!a.loopback && !a.ipAddress.empty() && !a.address.empty()) out.push_back(a.address);
    }
    return out;
  }

 private:
  static std::vector<std::string> Addresses(bool withIPv6) {
    IfAddrs list;
    std::vector<std::string> out;
    for (ifaddrs* p = list.head; p; p = p->ifa_next) {
      if (!p->ifa_addr) continue;
      int family = p->ifa_addr->sa_family;
      if (family == AF_INET || (withIPv6 && family == AF_INET6)) out.push_back(AddressText(p->ifa_addr));
    }
    return out;
  }

  // Fills what depends on the interface name and flags alone; adapters() adds the addresses. A
  // sysfs value that cannot be read leaves its field at the default.
  static NetworkAdapter Describe(const std::string& name, unsigned flags,
                                 const std::map<std::string, std::pair<std::string, long>>& gateways,
                                 const std::vector<std::string>& dns4, const std::vector<std::string>& dns6) {
    NetworkAdapter a;
    a.name = a.alias = a.adapterName = name;
    a.loopback = (flags & IFF_LOOPBACK) != 0;
    a.adminStatus = (flags & IFF_UP) ? 1 : 2;
    // Needs both flags: an interface that is up but not running gets 0.
    a.operStatus = ((flags & IFF_UP) && (flags & IFF_RUNNING)) ? 5 : 0;
    a.intfIdx = ::if_nametoindex(name.c_str());
    std::string dir = "/sys/class/net/" + name + "/";
    try {
      // An unreadable file gives empty text, on which stoul throws; the catch then leaves mtu as
      // it was.
      a.mtu = static_cast<std::uint32_t>(std::stoul(FirstLineOf(dir + "mtu")));
    } catch (const std::exception&) {
    }
    try {
      // Megabits per second; unknown speeds read as -1 or fail.
      long long mbit = std::stoll(FirstLineOf(dir + "speed"));
      // The field holds bits per second in 32 bits. 1000 becomes 1,000,000,000; 10000 would
      // overflow, so speeds from 4294 up are set to the largest value.
      if (mbit > 0) a.maxSpeed = mbit >= 4294 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(mbit * 1000000);
    } catch (const std::exception&) {
    }
    if (auto it = gateways.find(name); it != gateways.end()) {
      a.gatewayIPAddress.push_back(it->second.first);
      // The mask of a default route, kept parallel to gatewayIPAddress.
      a.gatewayIPAddressMask.push_back("0.0.0.0");
    }
    // resolv.conf is system-wide, so every adapter except loopback gets the same servers.
    if (!a.loopback) {
      a.dnsServers = dns4;
      a.dnsServersIPv6 = dns6;
      a.dnsEnabled = !dns4.empty() || !dns6.empty();
    }
    return a;
  }
};

std::map<std::string, std::string> OsRelease() {
  std::map<std::string, std::string> out;
  std::ifstream in("/etc/os-release");
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    // Blank lines, comments and lines without '=' are skipped.
    if (eq == std::string::npos || line.empty() || line[0] == '#') continue;
    std::string value = line.substr(eq + 1);
    // Strips one pair of matching quotes: NAME="Some Linux" gives Some Linux. The size test keeps
    // a lone quote from counting as both ends.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    out[line.substr(0, eq)] = value;
  }
  return out;
}

class PosixMachineFacts : public MachineFacts {
 public:
  std::string osName() override { return Release("NAME"); }
  std::string osEdition() override { return Release("VARIANT"); }
  // VERSION is optional in os-release, so VERSION_ID stands in when it is missing or empty.
  std::string osVersion() override {
    std::string v = Release("VERSION");
    if (v.empty()) v = Release("VERSION_ID");
    return v;
  }
  std::string systemModel() override { return FirstLineOf("/sys/class/dmi/id/product_name"); }
  std::string boardModel() override { return FirstLineOf("/sys/class/dmi/id/board_name"); }
  std::string systemManufacturer() override { return FirstLineOf("/sys/class/dmi/id/sys_vendor"); }
  // Below the desktop layer there is no display system to ask.
  std::vector<DisplayInfo> displays() override { return {}; }
  std::string commandName() override {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string first;
    // The arguments are separated by zero bytes, so this reads argv[0] as the program was started,
    // which need not be a full path.
    std::getline(in, first, '\0');
    return first;
  }
  // Linux executables carry no version resource.
  std::string packageVersion() override { return {}; }
  std::string packageBuild() override { return {}; }

 private:
  // Reads the whole file on each call; a missing key gives an empty string, the same as an empty
  // value.
  static std::string Release(const char* key) {
    auto facts = OsRelease();
    auto it = facts.find(key);
    return it == facts.end() ? std::string() : it->second;
  }
};

}  // namespace

std::unique_ptr<Network> CreateNativeNetwork() { return std::make_unique<PosixNetwork>(); }
std::unique_ptr<MachineFacts> CreateNativeMachineFacts() { return std::make_unique<PosixMachineFacts>(); }

}  // namespace mirels::platform

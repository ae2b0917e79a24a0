// Windows: host name and adapters from the IP helper (GetAdaptersAddresses);
// operating system from RtlGetVersion and the machine's CurrentVersion key;
// hardware from the firmware facts Windows records under HARDWARE\DESCRIPTION;
// displays from the monitor list (EnumDisplayMonitors, GetMonitorInfo).
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h:
#include <iphlpapi.h>
#include <netioapi.h>
#include <windows.h>

#include <shellapi.h>
#include <cstdio>
#include <stdexcept>

#include "platform/detail.h"
#include "platform/folders.h"
#include "platform/network.h"
#include "platform/win/win_text.h"

namespace mirels::platform {

namespace win {

// Reports on the network, the system, the hardware, the monitors and the program's own version.
// AdapterList fetches the system's adapter list into one buffer, and the address queries walk it
// while the object lives; Describe turns a node into a NetworkAdapter of copied text, from which
// ipAddresses and macAddresses pick. Facts about the machine come from the registry, the version
// resource and RtlGetVersion, which needs no entry in the program's manifest to tell the real
// version. They become empty or a default when missing, while a failed adapter or host name query
// throws.
std::string SystemVersion() {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  auto get = ntdll
                 ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")))
                 : nullptr;
  if (!get || get(&info) != 0) return {};
  return std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
         std::to_string(info.dwBuildNumber);
}

}  // namespace win

namespace {

// A null address or one of another family gives an empty string, as the buffer starts out zeroed.
// The scope of an IPv6 address is not shown: "fe80::1" comes without its "%12".
std::string AddressText(const SOCKADDR* sa) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (!sa) return {};
  if (sa->sa_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
  } else if (sa->sa_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, buf, sizeof buf);
  }
  return buf;
}

std::string MaskText(UINT8 prefixLength) {
  ULONG mask = 0;
  if (::ConvertLengthToIpv4Mask(prefixLength, &mask) != NO_ERROR) return {};
  in_addr a{};
  a.s_addr = mask;
  char buf[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

// The adapter list as GetAdaptersAddresses gives it.
class AdapterList {
 public:
  AdapterList() {
    const ULONG flags = GAA_FLAG_INCLUDE_PREFIX | GAA_FLAG_INCLUDE_GATEWAYS | GAA_FLAG_INCLUDE_ALL_INTERFACES;
    ULONG size = 16 * 1024;
    // When the buffer is too small, the call writes the needed size into size and the next round
    // uses it. Adapters can appear between two calls, so one retry may not be enough; after four
    // attempts the constructor throws.
    for (int attempt = 0; attempt < 4; ++attempt) {
      buffer_.resize(size);
      ULONG rc = ::GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, head(), &size);
      if (rc == NO_ERROR) return;
      if (rc == ERROR_NO_DATA) {
        // An emptied buffer makes head() return null, so a machine without adapters gives loops
        // that run zero times, not an error.
        buffer_.clear();
        return;
      }
      if (rc != ERROR_BUFFER_OVERFLOW)
        throw std::runtime_error("Cannot list the network adapters: " + win::ErrorText(rc));
    }
    throw std::runtime_error("Cannot list the network adapters: the list keeps growing");
  }
  // The nodes and what they point to lie in buffer_, so the pointer is good only as long as this
  // object.
  IP_ADAPTER_ADDRESSES* head() {
    return buffer_.empty() ? nullptr : reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer_.data());
  }

 private:
  std::vector<unsigned char> buffer_;
};

// A template because the system's server lists have different node types with the same Next and
// Address fields. A null v6 drops the IPv6 servers.
template <class List>
void AddServers(const List* p, std::vector<std::string>& v4, std::vector<std::string>* v6) {
  for (; p; p = p->Next) {
    const SOCKADDR* sa = p->Address.lpSockaddr;
    if (!sa) continue;
    if (sa->sa_family == AF_INET)
      v4.push_back(AddressText(sa));
    else if (v6 && sa->sa_family == AF_INET6)
      v6->push_back(AddressText(sa));
  }
}

NetworkAdapter Describe(const IP_ADAPTER_ADDRESSES& a) {
  NetworkAdapter out;
  out.name = out.adapterName = a.AdapterName ? a.AdapterName : "";
  out.alias = a.FriendlyName ? win::Narrow(a.FriendlyName) : out.name;
  if (out.alias.empty()) out.alias = out.name;
  out.address = detail::HardwareAddressText(a.PhysicalAddress, a.PhysicalAddressLength);
  // The field has 32 bits, so the speed stops at 4,294,967,295: 1 Gbit/s is kept as 1,000,000,000,
  // while 10 Gbit/s is cut to that limit.
  out.maxSpeed = a.TransmitLinkSpeed >= 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(a.TransmitLinkSpeed);
  // All bits set means that the adapter has no limit, as with the loopback; it is reported as 0.
  out.mtu = a.Mtu == 0xFFFFFFFFu ? 0 : a.Mtu;
  out.operStatus = a.OperStatus == IfOperStatusUp ? 5 : 0;
  out.intfIdx = a.IfIndex ? a.IfIndex : a.Ipv6IfIndex;
  // A first guess from the operating state, replaced below if GetIfEntry2 answers. The two differ
  // for an adapter that is switched on but has no cable: administratively up, yet not operating.
  out.adminStatus = a.OperStatus == IfOperStatusUp ? 1 : 2;
  MIB_IF_ROW2 row{};
  row.InterfaceLuid = a.Luid;
  if (::GetIfEntry2(&row) == NO_ERROR) out.adminStatus = row.AdminStatus == NET_IF_ADMIN_STATUS_UP ? 1 : 2;
  out.enableDHCP = (a.Flags & IP_ADAPTER_DHCP_ENABLED) != 0;
  out.netbiosEnabled = (a.Flags & IP_ADAPTER_NETBIOS_OVER_TCPIP_ENABLED) != 0;
  out.ipv4Enabled = (a.Flags & IP_ADAPTER_IPV4_ENABLED) != 0;
  out.ipv6Enabled = (a.Flags & IP_ADAPTER_IPV6_ENABLED) != 0;
  out.loopback = a.IfType == IF_TYPE_SOFTWARE_LOOPBACK;
  for (auto* u = a.FirstUnicastAddress; u; u = u->Next) {
    const SOCKADDR* sa = u->Address.lpSockaddr;
    if (!sa) continue;
    if (sa->sa_family == AF_INET) {
      // An address proves that the protocol is in use, even if the adapter's flags did not say so.
      out.ipv4Enabled = true;
      out.ipAddress.push_back(AddressText(sa));
      // Address and mask are added together, so the same index in both lists belongs to one
      // address. MaskText's empty string on failure keeps them in step.
      out.ipAddressMask.push_back(MaskText(u->OnLinkPrefixLength));
    } else if (sa->sa_family == AF_INET6) {
      out.ipv6Enabled = true;
      out.ipv6Address.push_back(AddressText(sa));
    }
  }
  for (auto* g = a.FirstGatewayAddress; g; g = g->Next) {
    const SOCKADDR* sa = g->Address.lpSockaddr;
    if (!sa) continue;
    if (sa->sa_family == AF_INET) {
      out.gatewayIPAddress.push_back(AddressText(sa));
      out.gatewayIPAddressMask.push_back("0.0.0.0");
    } else if (sa->sa_family == AF_INET6) {
      out.gatewayIPv6.push_back(AddressText(sa));
    }
  }
  // The server counts only while DHCP is switched on. The IPv6 server below depends on its address
  // alone.
  if (out.enableDHCP && a.Dhcpv4Server.lpSockaddr) {
    out.dhcpIPAddress.push_back(AddressText(a.Dhcpv4Server.lpSockaddr));
    out.dhcpIPAddressMask.push_back("255.255.255.255");
  }
  if (a.Dhcpv6Server.lpSockaddr) out.dhcpIPv6.push_back(AddressText(a.Dhcpv6Server.lpSockaddr));
  std::vector<std::string> wins4, wins6;
  AddServers(a.FirstWinsServerAddress, wins4, &wins6);
  out.haveWINS = !wins4.empty() || !wins6.empty();
  if (wins4.size() > 0) {
    out.primaryWINSIPAddress.push_back(wins4[0]);
    out.primaryWINSIPAddressMask.push_back("255.255.255.255");
  }
  if (wins4.size() > 1) {
    out.secondaryWINSIPAddress.push_back(wins4[1]);
    out.secondaryWINSIPAddressMask.push_back("255.255.255.255");
  }
  if (!wins6.empty()) out.primaryWINSIPv6.push_back(wins6[0]);
  AddServers(a.FirstDnsServerAddress, out.dnsServers, &out.dnsServersIPv6);
  // Not a setting of the adapter: true as soon as one server of either family is listed.
  out.dnsEnabled = !out.dnsServers.empty() || !out.dnsServersIPv6.empty();
  if (a.DnsSuffix) out.dnsSuffix = win::Narrow(a.DnsSuffix);
  return out;
}

class Win32Network : public Network {
 public:
  std::string hostName() override {
    DWORD size = 0;
    ::GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size);
    std::wstring name(size ? size : 1, L'\0');
    // The first call gives the size with the closing null, the second sets it to the length
    // without: for "PC1" 4, then 3. A size of 0 means that the first call found nothing, and the
    // second is skipped.
    if (size == 0 || !::GetComputerNameExW(ComputerNameDnsHostname, name.data(), &size))
      throw std::runtime_error("Cannot read the host name: " + win::ErrorText(::GetLastError()));
    return win::Narrow(std::wstring_view(name.data(), size));
  }

  std::vector<std::string> localIPv4() override { return Addresses(false); }
  std::vector<std::string> localAddresses() override { return Addresses(true); }

  std::vector<NetworkAdapter> adapters() override {
    AdapterList list;
    std::vector<NetworkAdapter> out;
    for (auto* a = list.head(); a; a = a->Next) out.push_back(Describe(*a));
    return out;
  }

  std::uint32_t bestInterfaceIndex() override {
    // A failure, for example without a route, gives 0, which is no valid interface index.
    DWORD index = 0;
    // The interface of the route to any address: the default route's.
    if (::GetBestInterface(INADDR_ANY, &index) != NO_ERROR) return 0;
    return index;
  }

  std::vector<std::string> ipAddresses() override {
    std::vector<std::string> out;
    for (const auto& a : adapters())
      if (!a.loopback)
        for (const auto& ip : a.ipAddress) out.push_back(ip);
    return out;
  }

  // An adapter needs an IPv4 address as well as a hardware address to be listed; one with IPv6
  // alone is left out.
  std::vector<std::string> macAddresses() override {
    std::vector<std::string> out;
    for (const auto& a : adapters())
      if (!a.loopback && !a.ipAddress.empty() && !a.address.empty()) out.push_back(a.address);
    return out;
  }

 private:
  static std::vector<std::string> Addresses(bool withIPv6) {
    AdapterList list;
    std::vector<std::string> out;
    for (auto* a = list.head(); a; a = a->Next)
      for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
        const SOCKADDR* sa = u->Address.lpSockaddr;
        if (sa && (sa->sa_family == AF_INET || (withIPv6 && sa->sa_family == AF_INET6))) out.push_back(AddressText(sa));
      }
    return out;
  }
};

// A text value of the machine's hive; empty when missing.
std::string MachineText(const wchar_t* key, const wchar_t* name) {
  // Sizes are in bytes and include the closing null: "Pro" takes 8 bytes, so 4 characters are read
  // and the null is then removed. A value of another type than text is refused by the flag and
  // reads as missing.
  DWORD size = 0;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS ||
      size < sizeof(wchar_t))
    return {};
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, text.data(), &size) != ERROR_SUCCESS)
    return {};
  text.resize(size / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return win::Narrow(text);
}

constexpr const wchar_t* kCurrentVersion = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr const wchar_t* kBios = L"HARDWARE\\DESCRIPTION\\System\\BIOS";

// The executable's version resource: "major.minor.release" and the build.
bool FileVersion(std::string& version, std::string& build) {
  std::wstring exe = ExecutablePath().wstring();
  DWORD ignored = 0;
  DWORD size = ::GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  if (size == 0) return false;
  std::vector<unsigned char> data(size);
  if (!::GetFileVersionInfoW(exe.c_str(), 0, size, data.data())) return false;
  // Will point into data, so the numbers must be read before that buffer goes.
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info) return false;
  version = std::to_string(HIWORD(info->dwFileVersionMS)) + "." + std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
            std::to_string(HIWORD(info->dwFileVersionLS));
  build = std::to_string(LOWORD(info->dwFileVersionLS));
  return true;
}

// The monitors in the system's order. Bounds are in the units the desktop
// layer lays windows out in: the monitor's pixels over its scale (its DPI
// over 96). The DPI is the one this process is given: 96 for a process that
// is not DPI-aware, whose bounds the system then gives in those units
// already.
double MonitorScale(HMONITOR monitor) {
  using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  // Looked up once and kept for later calls. The library is not released, so the pointer stays
  // good; where the function is missing it is null and the fallback below is used.
  static const auto getDpi = [] {
    HMODULE shcore = ::LoadLibraryW(L"shcore.dll");  // Windows 8.1 and later
    return shcore ? reinterpret_cast<GetDpiForMonitorFn>(
                        reinterpret_cast<void*>(::GetProcAddress(shcore, "GetDpiForMonitor")))
                  : nullptr;
  }();
  UINT dpiX = 0, dpiY = 0;
  constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI
  if (getDpi && getDpi(monitor, kEffectiveDpi, &dpiX, &dpiY) == S_OK && dpiX > 0) return dpiX / 96.0;
  // The fallback takes one DPI for the whole screen, so all monitors get the same scale: 144 DPI
  // give 1.5. Without a usable value the scale is 1.
  HDC screen = ::GetDC(nullptr);
  const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen) ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi / 96.0 : 1.0;
}

BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  // Returning TRUE goes on to the next monitor, so one that cannot be read is left out without
  // ending the list.
  if (!::GetMonitorInfoW(monitor, &info)) return TRUE;
  const double scale = MonitorScale(monitor);
  const RECT& r = info.rcMonitor;
  // A monitor of 3840 by 2160 pixels at 192 DPI has scale 2 and is listed as 1920 by 1080. Left
  // and top can be negative for a monitor placed left of or above the primary one.
  reinterpret_cast<std::vector<DisplayInfo>*>(list)->push_back({r.left / scale, r.top / scale,
                                                                (r.right - r.left) / scale, (r.bottom - r.top) / scale,
                                                                scale, (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
  return TRUE;
}

std::vector<DisplayInfo> Monitors() {
  std::vector<DisplayInfo> list;
  ::EnumDisplayMonitors(nullptr, nullptr, &AddMonitor, reinterpret_cast<LPARAM>(&list));
  return list;
}

class Win32MachineFacts : public MachineFacts {
 public:
  std::string osName() override {
    std::string name = MachineText(kCurrentVersion, L"ProductName");
    return name.empty() ? std::string("Windows") : name;
  }
  std::string osEdition() override { return MachineText(kCurrentVersion, L"EditionID"); }
  std::string osVersion() override { return win::SystemVersion(); }
  std::string systemModel() override { return MachineText(kBios, L"SystemProductName"); }
  std::string boardModel() override { return MachineText(kBios, L"BaseBoardProduct"); }
  std::string systemManufacturer() override { return MachineText(kBios, L"SystemManufacturer"); }
  std::vector<DisplayInfo> displays() override { return Monitors(); }
  std::string commandName() override {
    int count = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    // Copied before the block that holds all arguments is freed. This is the program name as the
    // command line gives it, which need not be a full path.
    std::string first = (argv && count > 0) ? win::Narrow(argv[0]) : std::string();
    if (argv) ::LocalFree(argv);
    return first;
  }
  std::string packageVersion() override {
    std::string version, build;
    return FileVersion(version, build) ? version : std::string();
  }
  std::string packageBuild() override {
    std::string version, build;
    return FileVersion(version, build) ? build : std::string();
  }
};

}  // namespace

std::unique_ptr<Network> CreateNativeNetwork() { return std::make_unique<Win32Network>(); }
std::unique_ptr<MachineFacts> CreateNativeMachineFacts() { return std::make_unique<Win32MachineFacts>(); }

}  // namespace mirels::platform

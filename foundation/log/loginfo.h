// Facts about the machine and the running program (device and host name,
// addresses, operating system, hardware, user, program, displays, one record
// per network adapter), and their name=value text form.
//
// Live mode (createAndGet): every property read asks the system, stores the
// answer in its field and returns it. Read mode (the plain constructor):
// every read returns the field, so an object filled from a JSON document
// shows what another machine reported.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/object.h"
#include "core/stringlist.h"
#include "foundation/persist/ao.h"
#include "platform/network.h"

namespace mirels {

class tLogNetCard : public TAO {
  MIRELS_CLASS(tLogNetCard)
 public:
  std::string fGateway_IPAddress, fMTU, fname, fDNSServers_IPv6;
  bool fEnableDHCP = false;
  std::string fPrimaryWINS_IPv6, fGateway_IPAddressMask, fIPv6Address;
  bool fDNSEnabled = false;
  std::string fPrimaryWINS_IPAddress;
  bool fHaveWINS = false;
  bool fIPv6Enabled = false;
  std::string fAlias, fDHCP_IPv6, fPrimaryWINS_IPAddressMask, fIPAddress, fOperStatus, fAdminStatus;
  bool fIPv4Enabled = false;
  bool fNETBIOSEnabled = false;
  std::string fSecondaryWINS_IPAddress, fDHCP_IPAddress, fAddress, fMaxSpeed, fIPAddressMask, FDNSServers, fAdapterName,
      fGateway_IPv6, fSecondaryWINS_IPAddressMask, fDHCP_IPAddressMask, fDNSSuffix, fIntfIdx;
  bool Fbest = false;
  std::string FStatus, FSpeed, FOSXDetail, FCardType, FLinkQuality, FLinkRate, FPowerMode, FLowPowerMode;
};

using tLogNetCards = taObjectList<tLogNetCard>;

class tLogInfo : public TObject {
  MIRELS_CLASS(tLogInfo)
 public:
  // Read mode: no system components, an empty card list.
  tLogInfo();
  // Live mode: the components made (not yet refreshed), an empty SL.
  static std::unique_ptr<tLogInfo> createAndGet();
  ~tLogInfo() override;
  tLogInfo(const tLogInfo&) = delete;
  tLogInfo& operator=(const tLogInfo&) = delete;

  // Property getters (live source or field, see above).
  std::string DeviceID();
  std::string DeviceName();
  std::string DeviceOS();
  std::string DeviceOSVersion();
  std::string DevPlatform();
  std::string DeviceIP();
  std::string DeviceIPs();
  std::string DeviceBattery();
  std::string DeviceModel();
  std::string DeviceVendor();
  std::string DeviceUser();
  std::string AppName();
  std::string AppEXE();
  std::string AppVer();
  std::int32_t DeviceScreenCount();
  std::string DeviceScreenSize();
  std::string DeviceScale();
  std::int32_t DeviceWidth();
  std::int32_t DeviceHeight();
  std::string DeviceMAC();
  std::string DeviceHostName();
  tLogNetCards* NetCards() { return GetNetCards(); }
  bool gotinfo() const { return Fgotinfo; }

  // Refreshes the system facts and rebuilds json and SL; a failure lands in
  // ParseError and leaves gotinfo as it was.
  void GetInfo();
  void GetInfoIf();
  tLogNetCards* GetNetCards();
  std::unique_ptr<TStringList> IPsAsList();
  platform::DisplayInfo GetPrimaryDisplay();
  // One card per interface block of ifconfig text (macOS form) that has an
  // IPv4 address.
  std::unique_ptr<tLogNetCards> ParseIFConfig(std::string_view s);

  // The size text of an adapter's speed ("953.67 MB").
  static std::string SpeedText(std::uint32_t v);
  static std::string StatusText(std::uint32_t operStatus);

  std::string FDeviceID, FDeviceName, FDeviceOS, FDeviceOSVersion, FDevPlatform, FDeviceIP, FDeviceIPs, FDeviceBattery,
      FDeviceModel, FDeviceVendor, FDeviceUser, FAppName, FAppEXE, FAppVer;
  std::int32_t FDeviceScreenCount = 0;
  std::string FDeviceScreenSize, FDeviceScale;
  bool Fgotinfo = false;
  std::int32_t FDeviceWidth = 0, FDeviceHeight = 0;
  std::string FDeviceMAC, FDeviceHostName;
  tLogNetCards* FNetCards = nullptr;
  std::string FCustom1, FCustom2;

  // What the system-information components held at their last refresh.
  struct NetworkFacts {
    TStringList IPAddresses;
    TStringList MACAddresses;
    std::string UserName;
    std::vector<platform::NetworkAdapter> Adapters;
    std::uint32_t BestInterfaceIdx = 0;
  };
  struct OSFacts {
    std::string Name, Edition, Version;
  };
  struct BiosFacts {
    std::string SystemModel, BoardModel, SystemManufacturer;
  };
  std::unique_ptr<NetworkFacts> MitecNetwork;
  std::unique_ptr<OSFacts> MitecOS;
  std::unique_ptr<BiosFacts> MitecBios;

  std::string json;
  std::unique_ptr<TStringList> SL;
  std::string ParseError;
  bool ReadMode = false;

 private:
  // Every card list this object has handed out; one replaced by a later live
  // read stays valid for whoever still holds it, until this object goes.
  std::vector<std::unique_ptr<tLogNetCards>> cardLists_;
};

// Where the live display facts come from. Below the desktop layer nothing
// knows the screens, so by default the platform's machine facts answer (none
// on Linux); a program with a windowing system installs a source that asks
// it. The source may be called from any thread. An empty source puts the
// platform's back.
using DisplaySource = std::function<std::vector<platform::DisplayInfo>()>;
void SetDisplaySource(DisplaySource source);
std::vector<platform::DisplayInfo> CurrentDisplays();

// The program's version: the platform's package facts where it has them
// (a Windows version resource), else the version this build was made with.
std::string ProgramVersion();
std::string ProgramBuild();

// The live instance of the logging module, made by its start.
extern tLogInfo* logInfo;
void CreateLogInfo();
// For the logger: refreshes logInfo when it has no facts yet and returns its
// name=value lines; its JSON text after a full refresh. Serialised, as the
// logger may ask from more than one thread.
std::vector<std::string> LogInfoLines();
std::string RefreshLogInfoJson();

}  // namespace mirels

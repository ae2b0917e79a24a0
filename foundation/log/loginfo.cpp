/*
 * Gathers facts about the machine, its displays, its network adapters and the running program, and
 * turns them into JSON text and "name=value" lines. A `tLogInfo` either hands back its stored
 * fields (`ReadMode`) or reads the platform in its getters and stores what they find. On a live
 * object `GetInfo` first fills the fact holders, then serializes the object through the member
 * table, whose getters draw on those holders, and last cuts that JSON into lines. The shared
 * `logInfo` must be made by `CreateLogInfo` before the other two functions that use it give facts;
 * all three take the same mutex. `ParseIFConfig` is a separate path that builds adapter cards from
 * interface text alone.
 */
#include "foundation/log/loginfo.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>

#include "core/formatsettings.h"
#include "core/utf8path.h"
#include "foundation/json/annotated.h"
#include "foundation/json/xjops.h"
#include "foundation/log/netutils.h"
#include "mirels_version.h"
#include "platform/device.h"
#include "platform/folders.h"

namespace mirels {

// The quoted name is the one the member table shows, while the second argument is the C++ field.
// The two differ in prefix and case, so renaming a field leaves the outside name as it is.
#define MIRELS_CARD_TEXT(Name, Field) c.fieldProperty(Name, &tLogNetCard::Field)

MIRELS_DEFINE_CLASS(tLogNetCard, "libloginfo.types", TAO) {
  AOClass(c);
  MIRELS_CARD_TEXT("Name", fname);
  MIRELS_CARD_TEXT("Alias", fAlias);
  MIRELS_CARD_TEXT("AdapterName", fAdapterName);
  MIRELS_CARD_TEXT("Address", fAddress);
  MIRELS_CARD_TEXT("MaxSpeed", fMaxSpeed);
  MIRELS_CARD_TEXT("MTU", fMTU);
  MIRELS_CARD_TEXT("AdminStatus", fAdminStatus);
  MIRELS_CARD_TEXT("OperStatus", fOperStatus);
  MIRELS_CARD_TEXT("EnableDHCP", fEnableDHCP);
  MIRELS_CARD_TEXT("HaveWINS", fHaveWINS);
  MIRELS_CARD_TEXT("DNSEnabled", fDNSEnabled);
  MIRELS_CARD_TEXT("NETBIOSEnabled", fNETBIOSEnabled);
  MIRELS_CARD_TEXT("IPv4Enabled", fIPv4Enabled);
  MIRELS_CARD_TEXT("IPv6Enabled", fIPv6Enabled);
  MIRELS_CARD_TEXT("IPAddress", fIPAddress);
  MIRELS_CARD_TEXT("IPAddressMask", fIPAddressMask);
  MIRELS_CARD_TEXT("Gateway_IPAddress", fGateway_IPAddress);
  MIRELS_CARD_TEXT("Gateway_IPAddressMask", fGateway_IPAddressMask);
  MIRELS_CARD_TEXT("DHCP_IPAddress", fDHCP_IPAddress);
  MIRELS_CARD_TEXT("DHCP_IPAddressMask", fDHCP_IPAddressMask);
  MIRELS_CARD_TEXT("PrimaryWINS_IPAddress", fPrimaryWINS_IPAddress);
  MIRELS_CARD_TEXT("PrimaryWINS_IPAddressMask", fPrimaryWINS_IPAddressMask);
  MIRELS_CARD_TEXT("SecondaryWINS_IPAddress", fSecondaryWINS_IPAddress);
  MIRELS_CARD_TEXT("SecondaryWINS_IPAddressMask", fSecondaryWINS_IPAddressMask);
  MIRELS_CARD_TEXT("DNSServers", FDNSServers);
  MIRELS_CARD_TEXT("IPv6Address", fIPv6Address);
  MIRELS_CARD_TEXT("Gateway_IPv6", fGateway_IPv6);
  MIRELS_CARD_TEXT("DHCP_IPv6", fDHCP_IPv6);
  MIRELS_CARD_TEXT("PrimaryWINS_IPv6", fPrimaryWINS_IPv6);
  MIRELS_CARD_TEXT("DNSServers_IPv6", fDNSServers_IPv6);
  MIRELS_CARD_TEXT("DNSSuffix", fDNSSuffix);
  MIRELS_CARD_TEXT("IntfIdx", fIntfIdx);
  MIRELS_CARD_TEXT("best", Fbest);
  MIRELS_CARD_TEXT("Status", FStatus);
  MIRELS_CARD_TEXT("Speed", FSpeed);
  MIRELS_CARD_TEXT("OSXDetail", FOSXDetail);
  MIRELS_CARD_TEXT("CardType", FCardType);
  MIRELS_CARD_TEXT("LinkQuality", FLinkQuality);
  MIRELS_CARD_TEXT("LinkRate", FLinkRate);
  MIRELS_CARD_TEXT("LowPowerMode", FLowPowerMode);
}
#undef MIRELS_CARD_TEXT

// Getters run on a const object in the member table; a live read stores what
// it found, as the property's own getter does.
#define MIRELS_INFO_PROP(Name, Type)                                                    \
  c.property(                                                                           \
      #Name, [](const tLogInfo& o) -> Type { return const_cast<tLogInfo&>(o).Name(); }, \
      [](tLogInfo& o, Type v) { o.F##Name = v; })

// A setter writes straight into the F field. On a live object such a value lasts only until the
// getter runs again and overwrites it; in `ReadMode` it stays.
MIRELS_DEFINE_CLASS(tLogInfo, "libloginfo", TObject) {
  MIRELS_INFO_PROP(DeviceID, std::string);
  MIRELS_INFO_PROP(DeviceHostName, std::string);
  MIRELS_INFO_PROP(DeviceMAC, std::string);
  MIRELS_INFO_PROP(DeviceName, std::string);
  MIRELS_INFO_PROP(DeviceOS, std::string);
  MIRELS_INFO_PROP(DeviceOSVersion, std::string);
  MIRELS_INFO_PROP(DevPlatform, std::string);
  MIRELS_INFO_PROP(DeviceIP, std::string);
  MIRELS_INFO_PROP(DeviceIPs, std::string);
  MIRELS_INFO_PROP(DeviceBattery, std::string);
  MIRELS_INFO_PROP(DeviceModel, std::string);
  MIRELS_INFO_PROP(DeviceVendor, std::string);
  MIRELS_INFO_PROP(DeviceUser, std::string);
  MIRELS_INFO_PROP(AppName, std::string);
  MIRELS_INFO_PROP(AppEXE, std::string);
  MIRELS_INFO_PROP(AppVer, std::string);
  MIRELS_INFO_PROP(DeviceScreenCount, std::int32_t);
  MIRELS_INFO_PROP(DeviceScreenSize, std::string);
  MIRELS_INFO_PROP(DeviceScale, std::string);
  MIRELS_INFO_PROP(DeviceWidth, std::int32_t);
  MIRELS_INFO_PROP(DeviceHeight, std::int32_t);
  // There is no setter here, so the list cannot be replaced through the member table, only its
  // contents changed. The constructor therefore provides an empty list for an object in
  // `ReadMode`.
  c.property("NetCards", [](const tLogInfo& o) { return const_cast<tLogInfo&>(o).GetNetCards(); });
  c.fieldProperty("Custom1", &tLogInfo::FCustom1);
  c.fieldProperty("Custom2", &tLogInfo::FCustom2);
  c.property("gotinfo", &tLogInfo::gotinfo, nullptr, Visibility::Public);
  c.field("json", &tLogInfo::json, Visibility::Public);
  c.field("ParseError", &tLogInfo::ParseError, Visibility::Public);
  c.field("ReadMode", &tLogInfo::ReadMode, Visibility::Public);
}
#undef MIRELS_INFO_PROP

namespace {

std::string FloatText(double v) { return FloatToStr(v); }

// Runs a live source; a failure's message becomes the value.
template <class F>
std::string Guarded(F&& source) {
  // Only exceptions derived from `std::exception` are turned into text. The caller cannot tell
  // such a message from a real value, since both come back as a plain string.
  try {
    return source();
  } catch (const std::exception& e) {
    return e.what();
  }
}

std::string CommaTextOf(const std::vector<std::string>& items) {
  TStringList sl;
  sl.AddStrings(items);
  return sl.CommaText();
}

std::string Decimal(std::uint32_t v) { return std::to_string(v); }

// Leading and trailing blanks and control characters dropped.
std::string TrimText(std::string_view s) {
  // The casts matter for UTF-8: where char is signed, bytes from 0x80 up are negative, and without
  // the cast they would count as blanks and be cut off.
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

// The value runs from behind the key to the next blank or line break, whichever comes first: "mtu
// 1500\r\n" with the key "mtu " gives "1500". A missing key gives an empty text. `npos` is the
// largest value, so `std::min` picks the end mark that was found, and the rest of the block is
// taken when there is neither.
std::string GetItem(const std::string& block, std::string_view key) {
  auto at = block.find(key);
  if (at == std::string::npos) return {};
  at += key.size();
  auto end = std::min(block.find(' ', at), block.find("\r\n", at));
  return block.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Unlike `GetItem` this stops only at the line break, so values with blanks stay whole: "media:
// autoselect (none)\r\n" gives "autoselect (none)".
std::string GetLineItem(const std::string& block, std::string_view key) {
  auto at = block.find(key);
  if (at == std::string::npos) return {};
  at += key.size();
  auto end = block.find("\r\n", at);
  return block.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace

// A plainly constructed object only returns stored values and has no network, OS or BIOS holders.
// `FNetCards` is a bare pointer into `cardLists_`, which owns the list.
tLogInfo::tLogInfo() : ReadMode(true) {
  cardLists_.push_back(std::make_unique<tLogNetCards>());
  FNetCards = cardLists_.back().get();
}

// Makes the live kind of object but reads no facts yet; that is left to `GetInfo`. The live
// getters use the three fact holders without a null check, so `ReadMode` may be false only on an
// object that has them.
std::unique_ptr<tLogInfo> tLogInfo::createAndGet() {
  auto info = std::make_unique<tLogInfo>();
  info->ReadMode = false;
  // The constructor's list is destroyed here, so `FNetCards` has to be reset with it or it would
  // dangle until `GetNetCards` runs.
  info->cardLists_.clear();
  info->FNetCards = nullptr;
  info->MitecNetwork = std::make_unique<NetworkFacts>();
  info->MitecOS = std::make_unique<OSFacts>();
  info->MitecBios = std::make_unique<BiosFacts>();
  info->SL = std::make_unique<TStringList>();
  return info;
}

// The destructor body runs before the members are destroyed, so the call still gets a whole
// object.
tLogInfo::~tLogInfo() { xjForget(this); }

// Forms the whole body of a getter. `Source` is not evaluated in `ReadMode`. It expands to several
// statements and leaves the last semicolon to the caller, so it cannot stand under an `if` without
// braces.
#define MIRELS_LIVE(Field, Source) \
  if (ReadMode) return Field;      \
  Field = Source;                  \
  return Field

std::string tLogInfo::DeviceID() {
  MIRELS_LIVE(FDeviceID, Guarded([] { return std::string(); }));
}
std::string tLogInfo::DeviceName() { MIRELS_LIVE(FDeviceName, platform::CurrentDevice().deviceName()); }

std::string tLogInfo::DeviceOS() {
#if defined(_WIN32)
  MIRELS_LIVE(FDeviceOS, "Windows");
#elif defined(__APPLE__)
  MIRELS_LIVE(FDeviceOS, "MacOS");
#elif defined(__ANDROID__)
  MIRELS_LIVE(FDeviceOS, "Android");
#else
  MIRELS_LIVE(FDeviceOS, "Linux");
#endif
}

std::string tLogInfo::DeviceOSVersion() {
  MIRELS_LIVE(FDeviceOSVersion, MitecOS->Name + " - " + MitecOS->Edition + " - " + MitecOS->Version);
}
std::string tLogInfo::DevPlatform() { MIRELS_LIVE(FDevPlatform, "VCL"); }
std::string tLogInfo::DeviceIP() {
  // The first address of the list counts as the device's address, and `DeviceMAC` relies on the
  // same choice. An exception from the lookup ends up as text in the value.
  MIRELS_LIVE(FDeviceIP, Guarded([this] { return MitecNetwork->IPAddresses.Strings(0); }));
}
std::string tLogInfo::DeviceIPs() {
  MIRELS_LIVE(FDeviceIPs, Guarded([this] { return MitecNetwork->IPAddresses.CommaText(); }));
}
std::string tLogInfo::DeviceBattery() { MIRELS_LIVE(FDeviceBattery, ""); }
std::string tLogInfo::DeviceModel() {
  MIRELS_LIVE(FDeviceModel, MitecBios->SystemModel + " - " + MitecBios->BoardModel);
}
std::string tLogInfo::DeviceVendor() { MIRELS_LIVE(FDeviceVendor, MitecBios->SystemManufacturer); }
std::string tLogInfo::DeviceUser() { MIRELS_LIVE(FDeviceUser, MitecNetwork->UserName); }
std::string tLogInfo::AppName() { MIRELS_LIVE(FAppName, Utf8FromPath(platform::ExecutablePath().stem())); }
std::string tLogInfo::AppEXE() {
  // The name is fetched and searched before the macro tests the mode, so this part runs in
  // `ReadMode` too. Both kinds of slash end the folder part: "/opt/demo/app" gives "app", and a
  // name without a slash is kept whole.
  std::string cmd = platform::CurrentMachineFacts().commandName();
  auto slash = cmd.find_last_of("/\\");
  MIRELS_LIVE(FAppEXE, slash == std::string::npos ? cmd : cmd.substr(slash + 1));
}
std::string tLogInfo::AppVer() { MIRELS_LIVE(FAppVer, ProgramBuild() + " - " + ProgramVersion()); }
std::int32_t tLogInfo::DeviceScreenCount() {
  MIRELS_LIVE(FDeviceScreenCount, static_cast<std::int32_t>(CurrentDisplays().size()));
}
std::string tLogInfo::DeviceScreenSize() {
  // Written out without the macro so that the display is read once and width and height come from
  // the same reading.
  if (ReadMode) return FDeviceScreenSize;
  auto d = GetPrimaryDisplay();
  FDeviceScreenSize = FloatText(d.width) + "x" + FloatText(d.height);
  return FDeviceScreenSize;
}
std::string tLogInfo::DeviceScale() { MIRELS_LIVE(FDeviceScale, FloatText(GetPrimaryDisplay().scale)); }
std::int32_t tLogInfo::DeviceWidth() {
  // The fraction is dropped, not rounded: a width of 1536.8 gives 1536. `DeviceScreenSize` formats
  // the untruncated number, so the two can differ.
  MIRELS_LIVE(FDeviceWidth, static_cast<std::int32_t>(std::trunc(GetPrimaryDisplay().width)));
}
std::int32_t tLogInfo::DeviceHeight() {
  MIRELS_LIVE(FDeviceHeight, static_cast<std::int32_t>(std::trunc(GetPrimaryDisplay().height)));
}
std::string tLogInfo::DeviceMAC() {
  MIRELS_LIVE(FDeviceMAC, Guarded([this] {
                // The hardware address of the adapter that carries DeviceIP; the first
                // of the list only when no adapter is known to carry it.
                if (MitecNetwork->IPAddresses.Count() > 0) {
                  const std::string ip = MitecNetwork->IPAddresses.Strings(0);
                  for (const auto& a : MitecNetwork->Adapters)
                    if (std::find(a.ipAddress.begin(), a.ipAddress.end(), ip) != a.ipAddress.end()) return a.address;
                }
                // Reached when there is no IP address at all or when no adapter lists the first
                // one as exactly the same text.
                return MitecNetwork->MACAddresses.Strings(0);
              }));
}
std::string tLogInfo::DeviceHostName() { MIRELS_LIVE(FDeviceHostName, tnw::GetHostName()); }
#undef MIRELS_LIVE

platform::DisplayInfo tLogInfo::GetPrimaryDisplay() {
  auto displays = CurrentDisplays();
  const platform::DisplayInfo* found = nullptr;
  // The loop does not stop at a hit, so with several displays flagged as primary the last one
  // wins. `found` points into the local vector, which is why the result is returned as a copy.
  for (const auto& d : displays) {
    if (d.primary) found = &d;
  }
  // None flagged: the first display; no display at all: an empty one.
  if (!found && !displays.empty()) found = &displays.front();
  // With these zeros the width and height getters give 0 and callers need no check for a missing
  // display.
  if (!found) return platform::DisplayInfo{0, 0, 0, 0, 0, false};
  return *found;
}

// Only 0 and 5 have a text of their own; 1, for example, gives "Unknown". `ParseIFConfig` writes
// "1" and "0" into `fOperStatus` by its own rule, so those codes must not be read with this table.
std::string tLogInfo::StatusText(std::uint32_t operStatus) {
  switch (operStatus) {
    case 0:
      return "Not connected";
    case 5:
      return "Connected";
    default:
      return "Unknown";
  }
}

// The comparisons are strict, so an exact limit stays in the smaller unit: 1024 gives "1024
// bytes", while 2048 gives "2 KB". The divisors are doubles to keep the fraction, of which at most
// two digits are shown.
std::string tLogInfo::SpeedText(std::uint32_t v) {
  double x = v;
  const char* unit = " bytes";
  if (v > 1073741824u) {
    x = v / 1073741824.0, unit = " GB";
  } else if (v > 1048576u) {
    x = v / 1048576.0, unit = " MB";
  } else if (v > 1024u) {
    x = v / 1024.0, unit = " KB";
  }
  return FormatFloat("#.##", x) + unit;
}

// Every call on a live object builds a new list from the adapters that `GetInfo` stored. Older
// lists stay in `cardLists_`, so pointers handed out earlier remain valid until the object is
// destroyed, at the price of memory growing with each call.
tLogNetCards* tLogInfo::GetNetCards() {
  if (ReadMode) return FNetCards;
  auto list = std::make_unique<tLogNetCards>();
  for (const auto& a : MitecNetwork->Adapters) {
    auto card = TAO::New<tLogNetCard>();
    card->fGateway_IPAddress = CommaTextOf(a.gatewayIPAddress);
    card->fMTU = Decimal(a.mtu);
    card->fname = a.name;
    card->fDNSServers_IPv6 = CommaTextOf(a.dnsServersIPv6);
    card->fEnableDHCP = a.enableDHCP;
    card->fPrimaryWINS_IPv6 = CommaTextOf(a.primaryWINSIPv6);
    card->fGateway_IPAddressMask = CommaTextOf(a.gatewayIPAddressMask);
    card->fIPv6Address = CommaTextOf(a.ipv6Address);
    card->fDNSEnabled = a.dnsEnabled;
    card->fPrimaryWINS_IPAddress = CommaTextOf(a.primaryWINSIPAddress);
    card->fHaveWINS = a.haveWINS;
    card->fIPv6Enabled = a.ipv6Enabled;
    card->fAlias = a.alias;
    card->fDHCP_IPv6 = CommaTextOf(a.dhcpIPv6);
    card->fPrimaryWINS_IPAddressMask = CommaTextOf(a.primaryWINSIPAddressMask);
    card->fIPAddress = CommaTextOf(a.ipAddress);
    card->fOperStatus = Decimal(a.operStatus);
    card->fAdminStatus = Decimal(a.adminStatus);
    card->fIPv4Enabled = a.ipv4Enabled;
    card->fNETBIOSEnabled = a.netbiosEnabled;
    card->fSecondaryWINS_IPAddress = CommaTextOf(a.secondaryWINSIPAddress);
    card->fDHCP_IPAddress = CommaTextOf(a.dhcpIPAddress);
    card->fAddress = a.address;
    card->fMaxSpeed = Decimal(a.maxSpeed);
    card->fIPAddressMask = CommaTextOf(a.ipAddressMask);
    card->FDNSServers = CommaTextOf(a.dnsServers);
    card->fAdapterName = a.adapterName;
    card->fGateway_IPv6 = CommaTextOf(a.gatewayIPv6);
    card->fSecondaryWINS_IPAddressMask = CommaTextOf(a.secondaryWINSIPAddressMask);
    card->fDHCP_IPAddressMask = CommaTextOf(a.dhcpIPAddressMask);
    card->fDNSSuffix = a.dnsSuffix;
    card->fIntfIdx = Decimal(a.intfIdx);
    // Marks the adapter whose interface index equals the best one that `GetInfo` read along with
    // the adapter list.
    card->Fbest = a.intfIdx == MitecNetwork->BestInterfaceIdx;
    card->FStatus = StatusText(a.operStatus);
    card->FSpeed = SpeedText(a.maxSpeed);
    list->Add(card.release());
  }
  // The bare pointer is taken before the move, because `list` is null afterwards.
  FNetCards = list.get();
  cardLists_.push_back(std::move(list));
  return FNetCards;
}

// Gives the caller a list of its own. An object without network facts takes the throw below, which
// the function's own catch swallows, so the result is then an empty list and not null. If copying
// fails midway, the addresses added so far are returned.
std::unique_ptr<TStringList> tLogInfo::IPsAsList() {
  auto out = std::make_unique<TStringList>();
  try {
    if (!MitecNetwork) throw std::runtime_error("No network facts");
    for (int i = 0; i < MitecNetwork->IPAddresses.Count(); ++i) out->Add(MitecNetwork->IPAddresses[i]);
  } catch (const std::exception&) {
  }
  return out;
}

// Each group of facts has its own `try`, so a failing source does not keep the others from being
// read. Such failures are not reported: `ParseError` tells only of the JSON part. Within a group,
// fields assigned before the failure are new and later ones keep their former values.
void tLogInfo::GetInfo() {
  ParseError.clear();
  // An object in `ReadMode` skips the sources, as its fact holders may be null, and only turns its
  // stored values into JSON and lines.
  if (!ReadMode) {
    try {
      auto& m = platform::CurrentMachineFacts();
      MitecBios->SystemModel = m.systemModel();
      MitecBios->BoardModel = m.boardModel();
      MitecBios->SystemManufacturer = m.systemManufacturer();
    } catch (const std::exception&) {
    }
    try {
      auto& n = platform::CurrentNetwork();
      MitecNetwork->Adapters = n.adapters();
      MitecNetwork->BestInterfaceIdx = n.bestInterfaceIndex();
      // The lists are cleared because `AddStrings` appends; without it each refresh would repeat
      // the addresses.
      MitecNetwork->IPAddresses.Clear();
      MitecNetwork->IPAddresses.AddStrings(n.ipAddresses());
      MitecNetwork->MACAddresses.Clear();
      MitecNetwork->MACAddresses.AddStrings(n.macAddresses());
      MitecNetwork->UserName = platform::CurrentDevice().userName();
    } catch (const std::exception&) {
    }
    try {
      auto& m = platform::CurrentMachineFacts();
      MitecOS->Name = m.osName();
      MitecOS->Edition = m.osEdition();
      MitecOS->Version = m.osVersion();
    } catch (const std::exception&) {
    }
  }
  try {
    // Has to follow the blocks above, since the getters that run here take their values from the
    // holders just filled. If this call throws, `json` and the lines keep their earlier contents.
    json = xj(this, true);
    if (!SL) SL = std::make_unique<TStringList>();
    // Cleared before parsing, so text that cannot be parsed leaves no lines, not those of the
    // previous run.
    SL->Clear();
    JsonValue doc = JsonParse(json);
    if (!doc.is_object()) throw std::runtime_error("Invalid JSON text of the device facts");
    for (const auto& [name, value] : doc.items()) {
      // Arrays and objects have no text form and give no line.
      if (value.is_object() || value.is_array()) continue;
      std::string line = name + "=" + JsonScalarText(value);
      // Removes every double quote in the line, those inside a value included. A width of 1920
      // gives "DeviceWidth=1920".
      std::erase(line, '"');
      SL->Add(line);
    }
    // Set only after all lines are built. A failed first run leaves it false; a failed later
    // refresh does not take it back.
    Fgotinfo = true;
  } catch (const std::exception& e) {
    ParseError = e.what();
  }
}

// Reads the facts once and then keeps them; after a failed first run the next call tries again.
void tLogInfo::GetInfoIf() {
  if (!Fgotinfo) GetInfo();
}

// Splits the text into one block per interface: a line starting with a tab continues the block,
// any other non-empty line starts a new one, even if it is indented with blanks. Lines are trimmed
// and joined again with "\r\n", the break that `GetItem` and `GetLineItem` look for. So "en0: mtu
// 1500", followed by tabbed "inet" and "status: active" lines, gives one card named "en0" with MTU
// "1500" and `fOperStatus` "1".
std::unique_ptr<tLogNetCards> tLogInfo::ParseIFConfig(std::string_view s) {
  auto result = std::make_unique<tLogNetCards>();
  auto toRecord = [&](const std::string& block) {
    // A block without an IPv4 address gives no card. The blank in the key keeps "inet6 " lines
    // from matching.
    std::string ip = GetItem(block, "inet ");
    if (ip.empty()) return;
    auto card = TAO::New<tLogNetCard>();
    card->fAdapterName = card->fname = block.substr(0, block.find(':'));
    card->FStatus = GetLineItem(block, "status: ");
    card->fIPAddress = ip;
    card->FSpeed = GetLineItem(block, "media: ");
    card->fMTU = GetItem(block, "mtu ");
    card->FCardType = GetLineItem(block, "type: ");
    card->FLinkQuality = GetLineItem(block, "link quality: ");
    card->FLinkRate = GetLineItem(block, "link rate: ");
    card->FLowPowerMode = GetLineItem(block, "low power mode: ");
    card->FOSXDetail = block;
    // Anything but exactly "active", a missing status line included, counts as "0".
    card->fOperStatus = card->FStatus == "active" ? "1" : "0";
    // The card is still needed for the log call after the list has taken it, hence the bare
    // pointer. Parsing thus has a side effect: each active card is also sent to the main logger.
    tLogNetCard* raw = card.release();
    result->Add(raw);
    if (raw->fOperStatus == "1") quern().Send(Variant("   CARD " + raw->fIPAddress), raw, xNormal);
  };
  std::string block;
  std::size_t pos = 0;
  // The bound includes `s.size()`, where `substr` still gives an empty view. After the last line
  // `pos` is set one past that, which ends the loop.
  while (pos <= s.size()) {
    std::size_t end = s.find_first_of("\r\n", pos);
    std::string_view line = s.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (end == std::string_view::npos) {
      pos = s.size() + 1;
    } else {
      // Accepts "\n", "\r" and "\r\n"; the pair is skipped as one break.
      pos = end + ((s[end] == '\r' && end + 1 < s.size() && s[end + 1] == '\n') ? 2 : 1);
    }
    if (end == std::string_view::npos && line.empty()) break;  // no line after a final break
    if (line.empty()) continue;                                // an empty line neither starts nor extends a block
    if (line[0] == '\t') {
      block += TrimText(line) + "\r\n";
    } else {
      // A block is complete only when the next one begins, so it is turned into a card here, and
      // the last one after the loop.
      if (!block.empty()) toRecord(block);
      block = TrimText(line) + "\r\n";
    }
  }
  if (!block.empty()) toRecord(block);
  return result;
}

// ---------------------------------------------------------------------------

tLogInfo* logInfo = nullptr;

namespace {
// A static inside a function is created on first use, so a display source can be installed during
// static initialization of another source file.
std::mutex& DisplaySourceMutex() {
  static std::mutex m;
  return m;
}
DisplaySource& InstalledDisplaySource() {
  static DisplaySource source;
  return source;
}
}  // namespace

// Installing an empty function brings back the platform's own display list.
void SetDisplaySource(DisplaySource source) {
  std::lock_guard<std::mutex> lock(DisplaySourceMutex());
  InstalledDisplaySource() = std::move(source);
}

std::vector<platform::DisplayInfo> CurrentDisplays() {
  DisplaySource source;
  {
    std::lock_guard<std::mutex> lock(DisplaySourceMutex());
    // The source is copied under the lock and called outside it, so a slow source blocks nobody
    // and one that calls `SetDisplaySource` itself does not deadlock.
    source = InstalledDisplaySource();
  }
  return source ? source() : platform::CurrentMachineFacts().displays();
}

// The package's own version wins; the number compiled into the program is used only when the
// package reports none. `ProgramBuild` follows the same rule.
std::string ProgramVersion() {
  std::string v = platform::CurrentMachineFacts().packageVersion();
  return v.empty() ? std::string(MIRELS_VERSION) : v;
}

std::string ProgramBuild() {
  std::string b = platform::CurrentMachineFacts().packageBuild();
  return b.empty() ? std::string(MIRELS_BUILD_NUMBER) : b;
}

namespace {
// Held during the whole of a refresh and not recursive, so nothing that runs inside `GetInfo` may
// call `CreateLogInfo`, `LogInfoLines` or `RefreshLogInfoJson`.
std::mutex& InfoMutex() {
  static std::mutex m;
  return m;
}
}  // namespace

// Later calls keep the existing object. No facts are read here; the first `LogInfoLines` or
// `RefreshLogInfoJson` does that.
void CreateLogInfo() {
  std::lock_guard<std::mutex> lock(InfoMutex());
  if (!logInfo) logInfo = tLogInfo::createAndGet().release();
}

// Gives no lines before `CreateLogInfo` has run. The first successful call reads the facts, and
// later ones return copies of the same lines until `RefreshLogInfoJson` renews them.
std::vector<std::string> LogInfoLines() {
  std::lock_guard<std::mutex> lock(InfoMutex());
  if (!logInfo) return {};
  logInfo->GetInfoIf();
  return logInfo->SL ? logInfo->SL->ToVector() : std::vector<std::string>{};
}

// Reads everything again on each call. Only a missing object is thrown as an error here; when
// serializing fails, `GetInfo` catches it, the text returned is the previous one and `ParseError`
// holds the reason.
std::string RefreshLogInfoJson() {
  std::lock_guard<std::mutex> lock(InfoMutex());
  if (!logInfo) throw std::runtime_error("The device information object does not exist");
  logInfo->GetInfo();
  return logInfo->json;
}

}  // namespace mirels

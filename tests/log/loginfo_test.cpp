/*
 * Checks the device, display and network facts that tLogInfo gathers, against a memory platform
 * whose values each test sets. GetInfo reads the facts into fields, a JSON text and the name=value
 * lines in SL, and the tests compare these with what the fake holds. The display getters of a live
 * object ask again on each call, so a changed fake shows there at once but reaches the lines only
 * through another refresh. A default-constructed tLogInfo is in read mode and answers from a
 * loaded document instead. ParseIFConfig turns ifconfig text into the same card records that
 * GetNetCards lists.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/formatsettings.h"
#include "foundation/json/xjops.h"
#include "foundation/log/loginfo.h"
#include "mirels_version.h"
#include "platform/memory/memory_platform.h"
#include "tests/portable.h"

namespace mirels {
namespace {

// gtest builds a new fixture for each test, so changes to the fake's lists do not carry over from
// one test to the next.
class LogInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // eth0 is the connected card (status 5) and its index 7 matches bestIndex below, which is what
    // sets Fbest on it later. wlan0 is the contrast: status 0, speed 0 and no address.
    fake.network->adapterList = {Adapter("eth0", 7, 5, 1000000000, {"192.168.7.20"}), Adapter("wlan0", 9, 0, 0, {})};
    fake.network->adapterList[0].address = "02:00:00:00:07:20";  // the fake's MAC list names it
    fake.network->bestIndex = 7;
  }
  static platform::NetworkAdapter Adapter(std::string name, std::uint32_t idx, std::uint32_t oper, std::uint32_t speed,
                                          std::vector<std::string> ips) {
    platform::NetworkAdapter a;
    // One name fills all three name fields, so these tests cannot tell which of them a card's
    // fname was taken from.
    a.name = a.alias = a.adapterName = std::move(name);
    a.intfIdx = idx;
    a.operStatus = oper;
    a.maxSpeed = speed;
    a.ipAddress = std::move(ips);
    a.dnsServers = {"1.1.1.1", "my dns"};
    a.mtu = 1500;
    return a;
  }
  platform::memory::MemoryPlatform fake;
};

std::vector<std::string> Lines(const tLogInfo& info) { return info.SL->ToVector(); }

// Compares the whole line, so a value that merely starts the same does not pass: DeviceWidth=192
// is not found in DeviceWidth=1920.
bool HasLine(const tLogInfo& info, const std::string& line) {
  auto v = Lines(info);
  return std::find(v.begin(), v.end(), line) != v.end();
}

TEST(LogInfoTexts, SpeedAndStatus) {
  // Units step by 1024, and a value must exceed a unit's size to be shown in it: 1024 stays in
  // bytes and 1073741824 is 1024 MB, not 1 GB. Two decimals are kept at most, so 1000000000 /
  // 1048576 = 953.674 gives 953.67, and 4294967295 rounds up to 4 GB. Zero prints no digit at all,
  // only the unit with its leading space.
  struct Case {
    std::uint32_t speed;
    const char* text;
  } cases[] = {
      {1000000000u, "953.67 MB"}, {100000000u, "95.37 MB"}, {1000000u, "976.56 KB"},
      {1536u, "1.5 KB"},          {1024u, "1024 bytes"},    {1073741824u, "1024 MB"},
      {4294967295u, "4 GB"},      {0u, " bytes"},           {512u, "512 bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(tLogInfo::SpeedText(c.speed), c.text) << c.speed;
  EXPECT_EQ(tLogInfo::StatusText(0), "Not connected");
  EXPECT_EQ(tLogInfo::StatusText(5), "Connected");
  EXPECT_EQ(tLogInfo::StatusText(1), "Unknown");
}

TEST_F(LogInfoTest, GetInfoBuildsTheJsonAndTheNameValueLines) {
  // Double quotes are dropped from the value in the name=value line, while the apostrophe stays.
  // The last check of this test pins that the field itself is untouched.
  fake.device->device = "Bob's \"box\"";
  auto info = tLogInfo::createAndGet();
  EXPECT_FALSE(info->ReadMode);
  EXPECT_EQ(info->FNetCards, nullptr);  // unset until read
  info->GetInfo();
  EXPECT_TRUE(info->gotinfo());
  EXPECT_EQ(info->ParseError, "");
  EXPECT_NE(info->json.find("\"NetCards\":["), std::string::npos);
  for (const char* line : {"Custom1=",
                           "Custom2=",
                           "DeviceScreenCount=1",
                           "DeviceName=Bob's box",
                           "DeviceIP=192.168.7.20",
                           "DeviceHostName=testbox",
                           "DevPlatform=VCL",
                           mirels::testing::kWindows ? "DeviceOS=Windows" : "DeviceOS=Linux",
                           "DeviceOSVersion=Test OS - Home - 1.0",
                           "DeviceModel=Model X - Board Y",
                           "DeviceVendor=Test Maker",
                           "DeviceUser=tester",
                           "AppEXE=mirels",
                           "AppName=tests_log",
                           "AppVer=42 - 1.2.3.4",
                           "DeviceScreenSize=1920x1080",
                           "DeviceScale=1.5",
                           "DeviceWidth=1920",
                           "DeviceHeight=1080",
                           "DeviceMAC=02:00:00:00:07:20"}) {
    EXPECT_TRUE(HasLine(*info, line)) << line;
  }
  // rfind with position 0 can match only at the start of the line, so this is a prefix test. The
  // cards are nested data: they belong in the JSON but must not turn up among the flat lines.
  for (const auto& line : Lines(*info)) EXPECT_NE(line.rfind("NetCards", 0), 0u) << line;
  EXPECT_EQ(info->FDeviceName, "Bob's \"box\"");  // the field keeps the quotes
}

// DeviceMAC is the hardware address of the adapter that carries DeviceIP,
// not the first adapter that has one (a down ifb0 lists first on many hosts).
TEST_F(LogInfoTest, MacIsThatOfTheAdapterOfTheDeviceAddress) {
  auto ifb0 = Adapter("ifb0", 3, 0, 0, {});
  ifb0.address = "2e:e8:3c:ec:13:a3";
  auto eth0 = Adapter("eth0", 7, 5, 1000000000, {"192.0.2.2"});
  eth0.address = "02:fc:00:00:00:01";
  auto eth1 = Adapter("eth1", 8, 5, 1000000000, {"198.51.100.4"});
  eth1.address = "02:fc:00:00:00:02";
  fake.network->adapterList = {ifb0, eth0, eth1};
  // The order matters here: ifb0 comes first, so taking the first hardware address blindly would
  // fail the first two cases, and the third case relies on it as the fallback.
  fake.network->macs = {ifb0.address, eth0.address, eth1.address};
  struct Case {
    std::vector<std::string> ips;
    std::string mac;
  } cases[] = {
      {{"192.0.2.2", "198.51.100.4"}, eth0.address},
      {{"198.51.100.4", "192.0.2.2"}, eth1.address},
      {{"203.0.113.9"}, ifb0.address},  // no adapter known for it: the list's first
  };
  // DeviceIP is the first entry of ips, and the address is then looked up among the adapters.
  // Swapping the two addresses in the second case therefore moves the answer from eth0 to eth1.
  for (const auto& c : cases) {
    fake.network->ips = c.ips;
    auto info = tLogInfo::createAndGet();
    info->GetInfo();
    EXPECT_EQ(info->DeviceIP(), c.ips.front());
    EXPECT_EQ(info->DeviceMAC(), c.mac) << c.ips.front();
  }
}

// The display facts come from the installed source (the shell's screens);
// without one, from the platform.
TEST_F(LogInfoTest, DisplaysComeFromTheInstalledSource) {
  // The second display is the flagged one, so size, scale and width must come from it and not from
  // the first. Its fractional width shows that the size text keeps 2560.5 while DeviceWidth cuts
  // it to 2560.
  SetDisplaySource([] {
    return std::vector<platform::DisplayInfo>{{0, 0, 1280, 800, 1, false}, {1280, 0, 2560.5, 1440, 2, true}};
  });
  auto info = tLogInfo::createAndGet();
  info->GetInfo();
  // The source is not part of the fixture, so it is taken out before the checks. The lines below
  // still show two displays because GetInfo has already stored them.
  SetDisplaySource({});
  EXPECT_TRUE(HasLine(*info, "DeviceScreenCount=2"));
  EXPECT_TRUE(HasLine(*info, "DeviceScreenSize=2560.5x1440"));
  EXPECT_TRUE(HasLine(*info, "DeviceScale=2"));
  EXPECT_TRUE(HasLine(*info, "DeviceWidth=2560"));
  EXPECT_EQ(info->DeviceScreenCount(), 1);  // read live again: the platform's one display
}

// Without package facts from the platform the version is the build's own.
TEST_F(LogInfoTest, AppVerIsTheBuildsVersionWhenThePlatformHasNone) {
  fake.machine->pkgVersion.clear();
  fake.machine->pkgBuild.clear();
  auto info = tLogInfo::createAndGet();
  // No GetInfo is needed first: the getter works out the version by itself, in the same "build -
  // version" form as the platform's 42 - 1.2.3.4.
  EXPECT_EQ(info->AppVer(), std::string(MIRELS_BUILD_NUMBER) + " - " + MIRELS_VERSION);
  EXPECT_NE(std::string(MIRELS_VERSION), "");
}

// With empty lists the single-value getters return the text of the index error instead of
// throwing, so the refresh goes on and that text lands in the field too. The list getter has no
// item to fetch and gives an empty string.
TEST_F(LogInfoTest, AddressGettersReportAFailureAsTheirValue) {
  fake.network->ips.clear();
  fake.network->macs.clear();
  auto info = tLogInfo::createAndGet();
  info->GetInfo();
  EXPECT_EQ(info->DeviceIP(), "List index out of bounds (0)");
  EXPECT_EQ(info->DeviceMAC(), "List index out of bounds (0)");
  EXPECT_EQ(info->DeviceIPs(), "");
  EXPECT_EQ(info->FDeviceIP, "List index out of bounds (0)");

  // Comma text quotes an item only where needed: the plain address stays bare, the one with a
  // space is wrapped, and a\"b is wrapped with its quote doubled. IPsAsList must give back the
  // original items.
  fake.network->ips = {"10.0.0.1", "fe80::1 x", "a\"b"};
  info->GetInfo();
  EXPECT_EQ(info->DeviceIPs(), R"(10.0.0.1,"fe80::1 x","a""b")");
  EXPECT_EQ(info->IPsAsList()->ToVector(), fake.network->ips);
}

// A failed refresh leaves gotinfo false and its message in ParseError, so the next GetInfoIf tries
// again and clears the message. After a success GetInfoIf does nothing, which is why the host name
// "other" appears only once GetInfo is called directly.
TEST_F(LogInfoTest, GetInfoIfRunsOnlyUntilOneSucceeds) {
  auto info = tLogInfo::createAndGet();
  fake.network->failure = "Socket Error # 11001";  // the host name has no guard
  info->GetInfoIf();
  EXPECT_EQ(info->ParseError, "Socket Error # 11001");
  EXPECT_FALSE(info->gotinfo());
  fake.network->failure.clear();
  info->GetInfoIf();
  EXPECT_EQ(info->ParseError, "");
  EXPECT_TRUE(info->gotinfo());
  EXPECT_TRUE(HasLine(*info, "DeviceHostName=testbox"));
  fake.network->host = "other";
  info->GetInfoIf();
  EXPECT_TRUE(HasLine(*info, "DeviceHostName=testbox"));
  info->GetInfo();
  EXPECT_TRUE(HasLine(*info, "DeviceHostName=other"));
}

TEST_F(LogInfoTest, CardsComeFromTheLastRefreshAndEarlierListsStayUsable) {
  auto info = tLogInfo::createAndGet();
  EXPECT_EQ(info->GetNetCards()->Count(), 0);  // not refreshed yet
  info->GetInfo();
  // first is kept on purpose while a later call builds another list; callers may hold such
  // pointers, so a new list must not free the old one.
  tLogNetCards* first = info->GetNetCards();
  ASSERT_EQ(first->Count(), 2);
  tLogNetCard* eth = first->Items(0);
  EXPECT_EQ(eth->fname, "eth0");
  EXPECT_TRUE(eth->Fbest);
  EXPECT_FALSE(first->Items(1)->Fbest);
  EXPECT_EQ(eth->FStatus, "Connected");
  EXPECT_EQ(first->Items(1)->FStatus, "Not connected");
  EXPECT_EQ(eth->FSpeed, "953.67 MB");
  // The raw speed is kept as text next to the readable FSpeed, here 1000000000 beside 953.67 MB.
  EXPECT_EQ(eth->fMaxSpeed, "1000000000");
  EXPECT_EQ(eth->fIntfIdx, "7");
  EXPECT_EQ(eth->fMTU, "1500");
  EXPECT_EQ(eth->FDNSServers, R"(1.1.1.1,"my dns")");
  EXPECT_TRUE(aoContains(eth));

  tLogNetCards* second = info->GetNetCards();
  EXPECT_NE(second, first);
  // FNetCards follows the newest list, so it no longer points to the one the first caller holds.
  EXPECT_EQ(info->FNetCards, second);
  EXPECT_EQ(first->Items(0)->fname, "eth0");  // still there for its holder
}

TEST_F(LogInfoTest, ReadModeShowsWhatADocumentSays) {
  // The default constructor gives read mode, where an object without a document answers with empty
  // text, zero and an empty card list, never a null list.
  tLogInfo ro;
  EXPECT_TRUE(ro.ReadMode);
  EXPECT_EQ(ro.DeviceIP(), "");
  EXPECT_EQ(ro.DeviceScreenCount(), 0);
  ASSERT_NE(ro.GetNetCards(), nullptr);
  EXPECT_EQ(ro.GetNetCards()->Count(), 0);

  auto live = tLogInfo::createAndGet();
  live->GetInfo();
  // Loads the live object's JSON into the read-only one, so this also checks that the names
  // written by GetInfo are the ones the reader expects, nested cards included.
  ASSERT_TRUE(xjtoObject(live->json, &ro, true));
  fake.network->host = "changed";  // read mode never asks the system
  EXPECT_EQ(ro.DeviceHostName(), "testbox");
  EXPECT_EQ(ro.DeviceIP(), "192.168.7.20");
  EXPECT_EQ(ro.DeviceWidth(), 1920);
  ASSERT_EQ(ro.GetNetCards()->Count(), 2);
  EXPECT_EQ(ro.GetNetCards()->Items(1)->fname, "wlan0");
}

// Nothing is refreshed in this test: each getter reads the fake's display list at the time of the
// call, so replacing the list is enough to change the answers.
TEST_F(LogInfoTest, PrimaryDisplay) {
  auto info = tLogInfo::createAndGet();
  fake.machine->displayList = {
      {0, 0, 800, 600, 1, true}, {0, 0, 1024.5, 768, 2, false}, {0, 0, 1280, 1024, 1.25, true}};
  EXPECT_EQ(info->DeviceScreenCount(), 3);
  EXPECT_EQ(info->DeviceScreenSize(), "1280x1024");  // the last one flagged
  EXPECT_EQ(info->DeviceScale(), "1.25");
  // Width and height are cut, not rounded: 768.9 gives 768, while the size text keeps the
  // fraction.
  fake.machine->displayList = {{0, 0, 1024.5, 768.9, 2, false}};
  EXPECT_EQ(info->DeviceScreenSize(), "1024.5x768.9");  // none flagged: the first
  EXPECT_EQ(info->DeviceWidth(), 1024);
  EXPECT_EQ(info->DeviceHeight(), 768);
  fake.machine->displayList.clear();
  EXPECT_EQ(info->DeviceScreenSize(), "0x0");
  EXPECT_EQ(info->DeviceScreenCount(), 0);

  fake.machine->displayList = {{0, 0, 1920, 1080, 1.5, true}};
  TFormatSettings comma;
  comma.DecimalSeparator = ",";
  // The decimal separator comes from the thread's format settings, so scale and speed texts change
  // with them until the scope ends.
  TThreadFormatScope scope(comma);
  EXPECT_EQ(info->DeviceScale(), "1,5");
  EXPECT_EQ(tLogInfo::SpeedText(1536), "1,5 KB");
}

// Line ends are mixed on purpose (LF, CRLF and a lone CR) and the last block has no blank line
// after it. A block starts with an unindented name, and its details are the indented lines below.
constexpr const char* kIfconfig =
    "lo0: flags=8049<UP,LOOPBACK,RUNNING,MULTICAST> mtu 16384\n"
    "\tinet 127.0.0.1 netmask 0xff000000 \n"
    "en0: flags=8863<UP,BROADCAST,SMART,RUNNING,SIMPLEX,MULTICAST> mtu 1500\r\n"
    "\tether a4:83:e7:00:00:01 \r\n"
    "\tinet 192.168.1.23 netmask 0xffffff00 broadcast 192.168.1.255\r\n"
    "\tmedia: autoselect\r\n"
    "\tstatus: active\r\n"
    "\ttype: Wi-Fi\r\n"
    "\tlink quality: 100 (good)\r\n"
    "\tlink rate: 144.44 Mbps\r\n"
    "\tlow power mode: off\r\n"
    "\n"
    "awdl0: flags=8943<UP> mtu 1484\n"
    "\tstatus: active\n"
    "en5: flags=8863<UP> mtu 1500\r"
    "\tinet 10.0.0.9 netmask 0xffffff00\r"
    "\tstatus: inactive\r";

TEST_F(LogInfoTest, ParseIFConfig) {
  auto info = tLogInfo::createAndGet();
  auto cards = info->ParseIFConfig(kIfconfig);
  ASSERT_EQ(cards->Count(), 3);  // awdl0 has no inet item
  tLogNetCard* lo = cards->Items(0);
  EXPECT_EQ(lo->fname, "lo0");
  EXPECT_EQ(lo->fMTU, "16384");
  EXPECT_EQ(lo->FStatus, "");
  // The status here is 1 for "active" and 0 otherwise, so both a missing status (lo0) and
  // "inactive" (en5) give 0. These are not the codes that StatusText reads, where 5 means
  // connected.
  EXPECT_EQ(lo->fOperStatus, "0");
  tLogNetCard* en0 = cards->Items(1);
  EXPECT_EQ(en0->fname, "en0");
  EXPECT_EQ(en0->fAdapterName, "en0");
  EXPECT_EQ(en0->fIPAddress, "192.168.1.23");
  EXPECT_EQ(en0->fMTU, "1500");
  EXPECT_EQ(en0->FSpeed, "autoselect");
  EXPECT_EQ(en0->FStatus, "active");
  EXPECT_EQ(en0->fOperStatus, "1");
  EXPECT_EQ(en0->FCardType, "Wi-Fi");
  EXPECT_EQ(en0->FLinkQuality, "100 (good)");
  EXPECT_EQ(en0->FLinkRate, "144.44 Mbps");
  EXPECT_EQ(en0->FLowPowerMode, "off");
  EXPECT_EQ(en0->FOSXDetail.rfind("en0: flags=", 0), 0u);
  // The detail text is rebuilt, not copied: the tab before and the space after the ether line are
  // gone, and lines are joined with CRLF.
  EXPECT_NE(en0->FOSXDetail.find("\r\nether a4:83:e7:00:00:01\r\n"), std::string::npos);
  tLogNetCard* en5 = cards->Items(2);  // the last block gives a record too
  EXPECT_EQ(en5->fIPAddress, "10.0.0.9");
  EXPECT_EQ(en5->FStatus, "inactive");
  EXPECT_EQ(en5->fOperStatus, "0");

  // The smallest useful input: one block whose text ends right after the address and a space,
  // without a line end. The record must still be closed and the address trimmed.
  auto one = info->ParseIFConfig("utun0: flags=1 mtu 1500\n\tinet 10.8.0.1 ");
  ASSERT_EQ(one->Count(), 1);
  EXPECT_EQ(one->Items(0)->fMTU, "1500");
  EXPECT_EQ(one->Items(0)->fIPAddress, "10.8.0.1");
  EXPECT_EQ(info->ParseIFConfig("")->Count(), 0);
}

}  // namespace
}  // namespace mirels

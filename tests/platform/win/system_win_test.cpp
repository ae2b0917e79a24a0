// The Win32 executable path, environment block, device, special folders,
// path mapper and network facts.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "platform/device.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/network.h"
#include "platform/pathmap.h"

using namespace mirels::platform;

// The path must be absolute, since the tests derive the folder of the child program from it.
TEST(Win32System, ExecutablePathIsThisProgram) {
  auto exe = ExecutablePath();
  EXPECT_EQ(exe.filename(), "tests_platform.exe");
  EXPECT_TRUE(std::filesystem::is_regular_file(exe));
  EXPECT_TRUE(exe.is_absolute());
}

TEST(Win32System, EnvironmentIsReadAsUtf8) {
  // Set through the wide Win32 call with letters outside ASCII, then expected as UTF-8, so a
  // conversion through the ANSI code page would show.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"MIRELS_\u00dcN\u00cf", L"v\u00e4l\u00fce \u263a"));
  auto env = CreateNativeEnvironment();
  EXPECT_EQ(env->get("MIRELS_\u00dcN\u00cf"), "v\u00e4l\u00fce \u263a");
  auto block = env->block();
  EXPECT_NE(std::find(block.begin(), block.end(), "MIRELS_\u00dcN\u00cf=v\u00e4l\u00fce \u263a"), block.end());
  // Set after `env` was created and still expected from it, so the object has to read the live
  // environment and not a copy taken at creation.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"MIRELS_EMPTY", L""));
  EXPECT_EQ(env->get("MIRELS_EMPTY"), "");  // set, and empty
  EXPECT_FALSE(env->get("MIRELS_NOT_SET_ANYWHERE").has_value());
  ::SetEnvironmentVariableW(L"MIRELS_\u00dcN\u00cf", nullptr);
  ::SetEnvironmentVariableW(L"MIRELS_EMPTY", nullptr);
}

TEST(Win32System, DeviceAndSpecialFolders) {
  auto device = CreateNativeDevice();
  EXPECT_FALSE(device->deviceName().empty());
  EXPECT_FALSE(device->userName().empty());
  EXPECT_FALSE(device->hostName().empty());
  // Searching backwards from position 0 can match only at the start, so this tests for the prefix
  // "Windows ".
  EXPECT_EQ(device->deviceSummary().rfind("Windows ", 0), 0u) << device->deviceSummary();
  auto folders = CreateNativeSpecialFolders();
  for (const std::string& folder : {folders->documents(), folders->commonDocuments()}) {
    SCOPED_TRACE(folder);
    // Asserted before the substr below, which throws on empty text; the shortest drive path, such
    // as "C:\", has three characters.
    ASSERT_GE(folder.size(), 3u);
    EXPECT_EQ(folder.substr(1, 2), ":\\");  // Windows path text
  }
  // The user's documents and the shared ones must not fall back to the same folder.
  EXPECT_NE(folders->documents(), folders->commonDocuments());
}

TEST(Win32System, PathsMapToThemselves) {
  auto mapper = CreateNativePathMapper();
  // The expected path is built from a wide literal, which needs no conversion and so gives the
  // exact native text.
  EXPECT_EQ(mapper->toLocal("C:\\Program Files (x86)\\Embarcadero\\bds.exe"),
            std::filesystem::path(L"C:\\Program Files (x86)\\Embarcadero\\bds.exe"));
  // U+00E9 arrives as the two bytes C3 A9 and must become one character again; the ANSI page 1252
  // would make two of them.
  EXPECT_EQ(mapper->toLocal("C:\\caf\u00e9"), std::filesystem::path(L"C:\\caf\u00e9"));  // UTF-8, not the ANSI page
}

TEST(Win32System, NetworkListsTheLoopbackAdapter) {
  auto net = CreateNativeNetwork();
  EXPECT_FALSE(net->hostName().empty());
  auto v4 = net->localIPv4();
  // A colon appears only in IPv6 text, so this shows that no such address slipped in. An empty
  // list passes.
  for (const auto& ip : v4) EXPECT_EQ(ip.find(':'), std::string::npos) << ip;
  auto all = net->localAddresses();
  // The IPv4 list has to be a subset of all local addresses.
  for (const auto& ip : v4) EXPECT_NE(std::find(all.begin(), all.end(), ip), all.end()) << ip;
  auto adapters = net->adapters();
  ASSERT_FALSE(adapters.empty());
  auto lo = std::find_if(adapters.begin(), adapters.end(), [](const NetworkAdapter& a) { return a.loopback; });
  // The loopback details are checked only where the system lists such an adapter.
  if (lo != adapters.end()) {
    EXPECT_NE(std::find(lo->ipAddress.begin(), lo->ipAddress.end(), "127.0.0.1"), lo->ipAddress.end());
    EXPECT_NE(std::find(lo->ipAddressMask.begin(), lo->ipAddressMask.end(), "255.0.0.0"), lo->ipAddressMask.end());
    auto ips = net->ipAddresses();
    // The adapter list includes loopback, but ipAddresses() has to leave its address out.
    EXPECT_EQ(std::find(ips.begin(), ips.end(), "127.0.0.1"), ips.end());
  }
  for (const auto& a : adapters) {
    EXPECT_FALSE(a.adapterName.empty());
    // Addresses and masks are parallel lists: the mask at an index belongs to the address at the
    // same index.
    EXPECT_EQ(a.ipAddress.size(), a.ipAddressMask.size());
  }
  // Six pairs of hex digits and five separators make 6 * 2 + 5 = 17 characters.
  for (const auto& mac : net->macAddresses()) EXPECT_EQ(mac.size(), 17u) << mac;
}

TEST(Win32System, MachineFacts) {
  auto facts = CreateNativeMachineFacts();
  EXPECT_FALSE(facts->osName().empty());
  const std::string version = facts->osVersion();
  // Two dots mean three parts, in the manner of 10.0.19045.
  EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 2) << version;
  // Searched for within the text, so a folder before the name or an extension after it is
  // accepted.
  EXPECT_NE(facts->commandName().find("tests_platform"), std::string::npos);
}

// The monitors as the system counts them, one of them primary, the primary's
// bounds in the desktop's units at its scale (under Wine without a display:
// one monitor of 1024 by 768 at scale 1).
TEST(Win32System, DisplaysAreTheMonitors) {
  const auto displays = CreateNativeMachineFacts()->displays();
  // Fatal on a mismatch, like the two assertions that follow, because the later lines rely on a
  // usable list.
  ASSERT_EQ(static_cast<int>(displays.size()), ::GetSystemMetrics(SM_CMONITORS));
  ASSERT_FALSE(displays.empty());
  const auto primaries = std::count_if(displays.begin(), displays.end(),
                                       [](const DisplayInfo& d) { return d.primary; });
  // Exactly one primary monitor is required, which also makes it valid to dereference the find_if
  // result below.
  ASSERT_EQ(primaries, 1);
  const DisplayInfo& p = *std::find_if(displays.begin(), displays.end(),
                                       [](const DisplayInfo& d) { return d.primary; });
  // Windows places the primary monitor's upper left corner at the origin of the desktop.
  EXPECT_EQ(p.left, 0);
  EXPECT_EQ(p.top, 0);
  EXPECT_GT(p.scale, 0);
  // Multiplying by the scale turns the desktop's units back into pixels: 1280 units at 1.5 are
  // 1920. The tolerance of 1 allows for rounding, as 1366 pixels at 1.25 are 1092.8 units, and
  // 1093 * 1.25 is 1366.25.
  EXPECT_NEAR(p.width * p.scale, ::GetSystemMetrics(SM_CXSCREEN), 1);
  EXPECT_NEAR(p.height * p.scale, ::GetSystemMetrics(SM_CYSCREEN), 1);
}

// The native host and network facts on this machine: loopback is always there.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/memory/memory_platform.h"
#include "platform/network.h"

namespace mirels::platform {
namespace {

bool Has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

TEST(NativeNetwork, HostNameAndLoopbackAddresses) {
  auto net = CreateNativeNetwork();
  EXPECT_FALSE(net->hostName().empty());
  auto v4 = net->localIPv4();
  EXPECT_TRUE(Has(v4, "127.0.0.1"));
  for (const auto& ip : v4) EXPECT_EQ(ip.find(':'), std::string::npos) << ip;
  auto all = net->localAddresses();
  for (const auto& ip : v4) EXPECT_TRUE(Has(all, ip)) << ip;
}

TEST(NativeNetwork, AdaptersDescribeLoopbackAndLeaveItOutOfTheMachineLists) {
  auto net = CreateNativeNetwork();
  auto adapters = net->adapters();
  auto lo = std::find_if(adapters.begin(), adapters.end(), [](const NetworkAdapter& a) { return a.loopback; });
  ASSERT_NE(lo, adapters.end());
  EXPECT_TRUE(Has(lo->ipAddress, "127.0.0.1"));
  EXPECT_TRUE(Has(lo->ipAddressMask, "255.0.0.0"));
  EXPECT_TRUE(lo->ipv4Enabled);
  EXPECT_GT(lo->intfIdx, 0u);
  EXPECT_GT(lo->mtu, 0u);
  EXPECT_EQ(lo->adminStatus, 1u);
  EXPECT_EQ(lo->name, lo->adapterName);
  EXPECT_FALSE(Has(net->ipAddresses(), "127.0.0.1"));
  for (const auto& mac : net->macAddresses()) EXPECT_EQ(mac.size(), 17u) << mac;
}

// A hardware address is listed only for an adapter that carries one of the
// machine's addresses, in the same adapter order: a down adapter without an
// address (ifb0 on many hosts) has a MAC but is never the first one.
TEST(NativeNetwork, MacAddressesAreThoseOfTheAdaptersWithAnAddress) {
  auto net = CreateNativeNetwork();
  std::vector<std::string> expected;
  for (const auto& a : net->adapters())
    if (!a.loopback && !a.ipAddress.empty() && !a.address.empty()) expected.push_back(a.address);
  EXPECT_EQ(net->macAddresses(), expected);
  for (const auto& a : net->adapters()) {
    if (a.ipAddress.empty() && !a.address.empty()) {
      EXPECT_FALSE(Has(net->macAddresses(), a.address)) << a.name;
    }
  }
}

TEST(NativeMachineFacts, CommandNameIsThisProgram) {
  auto facts = CreateNativeMachineFacts();
  EXPECT_NE(facts->commandName().find("tests_platform"), std::string::npos);
#ifndef _WIN32
  // No display source is installed here. (On Windows the displays are the
  // system's monitors, which a prefix with a graphics driver has: win/.)
  EXPECT_TRUE(facts->displays().empty());
#endif
}

TEST(MemoryNetwork, InstalledByTheFakePlatformAndFailsOnRequest) {
  memory::MemoryPlatform fake;
  EXPECT_EQ(CurrentNetwork().hostName(), "testbox");
  EXPECT_EQ(CurrentMachineFacts().osName(), "Test OS");
  fake.network->failure = "Socket Error # 10050";
  EXPECT_THROW(
      {
        try {
          CurrentNetwork().localIPv4();
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "Socket Error # 10050");
          throw;
        }
      },
      std::runtime_error);
}

}  // namespace
}  // namespace mirels::platform

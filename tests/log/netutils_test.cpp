/*
 * Checks the address helpers in tnw, which cut IPv4 texts, expand a network into its hosts and
 * list the local addresses, and then the lookup of Apple model names. The local lists come from a
 * memory platform; the model table has to be created by StartDeviceModels before adl is used.
 */
#include <gtest/gtest.h>

#include "foundation/log/devicemodels.h"
#include "foundation/log/netutils.h"
#include "platform/memory/memory_platform.h"

namespace mirels {
namespace {

TEST(Netutils, AddressTexts) {
  EXPECT_EQ(tnw::dot0("10.1.2.3"), "10.1.2.0");
  EXPECT_EQ(tnw::ChopLast("10.1.2.3"), "10.1.2");
  EXPECT_TRUE(tnw::IsRange("10.0.0.0"));
  // Ending in the digit 0 is not enough: the whole last part must be 0.
  EXPECT_FALSE(tnw::IsRange("10.0.0.10"));
  EXPECT_FALSE(tnw::IsRange("0"));
  for (const char* bad : {"10.1.2", "", "localhost"}) {
    EXPECT_THROW(tnw::dot0(bad), EStringListError) << bad;
    EXPECT_THROW(tnw::ChopLast(bad), EStringListError) << bad;
    EXPECT_THROW(tnw::GetRange(bad), EStringListError) << bad;
  }
}

TEST(Netutils, RangeHasTheHostAddressesOnly) {
  auto r = tnw::GetRange("192.168.1.0");
  // Addresses .0 and .255 are left out, so index i holds the address ending in i + 1.
  ASSERT_EQ(r->Count(), 254);
  EXPECT_EQ(r->Strings(0), "192.168.1.1");
  EXPECT_EQ(r->Strings(253), "192.168.1.254");
}

TEST(Netutils, LocalAddressesSkipLoopbackAndAnyAndExpandRanges) {
  platform::memory::MemoryPlatform fake;
  fake.network->ipv4 = {"127.0.0.1", "", "0.0.0.0", "10.0.0.7", "192.168.7.0"};
  auto plain = tnw::getips(false);
  EXPECT_EQ(plain->ToVector(), (std::vector<std::string>{"10.0.0.7", "192.168.7.0"}));
  EXPECT_EQ(tnw::getips(true)->ToVector(), (std::vector<std::string>{"10.0.0.0", "192.168.7.0"}));

  TStringList all;
  // GetAll appends: the entry already there must survive at index 0.
  all.Add("first");
  tnw::GetAll(false, all);  // 10.0.0.7 stays, 192.168.7.0 is a range
  ASSERT_EQ(all.Count(), 1 + 1 + 254);
  EXPECT_EQ(all[1], "10.0.0.7");
  EXPECT_EQ(all[2], "192.168.7.1");
  TStringList ranges;
  tnw::GetAll(true, ranges);
  EXPECT_EQ(ranges.Count(), 2 * 254);

  EXPECT_EQ(tnw::GetHostName(), "testbox");
  EXPECT_EQ(tnw::GetIPNew()->ToVector(),
            (std::vector<std::string>{"127.0.0.1", "", "0.0.0.0", "10.0.0.7", "192.168.7.0", "::1"}));
  fake.network->failure = "no stack";
  EXPECT_THROW(tnw::GetHostName(), std::runtime_error);
  EXPECT_THROW(tnw::getips(false), std::runtime_error);
}

TEST(DeviceModels, Lookup) {
  StartDeviceModels();
  ASSERT_NE(adl, nullptr);
  EXPECT_EQ(adl->sl->Count(), 12);
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Mac14,12", "Mac Mac Mini"},
      {"MacBookPro18,3", "Macbook Pro"},
      {"Mac14,9", "Mac14,9 (unknown)"},
      {"macbookair10,1", "Macbook Air"},
      {"", " (unknown)"},
      {"iMac", "iMac"},
      {"Mac15,9", "Macbook Pro"},
      {"PowerBook6,8", "iBook"},
      {"Mac14,3x", "Mac14,3x (unknown)"},
  };
  // Case is ignored, but the number must match in full: Mac14,12 is known while Mac14,9 and
  // Mac14,3x are not. Unknown input comes back with a suffix, even when empty.
  for (const auto& c : cases) EXPECT_EQ(adl->Lookup(c.in), c.out) << c.in;
  EXPECT_TRUE(tAppleModel::isNum('0'));
  EXPECT_FALSE(tAppleModel::isNum('a'));
}

}  // namespace
}  // namespace mirels

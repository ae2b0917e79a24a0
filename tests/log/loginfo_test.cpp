#include <gtest/gtest.h>

#include "foundation/core/formatsettings.h"
#include "foundation/json/xjops.h"
#include "foundation/log/loginfo.h"
#include "platform/memory/memory_platform.h"

namespace mirels {
namespace {

class LogInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.network->adapterList = {Adapter("eth0", 7, 5, 1000000000, {"192.168.7.20"}),
                                 Adapter("wlan0", 9, 0, 0, {})};
    fake.network->bestIndex = 7;
  }
  static platform::NetworkAdapter Adapter(std::string name, std::uint32_t idx, std::uint32_t oper,
                                          std::uint32_t speed, std::vector<std::string> ips) {
    platform::NetworkAdapter a;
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

TEST_F(LogInfoTest, Probe) {
  auto info = tLogInfo::createAndGet();
  info->GetInfo();
  std::cout << info->json << "\n---\n" << info->SL->Text() << "\n" << info->ParseError << "\n";
}

}  // namespace
}  // namespace mirels
namespace mirels {
TEST(LogInfoProbe, Cards) {
  platform::memory::MemoryPlatform fake;
  tLogNetCards l;
  l.Add(TAO::New<tLogNetCard>().release());
  std::cout << xj(&l, true) << "\n";
  auto* p = tLogInfo::staticClassInfo()->findProperty("NetCards");
  std::cout << (int)p->typeKind << " " << p->typeName << " " << (p->objectClass->list != nullptr) << "\n";
  tLogInfo ro;
  std::cout << xj(&ro, true) << "\n";
}
}

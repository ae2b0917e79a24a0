/*
 * Checks that a process added to the fake table is counted through the current-process-table
 * accessor, ignoring case.
 */
#include <gtest/gtest.h>

#include "platform/memory/memory_platform.h"

using namespace mirels::platform;

TEST(MemoryPlatform, InstallsFakes) {
  memory::MemoryPlatform fake;
  fake.processes->add("C:\\x\\bds.exe");
  EXPECT_EQ(CurrentProcessTable().count("BDS.EXE"), 1);
}

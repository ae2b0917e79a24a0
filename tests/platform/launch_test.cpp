// How this system starts a Windows program: on Linux through the launcher
// setting, with the program as its one argument; on Windows the program
// itself, whatever the setting says.
#include <gtest/gtest.h>

#include "platform/memory/memory_platform.h"
#include "platform/process.h"
#include "platform/settings.h"

namespace mirels::platform {
namespace {

#ifdef _WIN32
TEST(Launch, AWindowsProgramStartsFromItsOwnPath) {
  memory::MemoryPlatform fake;  // default settings, restored afterwards
  const std::filesystem::path ide = L"C:\\Program Files (x86)\\Studio\\bin\\bds.exe";
  for (const char* launcher : {"wine", ""}) {
    SCOPED_TRACE(launcher);
    Settings s;
    s.ideLauncher = launcher;
    SetCurrentSettings(s);
    StartRequest r = WindowsProgramStart(ide);
    EXPECT_EQ(r.program, "C:\\Program Files (x86)\\Studio\\bin\\bds.exe");
    EXPECT_TRUE(r.args.empty());
    EXPECT_EQ(r.workingFolder, ide.parent_path());
  }
}
#else
TEST(Launch, AWindowsProgramRunsThroughTheLauncherSetting) {
  memory::MemoryPlatform fake;  // default settings, restored afterwards
  const std::filesystem::path ide = "/prefix/drive_c/Program Files (x86)/Studio/bin/bds.exe";
  struct Case {
    const char* launcher;
    std::string program;
    std::vector<std::string> args;
  } cases[] = {
      {"wine", "wine", {ide.string()}},
      {"/opt/wine-9/bin/wine64", "/opt/wine-9/bin/wine64", {ide.string()}},
      {"", ide.string(), {}},  // no launcher: the program itself
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.launcher);
    Settings s;
    s.ideLauncher = c.launcher;
    SetCurrentSettings(s);
    StartRequest r = WindowsProgramStart(ide);
    EXPECT_EQ(r.program, c.program);
    EXPECT_EQ(r.args, c.args);
    EXPECT_EQ(r.workingFolder, ide.parent_path());
  }
}
#endif

}  // namespace
}  // namespace mirels::platform

// The registry both ways between the Win32 backend under Wine and the Linux
// file backend: a tree written through the Win32 calls is read from the
// prefix's user.reg, and a tree written into user.reg is read through the
// Win32 calls. Needs the Windows build's registry_crosscheck.exe, named by
// MIRELS_WIN_CROSSCHECK, and WINEPREFIX: scripts/test-win.sh sets both (a
// fresh prefix of its own).
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>

#include "crosscheck/tree.h"
#include "platform/posix/wine_registry.h"

using namespace mirels::platform;

namespace {

std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a command; its standard output, and its exit status. The output goes
// through a file, not a pipe: Wine's background services, when this command
// starts them, inherit its output and would hold a pipe open until the
// server ends.
std::pair<std::string, int> RunCommand(const std::string& command) {
  char name[] = "/tmp/mirels-crosscheck-XXXXXX";
  int fd = ::mkstemp(name);
  if (fd < 0) return {"", -1};
  ::close(fd);
  int status = std::system((command + " </dev/null >" + Quoted(name)).c_str());
  std::string out;
  if (FILE* f = std::fopen(name, "rb")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  std::remove(name);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

class WineCrossCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* program = std::getenv("MIRELS_WIN_CROSSCHECK");
    const char* prefix = std::getenv("WINEPREFIX");
    if (!program || !*program || !prefix || !*prefix)
      GTEST_SKIP() << "run by scripts/test-win.sh (needs MIRELS_WIN_CROSSCHECK and a fresh WINEPREFIX)";
    program_ = program;
    hive_ = std::filesystem::path(prefix) / "user.reg";
    std::random_device rd;
    root_ = "Software\\Mirels cross-check\\" + std::to_string(rd());
  }
  // Wine's server keeps the hive in memory; it writes user.reg when it ends.
  static void FlushWine() { ASSERT_EQ(std::system("wineserver -w"), 0); }

  std::string program_;
  std::filesystem::path hive_;
  std::string root_;
};

}  // namespace

TEST_F(WineCrossCheck, WrittenThroughWin32ReadFromTheHiveFile) {
  FlushWine();
  auto [out,
        code] = RunCommand("WINEDEBUG=-all wine " + Quoted(program_) + " write " + Quoted(root_ + " from Windows"));
  ASSERT_EQ(code, 0) << out;
  FlushWine();
  posix::WineFileRegistry file(hive_);
  std::size_t count = 0;
  for (const auto& v : crosscheck::Tree()) {
    SCOPED_TRACE(v.key + " / " + v.name);
    auto key = file.openKey(root_ + " from Windows\\" + v.key);
    ASSERT_TRUE(key.isOpen());
    EXPECT_EQ(key.path(), root_ + " from Windows\\" + v.key);
    EXPECT_EQ(key.readValue(v.name), v.value);
    ++count;
  }
  // Nothing more than was written.
  std::size_t found = 0;
  std::vector<std::string> todo{root_ + " from Windows"};
  while (!todo.empty()) {
    auto key = file.openKey(todo.back());
    todo.pop_back();
    found += key.valueNames().size();
    for (const auto& sub : key.subkeyNames()) todo.push_back(key.path() + "\\" + sub);
  }
  EXPECT_EQ(found, count);
}

TEST_F(WineCrossCheck, WrittenIntoTheHiveFileReadThroughWin32) {
  FlushWine();
  const std::string root = root_ + " from Linux";
  {
    posix::WineFileRegistry file(hive_);
    for (const auto& v : crosscheck::Tree())
      file.openKey(root + "\\" + v.key, RegistryAccess::ReadWrite, true).writeValue(v.name, v.value);
  }
  auto [out, code] = RunCommand("WINEDEBUG=-all wine " + Quoted(program_) + " dump " + Quoted(root));
  ASSERT_EQ(code, 0) << out;
  std::map<std::string, std::string> seen, expected;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream fields(line);
    std::string key, name;
    fields >> key >> name;
    seen[key + " " + name] = line;
  }
  for (const auto& v : crosscheck::Tree()) {
    std::string l = crosscheck::DumpLine(v.key, v.name, v.value);
    l.pop_back();
    std::istringstream fields(l);
    std::string key, name;
    fields >> key >> name;
    expected[key + " " + name] = l;
  }
  EXPECT_EQ(seen, expected);
}
#endif

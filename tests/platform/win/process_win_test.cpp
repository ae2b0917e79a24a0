// The Win32 process table, on the test's own children only: copies of a
// small program (platform_child.exe, built beside this one) under other names.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <chrono>
#include <thread>

#include "platform/folders.h"
#include "platform/process.h"
#include "platform/win/win_process.h"
#include "tests/platform/test_support.h"

using namespace mirels::platform;
using mirels::platform::testing::Eventually;
using mirels::platform::testing::ReadAll;
using mirels::platform::testing::TempDir;

namespace {

std::filesystem::path ChildProgram() { return ExecutablePath().parent_path() / "platform_child.exe"; }

// The copy's file name becomes the process name that the table sees. copy_file throws when the
// target exists, so each name can be used once per folder.
std::filesystem::path CopyChild(const TempDir& dir, const std::string& name) {
  auto target = dir / name;
  std::filesystem::copy_file(ChildProgram(), target);
  return target;
}

// UTF-8 text of a path. Copying by iterators works whether u8string() gives char or char8_t.
std::string Text(const std::filesystem::path& p) {
  auto u = p.u8string();
  return std::string(u.begin(), u.end());
}

// Splits a command line with Windows's own parser, which makes it an independent check of the
// quoting, and turns the pieces into UTF-8.
std::vector<std::string> ParseBack(const std::wstring& commandLine) {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(commandLine.c_str(), &argc);
  std::vector<std::string> out;
  for (int i = 0; i < argc; ++i) {
    std::wstring w = argv[i];
    // The first call only measures. The length is passed explicitly, so n counts bytes without a
    // terminator: the single wide character U+00FC gives 2. An empty argument gives 0 and stays an
    // empty string.
    int n = ::WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(n, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    out.push_back(s);
  }
  ::LocalFree(argv);
  return out;
}

// Arguments that a naive join would split, merge or unescape.
const std::vector<std::string> kOddArguments = {
    "",
    "plain",
    "two words",
    "tab\there",
    "say \"hi\"",
    "C:\\Program Files\\",
    "\\\\server\\share\\dir\\",
    "ends in quote\\\"",
    "back\\\\\"slashes",
    "\"",
    "; & | $(id) %PATH% ^ > <",
    "\u00fcn\u00efc\u00f8d\u00e9 \u263a",
};

}  // namespace

TEST(Win32Processes, CommandLineIsParsedBackAsGiven) {
  // One program name needs no quotes and the other has spaces, so both ways of writing the first
  // element are parsed back.
  for (const char* program : {"child.exe", "C:\\Program Files\\My Tools\\child.exe"}) {
    SCOPED_TRACE(program);
    std::vector<std::string> expected{program};
    expected.insert(expected.end(), kOddArguments.begin(), kOddArguments.end());
    EXPECT_EQ(ParseBack(win::CommandLine(program, kOddArguments)), expected);
  }
  // The parser has no escape for a quote within the program name, unlike in the arguments after
  // it, so such a name must be refused.
  EXPECT_THROW(win::CommandLine("bad\"name.exe", {}), EProcessStartError);
}

TEST(Win32Processes, ArgumentsReachTheChildAsTheyAreInItsWorkingFolder) {
  TempDir dir;
  // The scope limits the table to descendants of this process, so programs of the same name
  // started by others are neither counted nor ended.
  auto table = CreateNativeProcessTable({.descendantsOf = CurrentProcessId()});
  // "out.bin" is relative: it turns up in the temporary folder only if the child was started with
  // that as its working folder.
  std::vector<std::string> args{"args", "out.bin"};
  args.insert(args.end(), kOddArguments.begin(), kOddArguments.end());
  ProcessId pid = table->start({Text(ChildProgram()), args, dir.path()});
  EXPECT_GT(pid, 0);
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(dir / "out.bin"); }));
  std::string expected;
  // Each argument is closed by a NUL character, so the empty first argument shows up as a lone
  // NUL. The char literal matters: adding the string "\0" would append nothing.
  for (const auto& a : kOddArguments) expected += a + '\0';
  EXPECT_EQ(ReadAll(dir / "out.bin"), expected);
}

TEST(Win32Processes, StartCountAndEndByName) {
  TempDir dir;
  auto bds = CopyChild(dir, "bds.exe");
  // The decoys hold the wanted name as their end and as their beginning, so a match on part of a
  // name would raise the count above 2.
  auto decoy1 = CopyChild(dir, "xbds.exe");
  auto decoy2 = CopyChild(dir, "bds.exe.old");
  auto table = CreateNativeProcessTable({.descendantsOf = CurrentProcessId()});
  ASSERT_EQ(table->count("bds.exe"), 0);

  ProcessId first = table->start({Text(bds), {"sleep", "60000"}, dir.path()});
  // Started without a working folder, which must be accepted too.
  ProcessId second = table->start({Text(bds), {"sleep", "60000"}, {}});
  table->start({Text(decoy1), {"sleep", "60000"}, {}});
  table->start({Text(decoy2), {"sleep", "60000"}, {}});
  // Polled, as a new process need not be listed at once; the upper case shows that names match
  // ignoring case.
  EXPECT_TRUE(Eventually([&] { return table->count("BDS.EXE") == 2; }));
  auto found = table->matching("bds.exe");
  ASSERT_EQ(found.size(), 2u);
  for (const auto& p : found) {
    EXPECT_TRUE(p.pid == first || p.pid == second);
    EXPECT_TRUE(p.ownedByUser);
    // The child's parent is the test itself, so start() may not put a shell or other helper in
    // between.
    EXPECT_EQ(p.parentPid, CurrentProcessId());
  }

  // TerminateProcess's exit code is seen by a Windows process that holds a handle.
  HANDLE watched = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(first));
  // This must be open before the process is ended: the handle keeps the process object, and with
  // it the exit code, available afterwards.
  ASSERT_NE(watched, nullptr);
  EXPECT_EQ(table->terminateByName("bds.exe"), 2);
  // The wait comes before the exit code is read, because a process that is still running reports
  // STILL_ACTIVE instead.
  EXPECT_EQ(::WaitForSingleObject(watched, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(::GetExitCodeProcess(watched, &code));
  EXPECT_EQ(code, 1u);
  ::CloseHandle(watched);

  EXPECT_TRUE(Eventually([&] { return table->count("bds.exe") == 0; }));
  EXPECT_EQ(table->count("xbds.exe"), 1);  // the others were not touched
  EXPECT_EQ(table->count("bds.exe.old"), 1);
  // The decoys are ended as well, since Windows does not delete the file of a running program and
  // the temporary folder could not be removed.
  EXPECT_EQ(table->terminateByName("xbds.exe"), 1);
  EXPECT_EQ(table->terminateByName("bds.exe.old"), 1);
  // By name: a child of another test in this program may still be ending.
  EXPECT_TRUE(Eventually([&] { return table->count("xbds.exe") + table->count("bds.exe.old") == 0; }));
}

TEST(Win32Processes, StartFailuresAreReported) {
  TempDir dir;
  // A program that does exist, so that the second start below can fail only because of its working
  // folder.
  auto child = CopyChild(dir, "nofolder.exe");
  auto table = CreateNativeProcessTable({.descendantsOf = CurrentProcessId()});
  // Three separate causes, namely a missing program, a missing working folder and a quote in the
  // name, must all surface as the same exception type.
  EXPECT_THROW(table->start({Text(dir / "missing.exe"), {}, {}}), EProcessStartError);
  EXPECT_THROW(table->start({Text(child), {"sleep", "1"}, dir / "no-such-folder"}), EProcessStartError);
  EXPECT_THROW(table->start({"quote\".exe", {}, {}}), EProcessStartError);
  // Nothing was left running: asked by name, since a child of another test
  // in this program may still be ending.
  EXPECT_EQ(table->count("missing.exe"), 0);
  EXPECT_EQ(table->count("nofolder.exe"), 0);
}

// Without a scope the table must include the caller itself, which the descendants-only tables
// above are not asked for.
TEST(Win32Processes, TheUnscopedTableListsThisProcess) {
  EXPECT_EQ(CurrentProcessId(), static_cast<ProcessId>(::GetCurrentProcessId()));
  auto table = CreateNativeProcessTable();
  bool found = false;
  for (const auto& p : table->list()) {
    // Other processes are skipped unchecked, as nothing is known about their names or owners.
    if (p.pid != CurrentProcessId()) continue;
    found = true;
    EXPECT_TRUE(ProcessMatches(p, "tests_platform.exe")) << p.exeName;
    EXPECT_TRUE(p.ownedByUser);
  }
  EXPECT_TRUE(found);
  EXPECT_GT(CurrentWorkingSetBytes(), 0u);
}

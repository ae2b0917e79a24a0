// A registry fixture in Wine's format, served as the current user's hive the
// way the program meets it: on Linux copied into a fresh Wine prefix in a
// temporary folder and read by the platform's Wine-file registry; on Windows
// (the cross build, run under Wine) loaded into a private key of the real
// registry that HKEY_CURRENT_USER is pointed at, and read by the Win32
// backend. Drive C: is a folder of the test, so path tests touch only it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/utf8path.h"
#include "platform/memory/memory_platform.h"
#include "platform/pathmap.h"
#include "platform/registry.h"
#include "platform/settings.h"
#include "tests/portable.h"

#ifdef _WIN32
#include "platform/win/win_registry.h"
#include "tests/platform/win/private_hive.h"
#endif

namespace idetest {

namespace fs = std::filesystem;

inline fs::path FixtureDir() {
  if (const char* s = std::getenv("MIRELS_SOURCE_DIR"); s && *s) return fs::path(s) / "tests/ide/fixtures";
  return fs::path(__FILE__).parent_path() / "fixtures";
}

inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// A fresh temporary folder, removed at the end.
class TempDir {
 public:
  TempDir() : path_(mirels::testing::MakeTempDir("mirels-ide-")) {
    if (path_.empty()) throw std::runtime_error("cannot make a temporary folder");
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

using HiveValues = std::map<std::string, mirels::platform::RegistryValue>;

// Copies every key and value below `path` of one hive into another.
inline void CopyHive(mirels::platform::Registry& from, mirels::platform::Registry& to, const std::string& path = "") {
  auto source = from.openKeyReadOnly(path);
  auto target = to.openKey(path, mirels::platform::RegistryAccess::ReadWrite, true);
  for (const std::string& name : source.valueNames()) target.writeValue(name, *source.readValue(name));
  for (const std::string& sub : source.subkeyNames()) CopyHive(from, to, path.empty() ? sub : path + "\\" + sub);
}

// The keys and values of a hive in Wine's text form, without the times at
// which the keys were written (so two copies of the same keys and values read
// the same).
inline std::string HiveText(mirels::platform::Registry& hive) {
  mirels::platform::memory::MemoryRegistry copy;
  CopyHive(hive, copy);
  std::istringstream in(copy.wineText());
  std::string out, line;
  while (std::getline(in, line)) {
    if (line.rfind("#time=", 0) == 0) continue;
    if (!line.empty() && line[0] == '[')
      if (std::size_t end = line.rfind("] "); end != std::string::npos) line.erase(end + 1);
    out += line + "\n";
  }
  return out;
}

// A hive whose store cannot be read: every use fails, as the Wine-file
// backend's use of a file that does not parse does.
class UnreadableHive : public mirels::platform::Registry {
 public:
  std::unique_ptr<mirels::platform::RegistryKeyBackend> openKeyBackend(std::string_view,
                                                                       mirels::platform::RegistryAccess,
                                                                       bool) override {
    fail();
  }
  bool keyExists(std::string_view) override { fail(); }
  bool deleteKey(std::string_view) override { fail(); }

 private:
  [[noreturn]] static void fail() {
    throw mirels::platform::ERegistryFileError("HKEY_CURRENT_USER", 0, "the hive cannot be read");
  }
};

class WineHive : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix = tmp.path() / "prefix";
    // ("c:" in a Windows path would name a drive.)
    drive = mirels::testing::kWindows ? prefix / "drive_c" : prefix / "dosdevices" / "c:";
    fs::create_directories(drive);
    regFile = prefix / "user.reg";
    fs::copy_file(FixtureDir() / "user.reg", regFile);
    mirels::testing::SetEnv("MIRELS_HOME", mirels::Utf8FromPath(tmp.path()).c_str());
    mirels::platform::Settings settings;
    settings.registry = regFile.string();
    mirels::platform::SetCurrentSettings(settings);
#ifdef _WIN32
    privateHive = std::make_unique<mirels::platform::testing::PrivateHive>();
    win32 = mirels::platform::win::CreateWin32Registry();
    oldRegistry = mirels::platform::SetCurrentUserRegistry(win32);
    LoadFixture();
    auto drives = std::make_shared<mirels::platform::memory::MemoryPathMapper>();
    drives->mapDrive('C', drive);
    oldMapper = mirels::platform::SetCurrentPathMapper(drives);
#else
    oldRegistry = mirels::platform::SetCurrentUserRegistry(nullptr);  // the Wine file of the settings
    oldMapper = mirels::platform::SetCurrentPathMapper(mirels::platform::CreateWinePathMapper(prefix));
#endif
  }
  void TearDown() override {
    mirels::platform::SetCurrentPathMapper(oldMapper);
    mirels::platform::SetCurrentUserRegistry(oldRegistry);
    mirels::platform::ResetCurrentSettings();
#ifdef _WIN32
    win32.reset();
    privateHive.reset();
#endif
  }
  // A folder or file below drive C:, named by its Windows path below C:\.
  fs::path OnDrive(const std::string& windowsTail) {
    std::string t = windowsTail;
    for (char& c : t)
      if (c == '\\') c = '/';
    return drive / t;
  }
  fs::path MakeFolder(const std::string& windowsTail) {
    fs::path p = OnDrive(windowsTail);
    fs::create_directories(p);
    return p;
  }
  // The whole hive in Wine's text form: on Linux the file itself; on Windows
  // the registry's keys and values written in that form.
  std::string Hive() {
#ifdef _WIN32
    return HiveText(*win32);
#else
    return ReadFile(regFile);
#endif
  }
  // Puts the fixture back as it was at the start.
  void ResetHive() {
#ifdef _WIN32
    mirels::platform::SetCurrentUserRegistry(win32);
    for (const std::string& sub : win32->openKeyReadOnly("").subkeyNames()) win32->deleteKey(sub);
    LoadFixture();
#else
    WriteFile(regFile, ReadFile(FixtureDir() / "user.reg"));
#endif
  }
  // Makes the hive's store unreadable and returns the hive as it stays: on
  // Linux a file that no longer parses, on Windows a registry that refuses
  // every use.
  std::string BreakHive() {
#ifdef _WIN32
    mirels::platform::SetCurrentUserRegistry(std::make_shared<UnreadableHive>());
    return Hive();
#else
    std::string broken = Hive() + "\n[unterminated key\n";
    WriteFile(regFile, broken);
    return broken;
#endif
  }
  // Every value of the hive by "key>name" (names in upper case).
  using Values = HiveValues;
  static Values AllValues() {
    Values out;
    addValues(mirels::platform::CurrentUserRegistry(), "", out);
    return out;
  }
  // The entries of `after` that are new or differ from `before`, and those
  // of `before` that are gone.
  static std::vector<std::string> Changes(const Values& before, const Values& after) {
    std::vector<std::string> out;
    for (const auto& [k, v] : after) {
      auto b = before.find(k);
      if (b == before.end())
        out.push_back("new " + k + "=" + v.text());
      else if (!(b->second == v))
        out.push_back("changed " + k + "=" + v.text());
    }
    for (const auto& [k, v] : before)
      if (!after.count(k)) out.push_back("gone " + k);
    return out;
  }

  static void addValues(mirels::platform::Registry& reg, const std::string& path, Values& out) {
    auto key = reg.openKeyReadOnly(path);
    for (const std::string& name : key.valueNames())
      out[mirels::platform::FoldName(path) + ">" + mirels::platform::FoldName(name)] = *key.readValue(name);
    for (const std::string& sub : key.subkeyNames()) addValues(reg, path.empty() ? sub : path + "\\" + sub, out);
  }

  TempDir tmp;
  mirels::platform::memory::MemoryPlatform fake;  // environment, processes, shell, folders
  fs::path prefix, drive, regFile;
  std::shared_ptr<mirels::platform::Registry> oldRegistry;
  std::shared_ptr<mirels::platform::PathMapper> oldMapper;
#ifdef _WIN32
  std::unique_ptr<mirels::platform::testing::PrivateHive> privateHive;
  std::shared_ptr<mirels::platform::Registry> win32;

 private:
  void LoadFixture() {
    mirels::platform::memory::MemoryRegistry fixture;
    fixture.loadWineText(ReadFile(FixtureDir() / "user.reg"));
    CopyHive(fixture, *win32);
  }
#endif
};

}  // namespace idetest

// A registry fixture in Wine's format, copied into a fresh Wine prefix in a
// temporary folder and served by the platform's Wine-file registry; the
// prefix's drive C: is a folder of the test, so path tests touch only it.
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

// Why these tests stand aside on Windows: there the IDE's settings are the
// system's own registry and its paths are the system's, not a Wine prefix's
// registry file and drive folders.
inline constexpr const char* kWinePrefixOnly = "a Wine prefix's registry file and drive folders exist only on Linux";

class WineHive : public ::testing::Test {
 protected:
  void SetUp() override {
    MIRELS_POSIX_ONLY(kWinePrefixOnly);
    prefix = tmp.path() / "prefix";
    drive = prefix / "dosdevices" / "c:";
    fs::create_directories(drive);
    regFile = prefix / "user.reg";
    fs::copy_file(FixtureDir() / "user.reg", regFile);
    mirels::testing::SetEnv("MIRELS_HOME", mirels::Utf8FromPath(tmp.path()).c_str());
    mirels::platform::Settings settings;
    settings.registry = regFile.string();
    mirels::platform::SetCurrentSettings(settings);
    oldRegistry = mirels::platform::SetCurrentUserRegistry(nullptr);  // the Wine file of the settings
    oldMapper = mirels::platform::SetCurrentPathMapper(mirels::platform::CreateWinePathMapper(prefix));
  }
  void TearDown() override {
    mirels::platform::SetCurrentPathMapper(oldMapper);
    mirels::platform::SetCurrentUserRegistry(oldRegistry);
    mirels::platform::ResetCurrentSettings();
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
  std::string Hive() { return ReadFile(regFile); }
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
};

}  // namespace idetest

#include "platform/settings.h"

#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>

#include "foundation/core/text.h"
#include "platform/detail.h"
#include "platform/environment.h"
#include "platform/folders.h"

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace mirels::platform {

ESettingsError::ESettingsError(const std::string& file, int line, const std::string& what)
    : std::runtime_error("Settings file " + file + (line > 0 ? ", line " + std::to_string(line) : "") + ": " +
                         what),
      file_(file),
      line_(line) {}

namespace {

struct Key {
  const char* name;
  const char* variable;
  std::string Settings::*field = nullptr;
  std::uint64_t Settings::*number = nullptr;  // a positive whole number instead
};

const Key kKeys[] = {
    {"LogHost", "MIRELS_LOG_HOST", &Settings::logHost},
    {"FileServer", "MIRELS_FILE_SERVER", &Settings::fileServer},
    {"IconServer", "MIRELS_ICON_SERVER", &Settings::iconServer},
    {"Registry", "MIRELS_REGISTRY", &Settings::registry},
    {"IDELauncher", "MIRELS_IDE_LAUNCHER", &Settings::ideLauncher},
    {"WelcomeHost", "MIRELS_WELCOME_HOST", &Settings::welcomeHost},
    {"LogQueueBytes", "MIRELS_LOG_QUEUE_BYTES", nullptr, &Settings::logQueueBytes},
};

// Stores a value; false when a number is asked for and the text is none.
bool Store(Settings& s, const Key& key, std::string_view value) {
  if (key.field) {
    s.*(key.field) = std::string(value);
    return true;
  }
  if (value.empty() || value.size() > 19) return false;
  std::uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (n == 0) return false;
  s.*(key.number) = n;
  return true;
}

void ReadFile(Settings& s, const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return;  // no file: defaults
    throw ESettingsError(file.string(), 0, "cannot be read");
  }
  std::set<std::string> seen;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::string_view text = line;
    if (number == 1 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    text = detail::Trim(text);
    if (text.empty() || text[0] == ';' || text[0] == '#') continue;
    auto fail = [&](const std::string& what) { return ESettingsError(file.string(), number, what); };
    if (text[0] == '[') {
      if (text.back() != ']') throw fail("section line without closing ']'");
      std::string_view section = detail::Trim(text.substr(1, text.size() - 2));
      if (!mirels::SameText(section, "Mirels"))
        throw fail("unknown section [" + std::string(section) + "] (only [Mirels] is known)");
      continue;
    }
    std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) throw fail("'key=value' expected");
    std::string_view name = detail::Trim(text.substr(0, eq));
    std::string_view value = detail::Trim(text.substr(eq + 1));
    if (name.empty()) throw fail("empty key");
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    const Key* key = nullptr;
    for (const Key& k : kKeys)
      if (mirels::SameText(name, k.name)) key = &k;
    if (!key) throw fail("unknown key '" + std::string(name) + "'");
    if (!seen.insert(key->name).second) throw fail("key '" + std::string(key->name) + "' given twice");
    if (!Store(s, *key, value)) throw fail("'" + std::string(key->name) + "' must be a positive whole number");
  }
}

std::mutex gMutex;
std::optional<Settings> gCurrent;

}  // namespace

Settings Settings::Load(const std::filesystem::path& iniFile, Environment& environment) {
  Settings s;
  ReadFile(s, iniFile);
  for (const Key& k : kKeys) {
    auto v = environment.get(k.variable);
    if (v && !v->empty() && !Store(s, k, *v))
      throw ESettingsError(k.variable, 0, "must be a positive whole number, not '" + *v + "'");
  }
  return s;
}

std::filesystem::path Settings::DefaultFile() { return AppDir() / "mirels.ini"; }

Settings CurrentSettings() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gCurrent) gCurrent = Settings::Load(Settings::DefaultFile(), CurrentEnvironment());
  return *gCurrent;
}

void SetCurrentSettings(const Settings& settings) {
  std::lock_guard<std::mutex> lock(gMutex);
  gCurrent = settings;
}

void ResetCurrentSettings() {
  std::lock_guard<std::mutex> lock(gMutex);
  gCurrent.reset();
}

std::filesystem::path RegistryFilePath(const Settings& settings, Environment& environment) {
  if (!settings.registry.empty()) return std::filesystem::path(settings.registry);
  std::string prefix = environment.value("WINEPREFIX");
  if (!prefix.empty()) return std::filesystem::path(prefix) / "user.reg";
  std::string home = environment.value("HOME");
#ifndef _WIN32
  if (home.empty())
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) home = pw->pw_dir;
#endif
  return std::filesystem::path(home) / ".wine" / "user.reg";
}

std::filesystem::path RegistryFilePath() { return RegistryFilePath(CurrentSettings(), CurrentEnvironment()); }

}  // namespace mirels::platform

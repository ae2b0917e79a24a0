#include "platform/settings.h"

#include <charconv>
#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>

#include "core/text.h"
#include "core/utf8path.h"
#include "platform/detail.h"
#include "platform/environment.h"
#include "platform/folders.h"

namespace mirels::platform {

ESettingsError::ESettingsError(const std::string& file, int line, const std::string& what)
    : std::runtime_error("Settings file " + file + (line > 0 ? ", line " + std::to_string(line) : "") + ": " + what),
      file_(file),
      line_(line) {}

namespace {

// Sets one setting from its text; answers what is wrong with the text, or
// nothing.
using Setter = std::optional<std::string> (*)(Settings&, std::string_view);

template <std::string Settings::*Field>
std::optional<std::string> SetText(Settings& s, std::string_view v) {
  s.*Field = std::string(v);
  return std::nullopt;
}

// A positive number of seconds ("30", "2.5"), kept in milliseconds.
template <std::chrono::milliseconds Settings::*Field>
std::optional<std::string> SetSeconds(Settings& s, std::string_view v) {
  double seconds = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), seconds);
  if (ec != std::errc() || end != v.data() + v.size() || !(seconds > 0) || seconds > 86400)
    return "'" + std::string(v) + "' is no number of seconds between 0 and 86400";
  s.*Field = std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000 + 0.5));
  if ((s.*Field).count() == 0) s.*Field = std::chrono::milliseconds(1);
  return std::nullopt;
}

std::optional<std::string> SetMaxResponse(Settings& s, std::string_view v) {
  std::uint64_t mb = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), mb);
  if (ec != std::errc() || end != v.data() + v.size() || mb == 0 || mb > 1024 * 1024)
    return "'" + std::string(v) + "' is no whole number of megabytes between 1 and 1048576";
  s.maxResponseBytes = mb * 1024 * 1024;
  return std::nullopt;
}

// A positive whole number (a count of bytes, ...).
template <std::uint64_t Settings::*Field>
std::optional<std::string> SetPositiveWhole(Settings& s, std::string_view v) {
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size() || n == 0)
    return "'" + std::string(v) + "' is no positive whole number";
  s.*Field = n;
  return std::nullopt;
}

struct Key {
  const char* name;
  const char* variable;
  Setter set;
};

const Key kKeys[] = {
    {"LogHost", "MIRELS_LOG_HOST", &SetText<&Settings::logHost>},
    {"FileServer", "MIRELS_FILE_SERVER", &SetText<&Settings::fileServer>},
    {"IconServer", "MIRELS_ICON_SERVER", &SetText<&Settings::iconServer>},
    {"Registry", "MIRELS_REGISTRY", &SetText<&Settings::registry>},
    {"IDELauncher", "MIRELS_IDE_LAUNCHER", &SetText<&Settings::ideLauncher>},
    {"WelcomeHost", "MIRELS_WELCOME_HOST", &SetText<&Settings::welcomeHost>},
    {"ConnectTimeout", "MIRELS_CONNECT_TIMEOUT", &SetSeconds<&Settings::connectTimeout>},
    {"CallTimeout", "MIRELS_CALL_TIMEOUT", &SetSeconds<&Settings::callTimeout>},
    {"MaxResponseMB", "MIRELS_MAX_RESPONSE_MB", &SetMaxResponse},
    {"LogQueueBytes", "MIRELS_LOG_QUEUE_BYTES", &SetPositiveWhole<&Settings::logQueueBytes>},
};

void ReadFile(Settings& s, const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return;  // no file: defaults
    throw ESettingsError(Utf8FromPath(file), 0, "cannot be read");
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
    auto fail = [&](const std::string& what) { return ESettingsError(Utf8FromPath(file), number, what); };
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
    if (auto wrong = key->set(s, value)) throw fail("'" + std::string(key->name) + "': " + *wrong);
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
    if (v && !v->empty())
      if (auto wrong = k.set(s, *v)) throw ESettingsError(std::string("environment variable ") + k.variable, 0, *wrong);
  }
  return s;
}

HttpLimits Settings::httpLimits() const {
  HttpLimits limits;
  limits.connect = connectTimeout;
  limits.total = callTimeout;
  limits.maxBody = maxResponseBytes;
  return limits;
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
  if (!settings.registry.empty()) return PathFromUtf8(settings.registry);
  std::string prefix = environment.value("WINEPREFIX");
  if (!prefix.empty()) return PathFromUtf8(prefix) / "user.reg";
  std::string home = environment.value("HOME");
  std::filesystem::path folder = home.empty() ? AccountHomeFolder() : PathFromUtf8(home);
  return folder / ".wine" / "user.reg";
}

std::filesystem::path RegistryFilePath() { return RegistryFilePath(CurrentSettings(), CurrentEnvironment()); }

}  // namespace mirels::platform

/*
 * Builds the settings in layers: the defaults of Settings, then the key=value file, then the
 * environment, so a later layer wins. A single table, kKeys, ties each key to its variable, its
 * setter and the text for messages, and both layers pass their values through Apply. A refused
 * value leaves the earlier one in place and adds a warning, while a malformed line stops the load
 * with ESettingsError. The process-wide copy in gCurrent is loaded on first use under gMutex and
 * handed out by value.
 */
#include "platform/settings.h"

#include <charconv>
#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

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

// ---- what a value may be ----

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Dotted decimal, four numbers from 0 to 255 without leading zeros.
bool IsIPv4(std::string_view v) {
  int parts = 0;
  std::size_t i = 0;
  while (parts < 4) {
    std::size_t start = i;
    unsigned value = 0;
    while (i < v.size() && IsDigit(v[i]) && i - start < 3) value = value * 10 + static_cast<unsigned>(v[i++] - '0');
    // At most three digits are taken, so value stays below 1000. In "1.2.3.1234" the fourth digit
    // is left over and fails the closing length check; "01" fails on its leading zero, while a
    // plain "0" passes.
    std::size_t n = i - start;
    if (n == 0 || value > 255 || (n > 1 && v[start] == '0')) return false;
    if (++parts < 4) {
      if (i >= v.size() || v[i] != '.') return false;
      ++i;
    }
  }
  return i == v.size();
}

// Groups of one to four hex digits between colons, eight of them or fewer
// with one "::", the last two may be an IPv4 address.
bool IsIPv6(std::string_view v) {
  // 45 is the longest form: six groups of four digits with their colons (30) and a dotted tail of
  // 15.
  if (v.empty() || v.size() > 45) return false;
  int groups = 0;
  bool gap = false;
  std::size_t i = 0;
  // A leading "::" is taken whole here, since the loop expects a digit first. "::" alone then
  // skips the loop and passes with no groups and a gap.
  if (v.substr(0, 2) == "::") {
    gap = true;
    i = 2;
  } else if (v[0] == ':') {
    return false;
  }
  while (i < v.size()) {
    std::size_t start = i;
    while (i < v.size() && IsHex(v[i]) && i - start < 5) ++i;
    if (i < v.size() && v[i] == '.') {  // an IPv4 tail, in place of two groups
      // The digits just scanned are the tail's first number, so the check goes back to start.
      // IsIPv4 must use up the whole rest, which means nothing can follow the tail.
      if (!IsIPv4(v.substr(start))) return false;
      groups += 2;
      i = v.size();
      break;
    }
    std::size_t n = i - start;
    // The scan takes up to five digits so that an overlong group shows here as n == 5 instead of
    // being split.
    if (n == 0 || n > 4) return false;
    ++groups;
    if (i == v.size()) break;
    if (v[i] != ':') return false;
    ++i;
    if (i < v.size() && v[i] == ':') {
      if (gap) return false;
      gap = true;
      ++i;
    } else if (i == v.size()) {
      return false;  // a single colon at the end
    }
  }
  return gap ? groups < 8 : groups == 8;
}

// Labels of letters, digits, '-' and '_' (not at a label's ends for '-'),
// 1 to 63 characters each, at most 253 in all; all-digit labels must make an
// IPv4 address.
bool IsHostName(std::string_view v) {
  if (v.empty() || v.size() > 253) return false;
  bool allDigits = true;
  std::size_t start = 0;
  // Runs one step past the end so that the last label is closed by the same branch as the others.
  // The n == 0 test comes first there and keeps v[start] and v[i - 1] within the text; it also
  // refuses a trailing dot.
  for (std::size_t i = 0; i <= v.size(); ++i) {
    if (i == v.size() || v[i] == '.') {
      std::size_t n = i - start;
      if (n == 0 || n > 63 || v[start] == '-' || v[i - 1] == '-') return false;
      start = i + 1;
      continue;
    }
    char c = v[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !IsDigit(c) && c != '-' && c != '_') return false;
    if (!IsDigit(c)) allDigits = false;
  }
  // "10.0.0" and "1234" are refused as incomplete addresses, while "10.0.0.a" passes as a name.
  return !allDigits || IsIPv4(v);
}

// host[:port], the host a name, an IPv4 address or an IPv6 address in
// brackets, the port from 1 to 65535.
bool IsHostPort(std::string_view v) {
  std::string_view rest;
  if (!v.empty() && v[0] == '[') {
    std::size_t close = v.find(']');
    // For "[::1]:80" close is 4, so "::1" is checked and ":80" remains for the port.
    if (close == std::string_view::npos || !IsIPv6(v.substr(1, close - 1))) return false;
    rest = v.substr(close + 1);
  } else {
    std::size_t colon = v.find(':');
    // An IPv6 address without brackets fails: "::1" has an empty host here, and "fe80::1" leaves
    // "::1", whose second colon is no port digit.
    if (!IsHostName(v.substr(0, colon))) return false;
    if (colon != std::string_view::npos) rest = v.substr(colon);
  }
  if (rest.empty()) return true;
  // The colon and at most five digits, so port cannot pass 99999 and the sum below cannot
  // overflow. "host:" with nothing after the colon is refused.
  if (rest[0] != ':' || rest.size() < 2 || rest.size() > 6) return false;
  unsigned port = 0;
  for (char c : rest.substr(1)) {
    if (!IsDigit(c)) return false;
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  return port >= 1 && port <= 65535;
}

// A file or program: UTF-8 without control characters, at most 4096 bytes.
bool IsPathText(std::string_view v) {
  if (v.size() > 4096 || !IsValidUtf8(v)) return false;
  // The bytes must be unsigned: as signed char, those of multi-byte UTF-8 characters would be
  // negative and count as control characters.
  for (unsigned char c : v)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

// A number of seconds within [lo, hi], kept in milliseconds.
bool ParseSeconds(std::string_view v, double lo, double hi, std::chrono::milliseconds& out) {
  double seconds = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), seconds);
  // The whole text must be used up, so "5s" fails. The range test is written as a negation so that
  // NaN, which from_chars can read, fails it too. On failure out keeps its value.
  if (ec != std::errc() || end != v.data() + v.size() || !(seconds >= lo && seconds <= hi)) return false;
  // Adding 0.5 rounds to the nearest millisecond: 0.1006 gives 101.1, cut to 101.
  out = std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000 + 0.5));
  return true;
}

// A whole number within [lo, hi].
bool ParseWhole(std::string_view v, std::uint64_t lo, std::uint64_t hi, std::uint64_t& out) {
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // A minus sign does not parse for an unsigned type, and a number too large for 64 bits comes
  // back in ec, so neither can wrap into the range.
  if (ec != std::errc() || end != v.data() + v.size() || n < lo || n > hi) return false;
  out = n;
  return true;
}

// ---- the keys ----

// Sets one setting from its text; false when the text is not accepted.
using Setter = bool (*)(Settings&, std::string_view);
// The setting's value as the messages show it.
using Shower = std::string (*)(const Settings&);

// The field and its check are template arguments, so each instantiation is a plain function that
// fits Setter and can stand in the table.
template <std::string Settings::*Field, bool (*Valid)(std::string_view)>
bool SetText(Settings& s, std::string_view v) {
  if (!Valid(v)) return false;
  s.*Field = std::string(v);
  return true;
}

template <std::string Settings::*Field>
std::string ShowText(const Settings& s) {
  return s.*Field;
}

// The icon server may name its scheme: "http://icons.example:8080".
bool IsIconServer(std::string_view v) {
  for (std::string_view scheme : {"http://", "https://"})
    if (v.size() > scheme.size() && mirels::SameText(v.substr(0, scheme.size()), scheme)) {
      v.remove_prefix(scheme.size());
      if (!v.empty() && v.back() == '/') v.remove_suffix(1);
      break;
    }
  return IsHostPort(v);
}

// Unlike Registry, where an empty text selects the fallback path, a program must be named.
bool IsProgram(std::string_view v) { return !v.empty() && IsPathText(v); }

// The low bound is given in tenths of a second to stay an integer argument: 1 means 0.1. kHigh is
// in whole seconds.
template <std::chrono::milliseconds Settings::*Field, int kLowTenths, int kHigh>
bool SetSeconds(Settings& s, std::string_view v) {
  return ParseSeconds(v, kLowTenths / 10.0, kHigh, s.*Field);
}

template <std::chrono::milliseconds Settings::*Field>
std::string ShowSeconds(const Settings& s) {
  std::string t = SecondsText(s.*Field);
  return t.substr(0, t.size() - 2);  // without " s"
}

bool SetMaxResponse(Settings& s, std::string_view v) {
  std::uint64_t mb = 0;
  if (!ParseWhole(v, 1, 1024, mb)) return false;
  // MiB to bytes: 64 becomes 67108864. ShowMaxResponse shifts back, which is exact for whole MiB.
  s.maxResponseBytes = mb << 20;
  return true;
}
std::string ShowMaxResponse(const Settings& s) { return std::to_string(s.maxResponseBytes >> 20); }

bool SetLogQueue(Settings& s, std::string_view v) {
  // The bounds are 65536 and 1073741824; the accepted text in kKeys repeats them and must change
  // with them.
  return ParseWhole(v, std::uint64_t{64} << 10, std::uint64_t{1} << 30, s.logQueueBytes);
}
std::string ShowLogQueue(const Settings& s) { return std::to_string(s.logQueueBytes); }

constexpr const char* kHostRange =
    "host[:port], the host a name, an IPv4 address or an IPv6 address in brackets, the port from 1 to 65535";

// One row per setting. The accepted text is only shown in warnings, not checked, so it has to be
// kept in step with what the setter takes.
struct Key {
  const char* name;
  const char* variable;
  Setter set;
  Shower show;
  const char* accepted;
};

// A new row makes a key known to both the file and the environment. The row order is also the
// order in which variables are applied and their warnings listed.
const Key kKeys[] = {
    {"LogHost", "MIRELS_LOG_HOST", &SetText<&Settings::logHost, &IsHostPort>, &ShowText<&Settings::logHost>,
     kHostRange},
    {"FileServer", "MIRELS_FILE_SERVER", &SetText<&Settings::fileServer, &IsHostPort>, &ShowText<&Settings::fileServer>,
     kHostRange},
    {"IconServer", "MIRELS_ICON_SERVER", &SetText<&Settings::iconServer, &IsIconServer>,
     &ShowText<&Settings::iconServer>, "[http:// or https://]host[:port], as for FileServer"},
    {"Registry", "MIRELS_REGISTRY", &SetText<&Settings::registry, &IsPathText>, &ShowText<&Settings::registry>,
     "a file, in UTF-8 without control characters, at most 4096 bytes"},
    {"IDELauncher", "MIRELS_IDE_LAUNCHER", &SetText<&Settings::ideLauncher, &IsProgram>,
     &ShowText<&Settings::ideLauncher>, "a program, in UTF-8 without control characters, at most 4096 bytes"},
    {"WelcomeHost", "MIRELS_WELCOME_HOST", &SetText<&Settings::welcomeHost, &IsHostPort>,
     &ShowText<&Settings::welcomeHost>, kHostRange},
    {"ConnectTimeout", "MIRELS_CONNECT_TIMEOUT", &SetSeconds<&Settings::connectTimeout, 1, 300>,
     &ShowSeconds<&Settings::connectTimeout>, "seconds from 0.1 to 300"},
    {"CallTimeout", "MIRELS_CALL_TIMEOUT", &SetSeconds<&Settings::callTimeout, 1, 3600>,
     &ShowSeconds<&Settings::callTimeout>, "seconds from 0.1 to 3600"},
    {"MaxResponseMB", "MIRELS_MAX_RESPONSE_MB", &SetMaxResponse, &ShowMaxResponse,
     "a whole number of MB from 1 to 1024"},
    {"LogQueueBytes", "MIRELS_LOG_QUEUE_BYTES", &SetLogQueue, &ShowLogQueue,
     "a whole number of bytes from 65536 to 1073741824"},
};

// A value as a message quotes it: printable ASCII as it stands, any other
// byte as \xHH, at most 80 bytes of it.
std::string Quoted(std::string_view v) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "'";
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i == 80) {
      out += "...";
      break;
    }
    unsigned char c = static_cast<unsigned char>(v[i]);
    // The backslash is escaped as well, so a literal "\x0A" in a value cannot be mistaken for a
    // line feed byte.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out + "'";
}

// Sets `key` from `value`; a value that is not accepted leaves what was
// there and adds a warning that names where it came from.
void Apply(Settings& s, const Key& key, std::string_view value, const std::string& where) {
  // Setters change nothing when they refuse, so the value shown below is the one that stays in
  // use.
  if (key.set(s, value)) return;
  const std::string now = key.show(s);
  std::string kept;
  // The file is applied before the environment and takes each key once, so a value that differs
  // from the default here can only have come from the file.
  if (now == key.show(Settings()))
    kept = now.empty() ? "the default (empty) is used" : "the default " + Quoted(now) + " is used";
  else
    kept = Quoted(now) + " from the settings file stays in use";
  s.warnings.push_back(where + ": " + key.name + " " + Quoted(value) + " is refused (accepted: " + key.accepted +
                       "); " + kept);
}

void ReadFile(Settings& s, const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::error_code ec;
    // A missing file is normal, but one that exists and cannot be opened is an error, so that its
    // settings are not silently ignored.
    if (!std::filesystem::exists(file, ec)) return;  // no file: defaults
    throw ESettingsError(Utf8FromPath(file), 0, "cannot be read");
  }
  std::set<std::string> seen;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::string_view text = line;
    // A UTF-8 byte-order mark would otherwise become part of the first key's name.
    if (number == 1 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    text = detail::Trim(text);
    if (text.empty() || text[0] == ';' || text[0] == '#') continue;
    auto fail = [&](const std::string& what) { return ESettingsError(Utf8FromPath(file), number, what); };
    if (text[0] == '[') {
      if (text.back() != ']') throw fail("section line without closing ']'");
      std::string_view section = detail::Trim(text.substr(1, text.size() - 2));
      // The section line changes no state: keys are read the same before it, after it or without
      // it.
      if (!mirels::SameText(section, "Mirels"))
        throw fail("unknown section [" + std::string(section) + "] (only [Mirels] is known)");
      continue;
    }
    // Splits at the first '=', so a value may hold further ones.
    std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) throw fail("'key=value' expected");
    std::string_view name = detail::Trim(text.substr(0, eq));
    std::string_view value = detail::Trim(text.substr(eq + 1));
    if (name.empty()) throw fail("empty key");
    // Trimming came first, so blanks inside the quotes are kept. The size test keeps a single '"'
    // from counting as both quotes.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    const Key* key = nullptr;
    for (const Key& k : kKeys)
      if (mirels::SameText(name, k.name)) key = &k;
    if (!key) throw fail("unknown key '" + std::string(name) + "'");
    // The table's spelling is stored, so "loghost" after "LogHost" is a repeat. A first value that
    // is refused still counts as given.
    if (!seen.insert(key->name).second) throw fail("key '" + std::string(key->name) + "' given twice");
    Apply(s, *key, value, "Settings file " + Utf8FromPath(file) + ", line " + std::to_string(number));
  }
}

std::mutex gMutex;
// Empty until the first use and again after ResetCurrentSettings(); touched only with gMutex held.
std::optional<Settings> gCurrent;

}  // namespace

Settings Settings::Load(const std::filesystem::path& iniFile, Environment& environment) {
  Settings s;
  // The file must come before the variables, both for their precedence and for the wording of
  // Apply's warnings.
  ReadFile(s, iniFile);
  for (const Key& k : kKeys) {
    auto v = environment.get(k.variable);
    // An empty variable is passed over, so the environment cannot blank a Registry path that the
    // file sets.
    if (v && !v->empty()) Apply(s, k, *v, std::string("Environment variable ") + k.variable);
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

// Follows AppDir(), so MIRELS_HOME moves the settings file as well.
std::filesystem::path Settings::DefaultFile() { return AppDir() / "mirels.ini"; }

Settings CurrentSettings() {
  std::lock_guard<std::mutex> lock(gMutex);
  // Loading under the lock lets concurrent first callers share one load. If Load throws, gCurrent
  // stays empty and the next call tries again. Load must not call CurrentSettings(), since the
  // mutex is not recursive.
  if (!gCurrent) gCurrent = Settings::Load(Settings::DefaultFile(), CurrentEnvironment());
  return *gCurrent;
}

// Called before the first use, this also keeps the default file from being read. Copies already
// handed out do not change.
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
  // value() gives an empty text for an unset variable, so unset and empty both move on to the next
  // choice.
  std::string prefix = environment.value("WINEPREFIX");
  if (!prefix.empty()) return PathFromUtf8(prefix) / "user.reg";
  std::string home = environment.value("HOME");
  // The account's home folder is asked for only when HOME gives nothing.
  std::filesystem::path folder = home.empty() ? AccountHomeFolder() : PathFromUtf8(home);
  return folder / ".wine" / "user.reg";
}

std::filesystem::path RegistryFilePath() { return RegistryFilePath(CurrentSettings(), CurrentEnvironment()); }

}  // namespace mirels::platform

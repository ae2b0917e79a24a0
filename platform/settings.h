// The program's own settings: mirels.ini beside the executable (AppDir()),
// each key overridable by an environment variable.
//
//   key            environment variable     default    accepted
//   LogHost        MIRELS_LOG_HOST          localhost  host[:port] (the log server; port 7337 unless given)
//   FileServer     MIRELS_FILE_SERVER       localhost  host[:port]
//   IconServer     MIRELS_ICON_SERVER       localhost  [http:// or https://]host[:port]
//   Registry       MIRELS_REGISTRY          (empty)    a file (see RegistryFilePath)
//   IDELauncher    MIRELS_IDE_LAUNCHER      wine       a program that starts the IDE
//   WelcomeHost    MIRELS_WELCOME_HOST      localhost  host[:port] (the welcome page's)
//   ConnectTimeout MIRELS_CONNECT_TIMEOUT   5          seconds to connect to a server, 0.1 to 300
//   CallTimeout    MIRELS_CALL_TIMEOUT      30         seconds one server call may take in all, 0.1 to 3600
//   MaxResponseMB  MIRELS_MAX_RESPONSE_MB   64         the largest answer accepted, in MiB, 1 to 1024
//   LogQueueBytes  MIRELS_LOG_QUEUE_BYTES   67108864   the most bytes of log records waiting for the
//                                                      viewer (64 MiB), 65536 to 1073741824
//
// A host is a name (letters, digits, '-', '_' in dot-separated labels), an
// IPv4 address or an IPv6 address in brackets; a port is 1 to 65535. Files
// and programs are UTF-8 without control characters, at most 4096 bytes.
//
// File format: "key=value" lines, keys ignoring case, blanks around keys and
// values dropped, an optional pair of double quotes around a value removed,
// blank lines and lines starting with ';' or '#' skipped, an optional
// "[Mirels]" section line. Anything else (a line without '=', an unknown key
// or section, a key given twice) is an error naming the file and the line.
// An environment variable that is set and not empty wins over the file. A
// value that is not accepted is not an error: the setting keeps its default
// (or the file's value, for a variable) and a warning says so, naming the
// file and the line or the variable, the value, what is accepted and what is
// used instead.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/http.h"

namespace mirels::platform {

class Environment;

class ESettingsError : public std::runtime_error {
 public:
  ESettingsError(const std::string& file, int line, const std::string& what);
  const std::string& file() const { return file_; }
  int line() const { return line_; }

 private:
  std::string file_;
  int line_;
};

struct Settings {
  std::string logHost = "localhost";
  std::string fileServer = "localhost";
  std::string iconServer = "localhost";
  std::string registry;  // empty: the Wine prefix's user.reg
  std::string ideLauncher = "wine";
  std::string welcomeHost = "localhost";
  // Bounds of every call to a server (the file server, the serializer's
  // download); the icon downloader keeps its own shorter ones.
  std::chrono::milliseconds connectTimeout{5000};
  std::chrono::milliseconds callTimeout{30000};
  std::uint64_t maxResponseBytes = 64ull * 1024 * 1024;

  // connectTimeout, callTimeout and maxResponseBytes as HTTP limits.
  HttpLimits httpLimits() const;
  std::uint64_t logQueueBytes = std::uint64_t{64} << 20;

  // One message per value that was not accepted, in the order read: "Settings
  // file /opt/mirels/mirels.ini, line 3: CallTimeout '0.0001' is refused
  // (accepted: seconds from 0.1 to 3600); the default '30' is used".
  std::vector<std::string> warnings;

  // Defaults, then the file (when it exists), then the environment.
  // Raises ESettingsError for a malformed file; values that are not accepted
  // are left out and listed in `warnings`.
  static Settings Load(const std::filesystem::path& iniFile, Environment& environment);
  // The file's name: AppDir() / "mirels.ini".
  static std::filesystem::path DefaultFile();
};

// The process-wide settings, loaded from Settings::DefaultFile() with
// CurrentEnvironment() on first use (raises ESettingsError when malformed).
Settings CurrentSettings();
// Replaces them (tests); ResetCurrentSettings() makes the next use load again.
void SetCurrentSettings(const Settings& settings);
void ResetCurrentSettings();

// The registry file: the setting "Registry" when not empty, else
// $WINEPREFIX/user.reg, else $HOME/.wine/user.reg.
std::filesystem::path RegistryFilePath(const Settings& settings, Environment& environment);
std::filesystem::path RegistryFilePath();  // current settings and environment

}  // namespace mirels::platform

// The program's own settings: mirels.ini beside the executable (AppDir()),
// each key overridable by an environment variable.
//
//   key          environment variable   default
//   LogHost      MIRELS_LOG_HOST        localhost   the log server's host
//   FileServer   MIRELS_FILE_SERVER     localhost   the file server's host[:port]
//   IconServer   MIRELS_ICON_SERVER     localhost   the icon server's host[:port]
//   Registry     MIRELS_REGISTRY        (empty)     the registry file (see RegistryFilePath)
//   IDELauncher  MIRELS_IDE_LAUNCHER    wine        the program that starts the IDE
//   WelcomeHost  MIRELS_WELCOME_HOST    localhost   the start page's host (welcome page)
//   ConnectTimeout MIRELS_CONNECT_TIMEOUT 5         seconds to connect to a server
//   CallTimeout  MIRELS_CALL_TIMEOUT    30          seconds one server call may take in all
//   MaxResponseMB MIRELS_MAX_RESPONSE_MB 64         the largest answer accepted, in MiB
//   LogQueueBytes MIRELS_LOG_QUEUE_BYTES 67108864  the most bytes of log records
//                                                   waiting for the viewer (64 MiB);
//                                                   a positive whole number
//
// File format: "key=value" lines, keys ignoring case, blanks around keys and
// values dropped, an optional pair of double quotes around a value removed,
// blank lines and lines starting with ';' or '#' skipped, an optional
// "[Mirels]" section line. Anything else (a line without '=', an unknown key
// or section, a key given twice) is an error naming the file and the line.
// An environment variable that is set and not empty wins over the file. A
// time is a positive number of seconds ("30", "0.5"); a size a whole number.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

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

  // Defaults, then the file (when it exists), then the environment.
  // Raises ESettingsError for a malformed file.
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

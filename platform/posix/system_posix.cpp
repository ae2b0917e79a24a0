// Linux: executable path, environment block, device identity, special
// folders, desktop shell, the native path mapper (into the Wine prefix).
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>

#include "core/utf8path.h"
#include "platform/detail.h"
#include "platform/device.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/pathmap.h"
#include "platform/posix/wine_registry.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/settings.h"
#include "platform/shell.h"

// Answers questions about the program's surroundings: its own path, environment, device, user and
// special folders. The Create functions at the end hand out the implementations behind the
// platform's interfaces. Folder names come from the registry files in the Wine prefix and are
// Windows paths, with fixed defaults when the registry has no entry. Lookups here mostly report
// failure as an empty result, so callers must check for that.
extern char** environ;

namespace mirels::platform {

// --- executable -----------------------------------------------------------------

std::filesystem::path ExecutablePath() {
  std::error_code ec;
  // The error_code overload does not throw; a failure gives an empty path.
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

std::filesystem::path AccountHomeFolder() {
  // Looks up the real user id in the account database and does not consult HOME. The text belongs
  // to getpwuid and may be overwritten by its next call; the return value copies it.
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

// --- environment ----------------------------------------------------------------

namespace {

class PosixEnvironment : public Environment {
 public:
  std::vector<std::string> block() override {
    std::vector<std::string> out;
    // Copies each NAME=value entry, so the result stays valid when the environment changes later.
    for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
    return out;
  }
  std::optional<std::string> get(std::string_view name) override {
    // A string_view need not end in a zero byte, hence the temporary string. An unset variable
    // gives nullopt, a variable set to nothing gives an empty string.
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  }
};

// --- device -----------------------------------------------------------------------

std::string HostNameOfSystem() {
  char buf[HOST_NAME_MAX + 1] = {};
  // Gives an empty name on failure, where the network class's hostName() throws.
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

class PosixDevice : public Device {
 public:
  std::string deviceName() override { return HostNameOfSystem(); }
  std::string userName() override {
    // The account of the effective user id comes first; the variables, which anyone may set, are
    // asked only when it has no entry.
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) return pw->pw_name;
    if (const char* u = std::getenv("USER")) return u;
    if (const char* u = std::getenv("LOGNAME")) return u;
    return {};
  }
  std::string hostName() override { return HostNameOfSystem(); }
  std::string deviceSummary() override {
    std::string out;
    utsname u{};
    if (::uname(&u) == 0) out = std::string(u.sysname) + " " + u.release + " " + u.machine;
    std::ifstream osRelease("/etc/os-release");
    std::string line;
    while (std::getline(osRelease, line)) {
      // Tests for the prefix at position 0; its length is the 12 cut off below.
      if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
      std::string name = line.substr(12);
      if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
      // PRETTY_NAME="Some Linux" adds "(Some Linux)" after the kernel's name, release and machine.
      // The space is left out when uname failed and `out` is empty.
      out += (out.empty() ? "" : " ") + std::string("(") + name + ")";
      break;
    }
    return out;
  }
};

// --- special folders ----------------------------------------------------------------

constexpr std::string_view kShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// A registry error, such as a key that cannot be opened, becomes an empty string, so the callers
// below treat it like a missing entry and use their defaults.
std::string ReadShellFolder(Registry& registry, std::string_view name) {
  try {
    return registry.openKeyReadOnly(kShellFolders).readString(name);
  } catch (const ERegistryException&) {
    return {};
  }
}

class WineSpecialFolders : public SpecialFolders {
 public:
  std::string documents() override {
    std::string v = ReadShellFolder(CurrentUserRegistry(), "Personal");
    if (!v.empty()) return v;
    std::string user = CurrentDevice().userName();
    return user.empty() ? std::string() : "C:\\users\\" + user + "\\Documents";
  }
  std::string commonDocuments() override {
    // The machine's hive lives beside the user's in the prefix.
    posix::WineFileRegistry machine(WinePrefixFolder() / "system.reg");
    // Read from system.reg, opened anew on each call, since CurrentUserRegistry() covers only the
    // user's part.
    std::string v = ReadShellFolder(machine, "Common Documents");
    return v.empty() ? std::string("C:\\users\\Public\\Documents") : v;
  }
};

// --- shell ------------------------------------------------------------------------------

class XdgShell : public Shell {
 public:
  bool openFolder(const std::filesystem::path& folder) override { return detail::OpenFolderWith("xdg-open", folder); }
};

}  // namespace

std::unique_ptr<Environment> CreateNativeEnvironment() { return std::make_unique<PosixEnvironment>(); }

// No desktop of this system takes a settings-change message.
void BroadcastEnvironmentChange() {}
std::unique_ptr<Device> CreateNativeDevice() { return std::make_unique<PosixDevice>(); }

// Tests the effective id, so a program started with raised rights counts as root even if the real
// user is not.
bool RunningAsRootUser() { return ::geteuid() == 0; }
std::unique_ptr<SpecialFolders> CreateNativeSpecialFolders() { return std::make_unique<WineSpecialFolders>(); }
std::unique_ptr<Shell> CreateNativeShell() { return std::make_unique<XdgShell>(); }

// The prefix folder is looked up once, when the mapper is created.
std::unique_ptr<PathMapper> CreateNativePathMapper() { return CreateWinePathMapper(WinePrefixFolder()); }

}  // namespace mirels::platform

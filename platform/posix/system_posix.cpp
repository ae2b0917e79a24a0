// Linux: executable path, environment block, device identity, special
// folders, desktop shell, Wine path mapping.
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>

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
#include "foundation/core/utf8path.h"

extern char** environ;

namespace mirels::platform {

// --- executable -----------------------------------------------------------------

std::filesystem::path ExecutablePath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

std::filesystem::path AccountHomeFolder() {
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

// --- environment ----------------------------------------------------------------

namespace {

class PosixEnvironment : public Environment {
 public:
  std::vector<std::string> block() override {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
    return out;
  }
  std::optional<std::string> get(std::string_view name) override {
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  }
};

// --- device -----------------------------------------------------------------------

std::string HostNameOfSystem() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

class PosixDevice : public Device {
 public:
  std::string deviceName() override { return HostNameOfSystem(); }
  std::string userName() override {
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
      if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
      std::string name = line.substr(12);
      if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
      out += (out.empty() ? "" : " ") + std::string("(") + name + ")";
      break;
    }
    return out;
  }
};

// --- special folders ----------------------------------------------------------------

constexpr std::string_view kShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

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
    std::string v = ReadShellFolder(machine, "Common Documents");
    return v.empty() ? std::string("C:\\users\\Public\\Documents") : v;
  }
};

// --- shell ------------------------------------------------------------------------------

class XdgShell : public Shell {
 public:
  bool openFolder(const std::filesystem::path& folder) override {
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return false;
    StartRequest request;
    request.program = "xdg-open";
    request.args = {Utf8FromPath(folder)};
    request.detach = true;
    try {
      CurrentProcessTable().start(request);
      return true;
    } catch (const EProcessStartError&) {
      return false;
    }
  }
};

// --- path mapper ----------------------------------------------------------------------

bool IsDrivePath(std::string_view p) {
  return p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

bool IsUncPath(std::string_view p) {
  return p.size() >= 2 && p[0] == '\\' && p[1] == '\\';
}

// The entry of `folder` named `name`, in its exact case or else ignoring case.
std::filesystem::path Child(const std::filesystem::path& folder, const std::string& name) {
  std::filesystem::path exact = folder / PathFromUtf8(name);
  std::error_code ec;
  if (std::filesystem::exists(exact, ec)) return exact;
  std::string folded = FoldName(name);
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      if (FoldName(e->d_name) == folded) {
        std::filesystem::path found = folder / e->d_name;
        ::closedir(dir);
        return found;
      }
    }
    ::closedir(dir);
  }
  return exact;
}

class WinePathMapper : public PathMapper {
 public:
  explicit WinePathMapper(std::filesystem::path prefix) : prefix_(std::move(prefix)) {}

  std::filesystem::path toLocal(std::string_view path) override {
    std::filesystem::path base;
    std::string_view rest;
    if (IsDrivePath(path)) {
      char letter = static_cast<char>(path[0] | 0x20);
      base = prefix_ / "dosdevices" / (std::string(1, letter) + ":");
      rest = path.substr(2);
    } else if (IsUncPath(path)) {
      base = prefix_ / "dosdevices" / "unc";
      rest = path.substr(2);
    } else {
      return PathFromUtf8(path);
    }
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= rest.size()) {
      std::size_t end = rest.find_first_of("\\/", start);
      if (end == std::string_view::npos) end = rest.size();
      std::string_view name = rest.substr(start, end - start);
      if (name == "..") {
        if (!names.empty()) names.pop_back();
      } else if (!name.empty() && name != ".") {
        names.emplace_back(name);
      }
      start = end + 1;
    }
    std::filesystem::path out = base;
    for (const auto& n : names) out = Child(out, n);
    return out;
  }

 private:
  std::filesystem::path prefix_;
};

}  // namespace

std::unique_ptr<Environment> CreateNativeEnvironment() { return std::make_unique<PosixEnvironment>(); }
std::unique_ptr<Device> CreateNativeDevice() { return std::make_unique<PosixDevice>(); }
std::unique_ptr<SpecialFolders> CreateNativeSpecialFolders() { return std::make_unique<WineSpecialFolders>(); }
std::unique_ptr<Shell> CreateNativeShell() { return std::make_unique<XdgShell>(); }

std::unique_ptr<PathMapper> CreateWinePathMapper(const std::filesystem::path& prefix) {
  return std::make_unique<WinePathMapper>(prefix);
}

std::filesystem::path WinePrefixFolder() { return RegistryFilePath().parent_path(); }

std::unique_ptr<PathMapper> CreateNativePathMapper() { return CreateWinePathMapper(WinePrefixFolder()); }

}  // namespace mirels::platform

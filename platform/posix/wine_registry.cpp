#include "platform/posix/wine_registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/settings.h"

namespace mirels::platform {

std::unique_ptr<Registry> CreateNativeRegistry() {
  return std::make_unique<posix::WineFileRegistry>(RegistryFilePath());
}

namespace posix {

namespace {

std::mutex gHookMutex;
WineFileRegistry::BeforeRenameHook gHook;

std::string SystemError(const std::string& what, const std::filesystem::path& file, int err) {
  return what + " " + file.string() + ": " + std::strerror(err);
}

struct Signature {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long long mtimeNs = 0;
  long long ctimeNs = 0;
  bool operator==(const Signature&) const = default;
};

Signature SignatureOf(const struct stat& st) {
  Signature s;
  s.exists = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  s.ctimeNs = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
  return s;
}

bool WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

class WineFileStore : public DocumentStore {
 public:
  explicit WineFileStore(std::filesystem::path file) : file_(std::move(file)) {}

  void refresh() override {
    struct stat st {};
    Signature now;
    if (::stat(file_.c_str(), &st) == 0) {
      now = SignatureOf(st);
    } else if (errno != ENOENT) {
      throw ERegistryException(SystemError("Cannot read the registry file", file_, errno));
    }
    if (loaded_ && now == signature_) return;
    loaded_ = false;
    if (!now.exists) {
      document = RegistryDocument();
    } else {
      std::string text = ReadFile();
      document = RegistryDocument::Parse(text, file_.string());
    }
    signature_ = now;
    loaded_ = true;
  }

  void commit() override {
    try {
      Write(document.serialize());
    } catch (...) {
      loaded_ = false;  // the next use reads what the file holds
      throw;
    }
  }

 private:
  std::string ReadFile() {
    int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw ERegistryException(SystemError("Cannot read the registry file", file_, errno));
    std::string text;
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        int err = errno;
        ::close(fd);
        throw ERegistryException(SystemError("Cannot read the registry file", file_, err));
      }
      if (n == 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
  }

  void Write(const std::string& text) {
    std::filesystem::path folder = file_.parent_path();
    if (folder.empty()) folder = ".";
    std::string pattern = (folder / ("." + file_.filename().string() + ".XXXXXX")).string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) throw ERegistryException(SystemError("Cannot write the registry file", file_, errno));
    std::filesystem::path temp = pattern;
    auto fail = [&](int err) {
      ::close(fd);
      ::unlink(temp.c_str());
      throw ERegistryException(SystemError("Cannot write the registry file", file_, err));
    };
    struct stat st {};
    mode_t mode = (::stat(file_.c_str(), &st) == 0) ? (st.st_mode & 07777) : 0644;
    if (::fchmod(fd, mode) != 0) fail(errno);
    if (!WriteAll(fd, text)) fail(errno);
    if (::fsync(fd) != 0) fail(errno);
    if (::close(fd) != 0) {
      int err = errno;
      ::unlink(temp.c_str());
      throw ERegistryException(SystemError("Cannot write the registry file", file_, err));
    }
    {
      BeforeRenameHookCall(temp);
    }
    if (::rename(temp.c_str(), file_.c_str()) != 0) {
      int err = errno;
      ::unlink(temp.c_str());
      throw ERegistryException(SystemError("Cannot replace the registry file", file_, err));
    }
    int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
    struct stat now {};
    if (::stat(file_.c_str(), &now) == 0) {
      signature_ = SignatureOf(now);
      loaded_ = true;
    } else {
      loaded_ = false;
    }
  }

  static void BeforeRenameHookCall(const std::filesystem::path& temp) {
    WineFileRegistry::BeforeRenameHook hook;
    {
      std::lock_guard<std::mutex> lock(gHookMutex);
      hook = gHook;
    }
    if (!hook) return;
    try {
      hook(temp);
    } catch (...) {
      ::unlink(temp.c_str());
      throw;
    }
  }

  std::filesystem::path file_;
  Signature signature_;
  bool loaded_ = false;
};

}  // namespace

WineFileRegistry::WineFileRegistry(std::filesystem::path file)
    : DocumentRegistry(std::make_shared<WineFileStore>(file)), file_(std::move(file)) {}

void WineFileRegistry::SetBeforeRenameHook(BeforeRenameHook hook) {
  std::lock_guard<std::mutex> lock(gHookMutex);
  gHook = std::move(hook);
}

}  // namespace posix
}  // namespace mirels::platform

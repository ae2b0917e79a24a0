// A file system held in memory, with the rules of the posix backend: one
// volume rooted at "/", '/' as separator, symbolic and hard links, owner
// write permission as a flag (not enforced, as for the superuser), advisory
// locks per open handle. Install it with SetCurrentFileSystem() where a test
// wants no disk at all; MemoryPlatform does not install it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/filesystem.h"

namespace mirels::platform::memory {

class MemoryFileSystem : public FileSystem {
 public:
  MemoryFileSystem();
  ~MemoryFileSystem() override;

  std::error_code status(const std::string& path, bool followLink, EntryStatus& out) override;
  std::error_code readDirectory(const std::string& path, std::vector<DirectoryEntry>& out,
                                EntryStatus* self = nullptr) override;
  std::error_code createDirectory(const std::string& path) override;
  std::error_code removeDirectory(const std::string& path) override;
  std::error_code removeFile(const std::string& path) override;
  std::error_code rename(const std::string& from, const std::string& to) override;
  std::error_code copyFile(const std::string& from, const std::string& to, bool overwrite) override;
  std::error_code setWritable(const std::string& path, bool writable) override;
  std::error_code setTimes(const std::string& path, const FileTime* lastAccess, const FileTime* lastWrite) override;
  std::error_code createSymlink(const std::string& target, const std::string& link) override;
  std::error_code readSymlink(const std::string& link, std::string& target) override;
  std::error_code createHardLink(const std::string& existing, const std::string& link) override;
  std::error_code currentDirectory(std::string& out) override;
  std::error_code setCurrentDirectory(const std::string& path) override;
  std::error_code createTemporaryFile(const std::string& folder, std::string& created) override;
  std::unique_ptr<FileHandle> open(const std::string& path, const OpenOptions& options, std::error_code& ec) override;

  struct State;  // shared with open handles

 private:
  std::shared_ptr<State> state_;
};

}  // namespace mirels::platform::memory

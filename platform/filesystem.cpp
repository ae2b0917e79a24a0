/*
 * Builds the existence tests and recursive folder creation on the primitives a backend overrides.
 * createDirectories checks what is there, makes the parents, then the folder itself. The current
 * file system sits in one slot, filled with the native one on first use.
 */
#include "platform/filesystem.h"

#include <filesystem>

#include "core/utf8path.h"
#include "platform/detail.h"

namespace mirels::platform {

bool FileSystem::exists(const std::string& path, bool followLink) {
  EntryStatus s;
  // Any status error counts as absent, a denied lookup included.
  return !status(path, followLink, s);
}

bool FileSystem::isDirectory(const std::string& path, bool followLink) {
  EntryStatus s;
  return !status(path, followLink, s) && s.kind == EntryKind::Directory;
}

std::error_code FileSystem::setCreationTime(const std::string&, const FileTime&) {
  return std::make_error_code(std::errc::operation_not_supported);
}

std::error_code FileSystem::createDirectories(const std::string& path) {
  if (path.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  EntryStatus s;
  if (!status(path, true, s))
    return s.kind == EntryKind::Directory ? std::error_code() : std::make_error_code(std::errc::not_a_directory);
  std::filesystem::path p = PathFromUtf8(path);
  while (p.has_relative_path() && p.filename().empty()) p = p.parent_path();  // "a/b/" -> "a/b"
  std::filesystem::path parent = p.parent_path();
  // At a root such as "/", parent_path() returns the path itself, so this test ends the recursion.
  if (!parent.empty() && parent != p) {
    if (auto ec = createDirectories(Utf8FromPath(parent))) return ec;
  }
  std::error_code ec = createDirectory(Utf8FromPath(p));
  // Made meanwhile by someone else: as good.
  if (ec == std::errc::file_exists && isDirectory(path)) return {};
  return ec;
}

namespace {
std::unique_ptr<FileSystem> MakeNative() { return CreateNativeFileSystem(); }
detail::ServiceSlot<FileSystem>& Slot() {
  static detail::ServiceSlot<FileSystem> slot(&MakeNative);
  return slot;
}
}  // namespace

FileSystem& CurrentFileSystem() { return Slot().get(); }
// Passing null empties the slot, so the next CurrentFileSystem() call makes a fresh native one.
std::shared_ptr<FileSystem> SetCurrentFileSystem(std::shared_ptr<FileSystem> fileSystem) {
  return Slot().set(std::move(fileSystem));
}

}  // namespace mirels::platform

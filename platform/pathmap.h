// From Windows path text (from the registry, the file server, the IDE) to the
// local file it names. Only where a path must be touched on disk does it go
// through here; the text itself is never changed.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

namespace mirels::platform {

class PathMapper {
 public:
  virtual ~PathMapper() = default;
  // "C:\Program Files (x86)\x" -> the local file. A path that is not a
  // Windows path (no drive letter, no UNC start) passes unchanged.
  virtual std::filesystem::path toLocal(std::string_view path) = 0;
};

// Linux: a drive letter maps to <prefix>/dosdevices/<letter>:, a UNC path to
// <prefix>/dosdevices/unc/...; each further name is matched ignoring case
// when no entry has its exact case, as Wine does. Windows: the identity.
std::unique_ptr<PathMapper> CreateWinePathMapper(const std::filesystem::path& prefix);
// The native mapper: on Linux for WinePrefixFolder().
std::unique_ptr<PathMapper> CreateNativePathMapper();

// The Wine prefix of the registry in use: the folder of RegistryFilePath()
// (settings.h).
std::filesystem::path WinePrefixFolder();

PathMapper& CurrentPathMapper();
std::shared_ptr<PathMapper> SetCurrentPathMapper(std::shared_ptr<PathMapper> mapper);

// Shorthand for CurrentPathMapper().toLocal(path).
std::filesystem::path MapToLocal(std::string_view path);

}  // namespace mirels::platform

// Helpers shared by the layer's source files (not part of its interface).
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "foundation/fileutil/ioutils.h"
#include "platform/filesystem.h"

namespace mirels::ioutils::internal {

template <typename E>
[[noreturn]] void RaiseWithPath(std::string_view text, std::string_view path, int err = 0) {
  E e(MessageWithPath(text, path));
  e.Path = std::string(path);
  if constexpr (std::is_base_of_v<EInOutError, E>)
    e.ErrorCode = err;
  else
    (void)err;
  throw e;
}

// The disk, as the platform serves it.
inline platform::FileSystem& Disk() { return platform::CurrentFileSystem(); }

[[noreturn]] inline void RaiseSystem(int err, std::string_view path) {
  RaiseWithPath<EInOutError>(SystemMessage(err), path, err);
}

// The Windows attribute bits of a local entry; -1 (and *err) when it cannot
// be read.
int NativeAttributeBits(const std::string& native, bool followLink, int* err);

}  // namespace mirels::ioutils::internal

// The current user's hive as the user.reg file of a Wine prefix.
//
// Every use checks whether the file changed on disk (Wine's server writes it
// too) and reads it again when it did. Every change writes the whole file
// through a temporary file in the same folder and a rename, so the file is
// always either the old or the new one. A file that does not parse raises
// ERegistryFileError (naming the file and the line) and is never written.
// A missing file reads as an empty hive; the first change creates it.
//
// Wine's server holds the hive in memory while a Wine program runs and saves
// it from time to time: it sees a change made here only when it starts again,
// and its next save replaces a change made here while it runs.
#pragma once

#include <filesystem>
#include <functional>

#include "platform/registry_document.h"

namespace mirels::platform::posix {

class WineFileRegistry : public DocumentRegistry {
 public:
  explicit WineFileRegistry(std::filesystem::path file);
  const std::filesystem::path& file() const { return file_; }

  // For tests: called with the complete temporary file, before the rename.
  using BeforeRenameHook = std::function<void(const std::filesystem::path& temporary)>;
  static void SetBeforeRenameHook(BeforeRenameHook hook);

 private:
  std::filesystem::path file_;
};

}  // namespace mirels::platform::posix

// The current user's hive as the user.reg file of a Wine prefix.
//
// With no Wine server of the prefix running, the file itself is the hive.
// Every use checks whether the file changed on disk and reads it again when
// it did. Every change (or every batch of changes) writes the whole file
// through a temporary file in the same folder and a rename, so the file is
// always either the old or the new one; it keeps the file's owner, group and
// mode. Temporary files that a killed writer left behind are removed at
// start-up and before each write. A file that does not parse raises
// ERegistryFileError (naming the file and the line) and is never written. A
// missing file reads as an empty hive; the first change creates it.
//
// While the prefix's Wine server runs it holds the hive in memory and
// replaces the file when it saves; then reads and writes go through Wine's
// reg tool (export and import), so what is written is what Wine's programs
// see. Where Wine cannot be run then, a write fails. Reads fall back to the
// file, which is what Wine saved last.
//
// The file's bytes are held in one mapping of their own and indexed where
// they lie; a value is decoded when it is read. prefetch() reads and indexes
// the file on a thread of its own, so that the first use finds it ready, and
// readAhead() on the calling thread (a task of the caller's);
// releaseCopy() drops the copy and hands its memory back, and the next use
// reads the file again.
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
  // For tests: called by a read ahead (prefetch() on its thread, readAhead()
  // on the caller's) once it has read the file's bytes, before it indexes
  // them.
  using PrefetchHook = std::function<void()>;
  static void SetPrefetchHook(PrefetchHook hook);

 private:
  std::filesystem::path file_;
};

// Whether a Wine server of the prefix folder runs now (it holds the lock in
// its server folder: /tmp/.wine-<uid>/server-<dev>-<inode>/, or with
// Debian's Wine the folder that <prefix>/wineserver names). A server folder
// whose lock cannot be looked at counts as running.
bool WineServerRunning(const std::filesystem::path& prefix);

// The reg tool's export of HKEY_CURRENT_USER (as UTF-8) in Wine's file form.
std::string RegExportToWineText(std::string_view exported);
// The changes as a file (UTF-16LE with its mark) for the reg tool's import.
std::string ChangesToRegFile(const std::vector<RegistryChange>& changes);

}  // namespace mirels::platform::posix

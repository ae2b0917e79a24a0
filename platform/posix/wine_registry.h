// The current user's hive as the user.reg file of a Wine prefix.
//
// With no Wine server of the prefix running, the file itself is the hive.
// Every use checks whether the file changed on disk and reads it again when
// it did (plainly: one read into a buffer). Every change (or every batch of
// changes) is stored under a lock: an flock on ".user.reg.mirels-lock"
// beside the file, held from reading the file as it is then (the changes
// are applied to that) to the rename, so two writers never lose each
// other's changes; the lock file goes when the write is done. The whole
// file is replaced through a temporary file ".user.reg.mirels-XXXXXX" in the
// same folder and a rename, so the file is always either the old or the new
// one; it keeps the file's owner, group and mode, and a user.reg that is a
// symbolic link is written through to its target. Only such temporary
// files, and only those no writer holds (a killed writer's), are removed, at
// start-up and before each write. A file that does not parse raises
// ERegistryFileError (naming the file and the line) and is never written. A
// missing file reads as an empty hive; the first change creates it.
//
// While the prefix's Wine server runs it holds the hive in memory and
// replaces the file when it saves; then the hive is reached through Wine's
// reg tool, touching only the keys an operation needs:
// - a read exports the part of the hive around its key (the widest
//   ancestor that Wine's last save shows at most 128 KiB large, so the
//   reads of one operation share one export), and reads within 2 s of that
//   export's start use it again;
// - a write imports its changes alone, escaped or refused (see
//   registry_regfile.h), and counts as done only when an export of the
//   touched keys afterwards shows that Wine holds what was written. It is
//   always sent, whatever the last export showed: Wine's programs may have
//   changed the value since.
// Where Wine cannot be run then, a write fails; reads fall back to the
// file, which is what Wine saved last.
//
// prefetch() reads and indexes the file on a thread of its own, so that
// the first use finds it ready, and readAhead() on the calling thread (a
// task of the caller's); releaseCopy() drops the copies and hands their
// memory back, and the next use reads again.
#pragma once

#include <chrono>
#include <cstddef>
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
  // For tests: how long reads use one export again while Wine's server runs
  // (2 s), and how many bytes of Wine's last save the part of the hive
  // exported around a read key may take (128 KiB; 0 exports the key alone).
  static void SetServerReads(std::chrono::milliseconds reuse, std::size_t exportBytes);
  static void ResetServerReads();
  // For tests: how many times Wine's reg tool has been started so far.
  static int RegToolRuns();

 private:
  std::filesystem::path file_;
};

// Whether a Wine server of the prefix folder runs now (it holds the lock in
// its server folder: /tmp/.wine-<uid>/server-<dev>-<inode>/, or with
// Debian's Wine the folder that <prefix>/wineserver names). A server folder
// whose lock cannot be looked at counts as running.
bool WineServerRunning(const std::filesystem::path& prefix);

}  // namespace mirels::platform::posix

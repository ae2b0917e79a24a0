// Folders: checks, the walk, listings, and the tree operations.
#include <cerrno>
#include <filesystem>
#include <utility>

#include "foundation/fileutil/fsinternal.h"
#include "foundation/fileutil/ioutils.h"

namespace mirels::ioutils {

using internal::Disk;
using internal::RaiseSystem;
using internal::RaiseWithPath;

namespace {

// The names of a folder itself and of its parent. Descending into them or removing through them
// would leave the tree being walked, so the walk and the tree operations pass over them.
bool IsDots(const std::string& n) { return n == "." || n == ".."; }

// Entries of one local folder, read in full before any callback runs so that
// callbacks may change the folder. Empty when the folder cannot be read.
struct FolderEntries {
  // Stays false until the read has finished, which lets the walk tell an unreadable folder from an
  // empty one.
  bool ok = false;
  // Identity of the folder itself, independent of the path used to reach it. The walk uses the
  // pair to notice that it has come back to a folder it is still in.
  std::uint64_t dev = 0, ino = 0;
  std::vector<TSearchRec> entries;
};

FolderEntries ReadFolder(const std::string& native) {
  FolderEntries out;
  std::vector<platform::DirectoryEntry> entries;
  platform::EntryStatus self;
  // An error is not raised here; the caller sees ok == false and passes over the folder.
  if (Disk().readDirectory(native, entries, &self)) return out;
  out.dev = self.device;
  out.ino = self.node;
  for (const platform::DirectoryEntry& e : entries) {
    TSearchRec r;
    r.Name = e.name;
    r.isLink = e.isLink;
    // The bits are independent, so a link can carry the directory bit too, and code that must not
    // enter or empty a linked folder tests isLink as well as IsFolder. A read-only folder named
    // ".x" gets directory, read-only and hidden together; kAttrNormal is used only when no bit was
    // set.
    int bits = 0;
    if (e.status.kind == platform::EntryKind::Directory) bits |= kAttrDirectory;
    if (r.isLink) bits |= kAttrReparsePoint;
    if (!e.status.writable) bits |= kAttrReadOnly;
    if (r.Name[0] == '.' && !IsDots(r.Name)) bits |= kAttrHidden;
    r.Attr = bits ? bits : kAttrNormal;
    r.Size = e.status.size;
    r.TimeStamp = UnixToLocalDateTime(e.status.lastWrite.seconds, e.status.lastWrite.nanos);
    r.dev = e.status.device;
    r.ino = e.status.node;
    out.entries.push_back(std::move(r));
  }
  out.ok = true;
  return out;
}

bool IsFolder(const TSearchRec& r) { return (r.Attr & kAttrDirectory) != 0; }

// Is the entry itself (not what a trailing separator would resolve) a link?
bool IsLinkEntry(std::string native) {
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  platform::EntryStatus st;
  // The status is asked for without following the link, as otherwise the kind would be that of the
  // target. A failed lookup counts as not a link.
  return !Disk().status(native, false, st) && st.kind == platform::EntryKind::Link;
}

// A lone "/" is kept, since stripping it would leave no path: "/a//" becomes "/a" and "/" stays
// "/".
std::string WithoutTrailingSeparators(std::string native) {
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  return native;
}

// Does nothing for a link, an entry already writable or one whose status cannot be read. The
// result of the change is not looked at; the removal that follows shows whether the entry could
// go.
void MakeWritable(const std::string& native) {
  platform::EntryStatus st;
  if (!Disk().status(native, false, st) && st.kind != platform::EntryKind::Link && !st.writable)
    Disk().setWritable(native, true);
}

}  // namespace

// ---------------------------------------------------------------------------
// Checks.

void TDirectory::InternalCheckDirPathParam(std::string_view path, bool existsCheck) const {
  // Length and form are checked before the disk is asked about the folder. Callers pass
  // existsCheck as false for folders that are still to be created or need not exist.
  p_.CheckPathLength(path, p_.rules().MaxDirectoryLength);
  p_.InternalCheckPathParam(path, false);
  if (existsCheck && !p_.DirExistsAt(path))
    RaiseWithPath<EDirectoryNotFoundException>("The specified path was not found", path);
}

// Common check behind the listing functions. The pattern is tested before the folder, so a bad
// pattern is reported even when the folder is missing too. onGivenPath decides whether the path is
// checked as the caller wrote it or in its expanded form.
void TDirectory::checkListing(std::string_view path, std::string_view pattern, bool onGivenPath) const {
  std::string full = p_.DoGetFullPath(path);
  std::size_t b = 0;
  while (b < pattern.size() && static_cast<unsigned char>(pattern[b]) <= 32) ++b;
  // Reached with b at the end when the pattern is empty or holds only spaces and control
  // characters. The unsigned cast above keeps bytes of 128 and up, as in UTF-8 text, from counting
  // as blanks.
  if (b == pattern.size()) throw EInOutArgumentException("Search pattern is empty");
  if (!p_.HasValidFileNameChars(pattern, true))
    RaiseWithPath<EInOutArgumentException>("Invalid characters in search pattern", pattern);
  InternalCheckDirPathParam(onGivenPath ? std::string(path) : full, true);
}

void TDirectory::CheckGetFilesParameters(std::string_view path, std::string_view pattern) const {
  checkListing(path, pattern, false);
}
void TDirectory::CheckGetDirectoriesParameters(std::string_view path, std::string_view pattern) const {
  // Unlike the other two listings, this one has the path checked as given, so the length limit
  // applies to the caller's text and not to the expanded path.
  checkListing(path, pattern, true);
}
void TDirectory::CheckGetFileSystemEntriesParameters(std::string_view path, std::string_view pattern) const {
  checkListing(path, pattern, false);
}

// ---------------------------------------------------------------------------
// The walk.

namespace {
// State of one walk. The members before the chain that are references borrow the arguments of
// WalkThroughDirectory, so a Walker must not outlive that call.
struct Walker {
  const TPath& p;
  const std::string& pattern;
  const TDirectory::TDirectoryWalkProc& pre;
  const TDirectory::TDirectoryWalkProc& post;
  bool recursive;
  TDirectory::Links links;
  const std::function<bool(const TSearchRec&)>& skipDescent;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> chain;  // folders being walked

  // For one entry the order is pre, then its subfolder, then post, so pre sees a folder before its
  // content and post after it. The pattern limits only the callbacks, not the descent: with
  // "*.txt" a subfolder "a" is not reported, yet the text files in it are.
  void walk(const std::string& path) {
    auto native = p.LocalPath(path.empty() ? std::string(".") : path);  // "" is the current folder
    if (!native) return;
    FolderEntries f = ReadFolder(*native);
    // A folder that cannot be read is passed over without an error, and the walk goes on with its
    // siblings.
    if (!f.ok) return;
    chain.emplace_back(f.dev, f.ino);
    for (const TSearchRec& rec : f.entries) {
      bool matches = p.DoMatchesPattern(rec.Name, pattern);
      // A false result ends only the current folder; the parent continues with its next entry.
      // Leaving by break and not by return matters, because the pop after the loop has to run to
      // keep the chain right.
      if (matches && pre && !pre(path, rec)) break;
      if (recursive && IsFolder(rec) && !IsDots(rec.Name) && descend(rec)) walk(p.DoCombine(path, rec.Name, false));
      if (matches && post && !post(path, rec)) break;
    }
    chain.pop_back();
  }

  // Decides whether to enter a folder entry. For a link in a/b that points back to a, the chain
  // holds the identities of a and b, the entry matches a, and the walk stays out. Only folders
  // still open are compared, so two sibling links to the same folder elsewhere are both entered
  // when links are followed.
  bool descend(const TSearchRec& rec) const {
    if (rec.isLink && links == TDirectory::Links::DoNotFollow) return false;
    if (skipDescent && skipDescent(rec)) return false;
    for (auto& [dev, ino] : chain)  // a link back into a folder being walked
      if (dev == rec.dev && ino == rec.ino) return false;
    return true;
  }
};
}  // namespace

void TDirectory::WalkThroughDirectory(const std::string& path, const std::string& pattern,
                                      const TDirectoryWalkProc& pre, const TDirectoryWalkProc& post, bool recursive,
                                      Links links, const std::function<bool(const TSearchRec&)>& skipDescent) const {
  // The chain starts empty, and walk() adds the starting folder itself. Either callback and
  // skipDescent may be empty, since each is tested before it is called.
  Walker w{p_, pattern, pre, post, recursive, links, skipDescent, {}};
  w.walk(path);
}

// Shared worker of the three listings: which is 0 for files, 1 for folders and 2 for both. The
// callback returns true on every path, so a rejected entry is left out without cutting the folder
// short, and a folder refused by the predicate is still entered in a recursive listing.
TDirectory::Listing TDirectory::list(const std::string& path, const std::string& pattern, TSearchOption option,
                                     const TFilterPredicate& predicate, int which) const {
  Listing out;
  WalkThroughDirectory(
      path, pattern,
      [&](const std::string& folder, const TSearchRec& rec) {
        if (IsDots(rec.Name)) return true;
        if (which == 0 && IsFolder(rec)) return true;
        if (which == 1 && !IsFolder(rec)) return true;
        if (predicate && !predicate(folder, rec)) return true;
        // Built on the folder text being walked, which starts from the path as the caller gave it
        // and not from its expanded form.
        out.push_back(p_.DoCombine(folder, rec.Name, false));
        return true;
      },
      nullptr, option == soAllDirectories);
  return out;
}

// The Do forms go straight to the walk without checking. Their public counterparts check first.
TDirectory::Listing TDirectory::DoGetFiles(const std::string& path, const std::string& pattern, TSearchOption option,
                                           const TFilterPredicate& predicate) const {
  return list(path, pattern, option, predicate, 0);
}
TDirectory::Listing TDirectory::DoGetDirectories(const std::string& path, const std::string& pattern,
                                                 TSearchOption option, const TFilterPredicate& predicate) const {
  return list(path, pattern, option, predicate, 1);
}
TDirectory::Listing TDirectory::DoGetFileSystemEntries(const std::string& path, const std::string& pattern,
                                                       TSearchOption option, const TFilterPredicate& predicate) const {
  return list(path, pattern, option, predicate, 2);
}

TDirectory::Listing TDirectory::GetFiles(const std::string& path, const std::string& pattern, TSearchOption option,
                                         const TFilterPredicate& predicate) const {
  // Needed before the walk, which would turn a missing folder into an empty listing instead of an
  // error.
  CheckGetFilesParameters(path, pattern);
  return DoGetFiles(path, pattern, option, predicate);
}
// The shorter overloads fill in "*" for the pattern and the top folder for the option, then go
// through the full form so that the checks run once.
TDirectory::Listing TDirectory::GetFiles(const std::string& path, const TFilterPredicate& predicate) const {
  return GetFiles(path, "*", soTopDirectoryOnly, predicate);
}
TDirectory::Listing TDirectory::GetFiles(const std::string& path, const std::string& pattern,
                                         const TFilterPredicate& predicate) const {
  return GetFiles(path, pattern, soTopDirectoryOnly, predicate);
}
TDirectory::Listing TDirectory::GetFiles(const std::string& path, TSearchOption option,
                                         const TFilterPredicate& predicate) const {
  return GetFiles(path, "*", option, predicate);
}

TDirectory::Listing TDirectory::GetDirectories(const std::string& path, const std::string& pattern,
                                               TSearchOption option, const TFilterPredicate& predicate) const {
  // As with files, the check has to come first, but here it looks at the path as given.
  CheckGetDirectoriesParameters(path, pattern);
  return DoGetDirectories(path, pattern, option, predicate);
}
TDirectory::Listing TDirectory::GetDirectories(const std::string& path, const TFilterPredicate& predicate) const {
  return GetDirectories(path, "*", soTopDirectoryOnly, predicate);
}
TDirectory::Listing TDirectory::GetDirectories(const std::string& path, const std::string& pattern,
                                               const TFilterPredicate& predicate) const {
  return GetDirectories(path, pattern, soTopDirectoryOnly, predicate);
}
TDirectory::Listing TDirectory::GetDirectories(const std::string& path, TSearchOption option,
                                               const TFilterPredicate& predicate) const {
  return GetDirectories(path, "*", option, predicate);
}

TDirectory::Listing TDirectory::GetFileSystemEntries(const std::string& path, const std::string& pattern) const {
  CheckGetFileSystemEntriesParameters(path, pattern);
  // A null predicate accepts every entry.
  return DoGetFileSystemEntries(path, pattern, soTopDirectoryOnly, nullptr);
}
TDirectory::Listing TDirectory::GetFileSystemEntries(const std::string& path, const TFilterPredicate& predicate) const {
  return GetFileSystemEntries(path, "*", predicate);
}
TDirectory::Listing TDirectory::GetFileSystemEntries(const std::string& path, const std::string& pattern,
                                                     const TFilterPredicate& predicate) const {
  CheckGetFileSystemEntriesParameters(path, pattern);
  return DoGetFileSystemEntries(path, pattern, soTopDirectoryOnly, predicate);
}
TDirectory::Listing TDirectory::GetFileSystemEntries(const std::string& path, TSearchOption option,
                                                     const TFilterPredicate& predicate) const {
  // Checks and lists by itself, because the forms above are fixed to the top folder and could not
  // pass the option on.
  CheckGetFileSystemEntriesParameters(path, "*");
  return DoGetFileSystemEntries(path, "*", option, predicate);
}

// ---------------------------------------------------------------------------
// Folder trees.

void TDirectory::CreateDirectory(const std::string& path) const {
  // The checks and the creation all work on the expanded path, so a relative path is resolved
  // once, against the folder current at this moment.
  std::string full = p_.DoGetFullPath(path);
  InternalCheckDirPathParam(full, false);
  // A UNC path has no drive letter to look for, so only other roots are tested.
  if (!p_.IsUNCRooted(full) && !p_.DriveExists(p_.DoGetPathRoot(full)))
    RaiseWithPath<EDirectoryNotFoundException>("The drive cannot be found", full);
  auto native = p_.rules().ToNative(full);
  if (!native) RaiseSystem(ENOENT, full);
  // The error is kept and not raised at once, because success is judged by whether the folder is
  // there afterwards; a folder that already existed is therefore fine. ENOTDIR serves when no
  // error was reported and there is still no folder.
  std::error_code ec = Disk().createDirectories(*native);
  // Reported: callers go on to put files into the folder they asked for.
  if (!p_.DirExistsAt(full)) RaiseSystem(ec ? ec.value() : ENOTDIR, full);
}

void TDirectory::CheckDeleteParameters(const std::string& path, bool recursive) const {
  std::string full = p_.DoGetFullPath(path);
  // Tested before the existence check, which would report a file at this path as a folder not
  // found.
  if (p_.FileExistsAt(full)) RaiseWithPath<EInOutError>("The specified directory name is invalid", full);
  InternalCheckDirPathParam(full, true);
  // Only a plain delete needs the folder empty; a recursive one clears it first.
  if (!recursive && !IsEmpty(full)) RaiseWithPath<EInOutError>("The specified directory is not empty", full);
}

void TDirectory::Delete(const std::string& path, bool recursive) const {
  CheckDeleteParameters(path, recursive);
  auto native = p_.LocalPath(path);
  if (!native) RaiseSystem(ENOENT, path);
  // Has to come before the walk. The path of a link to a folder passes the checks like a real
  // folder, and walking it would list and remove the content of the target.
  if (IsLinkEntry(*native)) {
    // A link to a folder: removing it never reaches into what it points at.
    if (auto ec = Disk().removeFile(WithoutTrailingSeparators(*native))) RaiseSystem(ec.value(), path);
    return;
  }
  if (recursive) {
    MakeWritable(*native);  // its own read-only mark would keep its content in place
    // Gives empty text when the entry has no local path; the removal below tests for that and
    // leaves such an entry alone.
    auto nativeOf = [&](const std::string& folder, const TSearchRec& rec) {
      auto n = p_.LocalPath(p_.DoCombine(folder, rec.Name, false));
      return n ? *n : std::string();
    };
    WalkThroughDirectory(
        path, "*",
        [&](const std::string& folder, const TSearchRec& rec) {
          // A read-only folder here blocks the removal of its content, so it
          // is made writable before the walk goes into it.
          if (!IsDots(rec.Name) && IsFolder(rec) && !rec.isLink) MakeWritable(nativeOf(folder, rec));
          return true;
        },
        [&](const std::string& folder, const TSearchRec& rec) {
          if (IsDots(rec.Name)) return true;
          // Removal belongs in the post callback, when a subfolder has already been walked and
          // emptied. For a tree with a/f the order is f, then a, then the top folder after the
          // walk. Results of single removals are not looked at, because anything left behind makes
          // the final removal fail.
          std::string n = nativeOf(folder, rec);
          if (n.empty()) return true;
          if (rec.isLink) {
            Disk().removeFile(n);  // the link only, never its target
          } else {
            MakeWritable(n);
            if (IsFolder(rec))
              Disk().removeDirectory(n);
            else
              Disk().removeFile(n);
          }
          return true;
        },
        true, Links::DoNotFollow);
  }
  // Also covers the plain delete, which did not pass through the recursive branch above.
  MakeWritable(*native);
  // Reported: whatever could not be removed keeps the folder in place.
  if (auto ec = Disk().removeDirectory(*native)) RaiseSystem(ec.value(), path);
}

namespace {
// The target folder of walked folder `w` below `dest`.
std::string StuffPath(const TPath& p, const std::string& source, const std::string& dest, const std::string& w) {
  // The first folder walked is the source itself and maps to dest as it stands.
  if (p.SamePath(w, source)) return dest;
  // Cuts the source and the separator after it, unless the source already ends in one. With source
  // "C:\a" and w "C:\a\b\c", skip is 4 + 1 = 5, and "b\c" is put below dest.
  std::size_t skip = source.size() + (!source.empty() && p.IsPathSeparator(source.back()) ? 0 : 1);
  return p.DoCombine(dest, skip < w.size() ? w.substr(skip) : std::string(), false);
}

// Both paths have to be expanded already, and fullOuter must not be empty. A path does not count
// as inside itself.
bool Inside(const TPath& p, const std::string& fullInner, const std::string& fullOuter) {
  if (fullInner.size() <= fullOuter.size()) return false;
  if (!p.SamePath(std::string_view(fullInner).substr(0, fullOuter.size()), fullOuter)) return false;
  // A matching prefix is not enough: "C:\ab" starts with "C:\a" but lies beside it. The separator
  // must follow the prefix, or end it as in the root "C:\". The length test above keeps the index
  // within fullInner.
  return p.IsDirSep(fullOuter.back()) || p.IsDirSep(fullInner[fullOuter.size()]);
}

// True only when the entry has arrived and the original is gone. Errors other than crossing file
// systems leave the original where it was.
bool MoveEntry(const std::string& from, const std::string& to, const TSearchRec& rec) {
  std::error_code ec = Disk().rename(from, to);
  if (!ec) return true;
  if (ec != std::errc::cross_device_link) return false;
  // Another file system under the same root: copy, then remove the original.
  if (rec.isLink) {
    std::string t;
    // The link's own text is read and recreated, so its target is neither opened nor copied.
    if (Disk().readSymlink(from, t)) return false;
    ec = Disk().createSymlink(t, to);
  } else {
    ec = Disk().copyFile(from, to, false);
  }
  // The original is removed only after the copy succeeded. When that removal fails, both exist and
  // the result is false.
  return !ec && !Disk().removeFile(from);
}
}  // namespace

void TDirectory::CheckMoveParameters(const std::string& source, const std::string& dest) const {
  std::string fullS = p_.DoGetFullPath(source);
  std::string fullD = p_.DoGetFullPath(dest);
  InternalCheckDirPathParam(fullS, true);
  InternalCheckDirPathParam(fullD, false);
  // The destination must not exist yet: a move does not merge into a folder, while a copy may.
  if (p_.DirExistsAt(fullD)) RaiseWithPath<EInOutError>("The specified directory already exists", fullD);
  // The roots are compared by Windows path rules whichever rules this object itself follows.
  if (!TPath::Windows().SamePath(p_.GetPathRoot(fullS), p_.DoGetPathRoot(fullD)))
    RaiseWithPath<EInOutError>("The source and destination paths must contain the same root drive", fullS);
  // A folder cannot be moved into itself: the walk would chase the files it moves.
  if (Inside(p_, fullD, fullS)) RaiseSystem(EINVAL, fullS);
}

void TDirectory::Move(const std::string& source, const std::string& dest) const {
  CheckMoveParameters(source, dest);
  auto nativeSource = p_.LocalPath(source);
  if (nativeSource && IsLinkEntry(*nativeSource)) {
    // A link to a folder moves as a link; what it points at stays where it is.
    auto nativeDest = p_.LocalPath(dest);
    if (!nativeDest) RaiseSystem(ENOENT, source);
    // Both names lose their trailing separators so that the rename acts on the link entry and not
    // on the folder behind it.
    if (auto ec = Disk().rename(WithoutTrailingSeparators(*nativeSource), WithoutTrailingSeparators(*nativeDest)))
      RaiseSystem(ec.value(), source);
    return;
  }
  // Made before the walk, since the top entries of the source need a folder to arrive in.
  CreateDirectory(dest);
  auto nativeOf = [&](const std::string& folder, const std::string& name) {
    auto n = p_.LocalPath(p_.DoCombine(folder, name, false));
    return n ? *n : std::string();
  };
  // The tree is rebuilt while the source is taken apart. For s/a/f moved to d, pre creates d/a,
  // post moves f into it, and post for a then removes the emptied s/a.
  WalkThroughDirectory(
      source, "*",
      [&](const std::string& w, const TSearchRec& rec) {
        if (IsFolder(rec) && !rec.isLink && !IsDots(rec.Name)) {
          std::string t = nativeOf(StuffPath(p_, source, dest, w), rec.Name);
          // The result is not looked at: if the folder is missing, moves into it fail, their
          // originals stay, and the last removal reports it.
          if (!t.empty()) Disk().createDirectory(t);
        }
        return true;
      },
      [&](const std::string& w, const TSearchRec& rec) {
        if (IsDots(rec.Name)) return true;
        std::string from = nativeOf(w, rec.Name);
        if (from.empty()) return true;
        if (IsFolder(rec) && !rec.isLink) {
          MakeWritable(from);
          // Its content has been moved by now; if an entry remained, the folder stays and keeps
          // its parents in place as well.
          Disk().removeDirectory(from);
        } else {
          std::string to = nativeOf(StuffPath(p_, source, dest, w), rec.Name);
          // A false result is not handled here, because an entry left behind already shows in the
          // final removal.
          if (!to.empty()) MoveEntry(from, to, rec);  // a link moves as a link
        }
        return true;
      },
      true, Links::DoNotFollow);
  auto native = p_.LocalPath(source);
  if (!native) RaiseSystem(ENOENT, source);
  // The walk reports only what lies below the source, so the source itself is made writable and
  // removed here.
  MakeWritable(*native);
  // Reported: an entry that could not be moved keeps the source in place.
  if (auto ec = Disk().removeDirectory(*native)) RaiseSystem(ec.value(), source);
}

void TDirectory::CheckCopyParameters(const std::string& source, const std::string& dest) const {
  std::string fullS = p_.DoGetFullPath(source);
  std::string fullD = p_.DoGetFullPath(dest);
  InternalCheckDirPathParam(fullS, true);
  InternalCheckDirPathParam(fullD, false);
  // An existing destination is accepted, and so is one inside the source; only the same folder is
  // refused.
  if (p_.SamePath(fullS, fullD))
    RaiseWithPath<EInOutError>("The source directory is the same as the destination directory", fullS);
}

void TDirectory::Copy(const std::string& source, const std::string& dest) const {
  // Passes true for ignoreErrors, so entries that fail are left out silently. Bad parameters or a
  // destination that cannot be created still raise.
  TDirectoryHelper(p_.rules()).Copy(source, dest, true);
}

// With ignoreErrors false the copy still goes through the whole tree; failures are collected on
// the way and raised together at the end.
void TDirectoryHelper::Copy(const std::string& source, const std::string& dest, bool ignoreErrors) const {
  const TPath& p = d_.p_;
  d_.CheckCopyParameters(source, dest);
  // Has to precede the status call below, which needs the folder on disk to learn its identity.
  d_.CreateDirectory(dest);
  // The destination is left out of the walk, so copying a folder into one of
  // its own subfolders ends.
  platform::EntryStatus dst;
  auto nd = p.LocalPath(dest);
  // Follows links, so a destination reached through a link is known by the identity of the real
  // folder.
  bool haveDst = nd && !Disk().status(*nd, true, dst);
  auto isDest = [&](const TSearchRec& rec) {
    // Matching device and node recognises the destination under any spelling of its path. Links
    // are excluded because they are copied as links and not entered.
    return haveDst && !rec.isLink && rec.dev == dst.device && rec.ino == dst.node;
  };
  std::vector<std::string> failures;
  d_.WalkThroughDirectory(
      source, "*",
      [&](const std::string& w, const TSearchRec& rec) {
        // Keeps the destination from being recreated inside itself. The same test is handed to the
        // walk as skipDescent, because returning true here does not stop the descent.
        if (IsDots(rec.Name) || isDest(rec)) return true;
        std::string target = StuffPath(p, source, dest, w);
        std::string from = p.DoCombine(w, rec.Name, false);
        std::string to = p.DoCombine(target, rec.Name, false);
        if (rec.isLink) {
          // A link is copied as a link: the copy never reaches outside the tree.
          auto nf = p.LocalPath(from);
          auto nt = p.LocalPath(to);
          std::error_code ec;
          if (nf && nt) {
            std::string t;
            ec = Disk().readSymlink(*nf, t);
            if (!ec) {
              // Creating a symlink does not replace an existing entry, so the old one goes first.
              // If it cannot be removed, the creation fails and its error lands in ec.
              if (Disk().exists(*nt, false)) Disk().removeFile(*nt);
              ec = Disk().createSymlink(t, *nt);
            }
          }
          // Without a local path no call was made and ec is clear, so ENOENT stands in as the
          // reason.
          if ((!nf || !nt || ec) && !ignoreErrors)
            failures.push_back(from + ": " + SystemMessage(ec ? ec.value() : ENOENT));
        } else if (IsFolder(rec)) {
          auto nt = p.LocalPath(to);
          // Made in the pre callback, before the walk goes in, because the files inside are copied
          // by this same callback.
          if (nt) Disk().createDirectory(*nt);
        } else {
          // A link waiting at the destination is replaced, not written through.
          auto nt = p.LocalPath(to);
          platform::EntryStatus ls;
          if (nt && !Disk().status(*nt, false, ls) && ls.kind == platform::EntryKind::Link) Disk().removeFile(*nt);
          if (!d_.f_.DoCopy(from, to, true) && !ignoreErrors) failures.push_back(from + ": " + SystemMessage(errno));
        }
        // True even after a failure, so that one bad entry does not hold up the rest of its
        // folder.
        return true;
      },
      nullptr, true, TDirectory::Links::DoNotFollow, isDest);
  if (!ignoreErrors && !failures.empty()) {
    std::string joined;
    for (std::size_t i = 0; i < failures.size(); ++i) {
      // The line break goes between entries only: two failures give "a: x", a break, then "b: y".
      if (i) joined += "\r\n";
      joined += failures[i];
    }
    RaiseWithPath<EInOutError>("Failed to copy files between directories", joined);
  }
}

// ---------------------------------------------------------------------------
// Queries and the current folder.

bool TDirectory::Exists(std::string_view path, bool followLink) const {
  // Following accepts a link to a folder; otherwise the entry itself has to be a folder. A path
  // without a local form gives false in the second case.
  if (followLink) return p_.DirExistsAt(path);
  auto n = p_.LocalPath(path);
  return n && Disk().isDirectory(*n, false);
}

bool TDirectory::IsEmpty(const std::string& path) const {
  InternalCheckDirPathParam(path, true);
  bool empty = true;
  WalkThroughDirectory(
      path, "*",
      [&](const std::string&, const TSearchRec& rec) {
        if (IsDots(rec.Name)) return true;
        empty = false;
        // One real entry settles the answer, so the walk ends here instead of going through a
        // large folder.
        return false;
      },
      nullptr, false);
  return empty;
}

std::string TDirectory::GetParent(const std::string& path) const {
  // The folder need not exist, as only the text is worked on. The path is expanded afterwards: "b"
  // with "C:\a" current becomes "C:\a\b", whose parent is "C:\a".
  InternalCheckDirPathParam(path, false);
  return p_.DoGetDirectoryName(p_.DoGetFullPath(path));
}

std::string TDirectory::GetDirectoryRoot(const std::string& path) const {
  // As for the parent, existence is not asked for, and a relative path gives the root of the
  // current folder.
  InternalCheckDirPathParam(path, false);
  return p_.DoGetPathRoot(p_.DoGetFullPath(path));
}

std::string TDirectory::GetCurrentDirectory() const { return p_.rules().CurrentDirectory(); }

void TDirectory::SetCurrentDirectory(const std::string& path) const {
  InternalCheckDirPathParam(path, true);
  int err = 0;
  // Under Windows rules the path is expanded first; otherwise it is passed on as written.
  std::string target = p_.rules().isWindows() ? p_.DoGetFullPath(path) : path;
  // ENOENT and ENOTDIR do not raise here; other errors do.
  if (!p_.rules().SetCurrentDirectoryText(target, &err) && err != ENOENT && err != ENOTDIR) RaiseSystem(err, path);
}

std::vector<std::string> TDirectory::GetLogicalDrives() const {
  std::vector<std::string> out;
  // Without Windows rules there are no drive letters, and the single root stands for them all.
  if (!p_.rules().isWindows()) return {"/"};
  // A drive 'C' is listed as "C:\".
  for (char d : p_.rules().Drives()) out.push_back(std::string(1, d) + ":\\");
  return out;
}

TFileAttributes TDirectory::GetAttributes(const std::string& path, bool followLink) const {
  // Asks for an existing folder before the work goes to the same helper object that sets
  // attributes below.
  InternalCheckDirPathParam(path, true);
  return f_.DoGetAttributes(path, followLink);
}

void TDirectory::SetAttributes(const std::string& path, TFileAttributes attributes) const {
  InternalCheckDirPathParam(path, true);
  f_.DoSetAttributes(path, attributes);
}

// Writes one getter per use: field picks the time out of the result, and local chooses between
// local time and UTC. Checking the folder first gives a missing one the same error as the other
// functions here.
#define MIRELS_DIR_TIME(Name, field, local)                \
  double TDirectory::Name(const std::string& path) const { \
    InternalCheckDirPathParam(path, true);                 \
    return GetDateTimeInfo(path, local).field;             \
  }
MIRELS_DIR_TIME(GetCreationTime, creation, true)
MIRELS_DIR_TIME(GetLastAccessTime, lastAccess, true)
MIRELS_DIR_TIME(GetLastWriteTime, lastWrite, true)
MIRELS_DIR_TIME(GetCreationTimeUtc, creation, false)
MIRELS_DIR_TIME(GetLastAccessTimeUtc, lastAccess, false)
MIRELS_DIR_TIME(GetLastWriteTimeUtc, lastWrite, false)
#undef MIRELS_DIR_TIME

void TDirectory::CheckSetCreationTimeParameters(const std::string& path) const {
  // This check and the five after it ask for the same thing, an existing folder, and each setter
  // runs its own before touching a time.
  InternalCheckDirPathParam(path, true);
}
void TDirectory::CheckSetCreationTimeUtcParameters(const std::string& path) const {
  InternalCheckDirPathParam(path, true);
}
void TDirectory::CheckSetLastAccessTimeParameters(const std::string& path) const {
  InternalCheckDirPathParam(path, true);
}
void TDirectory::CheckSetLastAccessTimeUtcParameters(const std::string& path) const {
  InternalCheckDirPathParam(path, true);
}
void TDirectory::CheckSetLastWriteTimeParameters(const std::string& path) const {
  InternalCheckDirPathParam(path, true);
}
void TDirectory::CheckSetLastWriteTimeUtcParameters(const std::string& path) const {
  InternalCheckDirPathParam(path, true);
}

void TDirectory::SetCreationTime(const std::string& path, double t) const {
  CheckSetCreationTimeParameters(path);
  // The three optional times stand in the order creation, last access, last write. Only the one
  // being set carries a value, and the final true marks it as local time.
  SetDateTimeInfo(path, t, std::nullopt, std::nullopt, true);
}
void TDirectory::SetLastAccessTime(const std::string& path, double t) const {
  CheckSetLastAccessTimeParameters(path);
  SetDateTimeInfo(path, std::nullopt, t, std::nullopt, true);
}
void TDirectory::SetLastWriteTime(const std::string& path, double t) const {
  CheckSetLastWriteTimeParameters(path);
  SetDateTimeInfo(path, std::nullopt, std::nullopt, t, true);
}
void TDirectory::SetCreationTimeUtc(const std::string& path, double t) const {
  CheckSetCreationTimeUtcParameters(path);
  // The final false marks t as UTC, here and in the two setters that follow.
  SetDateTimeInfo(path, t, std::nullopt, std::nullopt, false);
}
void TDirectory::SetLastAccessTimeUtc(const std::string& path, double t) const {
  CheckSetLastAccessTimeUtcParameters(path);
  SetDateTimeInfo(path, std::nullopt, t, std::nullopt, false);
}
void TDirectory::SetLastWriteTimeUtc(const std::string& path, double t) const {
  // The check comes first so that a missing folder raises before any time is written.
  CheckSetLastWriteTimeUtcParameters(path);
  SetDateTimeInfo(path, std::nullopt, std::nullopt, t, false);
}

}  // namespace mirels::ioutils

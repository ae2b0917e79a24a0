// The rules object and the path-text operations.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

#include "core/utf8path.h"
#include "foundation/fileutil/fsinternal.h"
#include "foundation/fileutil/ioutils.h"
#include "platform/folders.h"

namespace mirels::ioutils {

namespace {

// Bytes up to 32 count as blank, so control characters and NUL are trimmed along with spaces. The
// cast matters: with a signed char, UTF-8 bytes from 0x80 up would be negative and be trimmed too.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// Returns a view into the caller's text without copying it, so the result is valid only as long as
// that text is.
std::string_view TrimView(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool TrimsToNothing(std::string_view s) { return TrimView(s).empty(); }

// Folds ASCII letters only. Bytes of multi-byte UTF-8 characters pass through unchanged, so the
// text stays valid UTF-8.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// The length the Windows rules count: UTF-16 units.
std::size_t Utf16Units(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length; a stray continuation byte counts as one character,
    // so the loop moves on even through malformed text.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // A four-byte sequence lies above U+FFFF and takes a surrogate pair. A two-byte letter thus
    // adds 1 to the count and a four-byte emoji adds 2.
    n += len == 4 ? 2 : 1;
    i += len;
  }
  return n;
}

// E must be constructible from a string and have a Path member. The path goes both into the
// message and into that field, so a handler need not parse it out of the text.
template <typename E>
[[noreturn]] void RaiseWithPath(std::string_view text, std::string_view path) {
  E e(MessageWithPath(text, path));
  e.Path = std::string(path);
  throw e;
}

template <typename E>
[[noreturn]] void Raise(std::string_view text) {
  throw E(std::string(text));
}

// Sorts by unsigned byte value, the same order that the binary search in IsCharInOrderedArray
// compares with.
std::string SortedChars(std::string s) {
  std::sort(s.begin(), s.end(),
            [](char a, char b) { return static_cast<unsigned char>(a) < static_cast<unsigned char>(b); });
  return s;
}

// Guards the shared generator below, which is not thread-safe by itself. Hold this lock for as
// long as values are being drawn from Random().
std::mutex& RandomMutex() {
  static std::mutex m;
  return m;
}
std::mt19937& Random() {
  // Seeded once from the clock, like the runtime's generator.
  static std::mt19937 gen(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count() ^
                                                std::chrono::system_clock::now().time_since_epoch().count()));
  return gen;
}

// Joins a root and the segments of `rest`, resolving "." and ".." and doubled
// separators; a trailing separator of the input is kept.
std::string NormalizeUnder(const std::string& root, std::string_view rest, char sep, bool (*isSep)(char)) {
  std::vector<std::string> segs;
  std::string cur;
  auto flush = [&] {
    // A ".." removes the last kept segment, and at the root it is dropped, so the result cannot
    // climb above `root`. For root "/" and rest "/a/./b//../c/", b is pushed and then popped,
    // which gives "/a/c/".
    if (cur == "..") {
      if (!segs.empty()) segs.pop_back();
    } else if (!cur.empty() && cur != ".") {
      segs.push_back(cur);
    }
    cur.clear();
  };
  for (char c : rest) {
    if (isSep(c))
      flush();
    else
      cur += c;
  }
  // The last segment has no separator after it, so it has to be flushed here.
  flush();
  bool trailing = !rest.empty() && isSep(rest.back());
  std::string out = root;
  for (std::size_t i = 0; i < segs.size(); ++i) {
    // A root such as "C:\" already ends in a separator while "\\srv\share" does not, so one is
    // added only where it is missing.
    if (!out.empty() && out.back() != sep) out += sep;
    out += segs[i];
  }
  // With no segments left the root is returned as it stands, so "/" does not turn into "//".
  if (trailing && !segs.empty()) out += sep;
  return out;
}

bool WinSep(char c) { return c == '\\' || c == '/'; }
bool NixSep(char c) { return c == '/'; }

}  // namespace

std::string MessageWithPath(std::string_view text, std::string_view path) {
  std::string m(text);
  m += "\r\n[";
  m += path;
  m += "]";
  return m;
}

// The error numbers the platform reports, worded as the GNU C library words
// them, so that a failure reads the same on every system: the Windows C
// runtime words several differently ("Improper link", "Not enough space") and
// has no text at all for others ("Unknown error" for ENOTSUP or ELOOP).
std::string SystemMessage(int err) {
  // Keyed by std::errc so that the platform's own numbers are compared. The first match wins,
  // which matters where two codes share a number, as the two "not supported" entries may; they
  // carry the same text.
  static const std::pair<std::errc, const char*> kTexts[] = {
      {std::errc::operation_not_permitted, "Operation not permitted"},
      {std::errc::no_such_file_or_directory, "No such file or directory"},
      {std::errc::io_error, "Input/output error"},
      {std::errc::bad_file_descriptor, "Bad file descriptor"},
      {std::errc::not_enough_memory, "Cannot allocate memory"},
      {std::errc::permission_denied, "Permission denied"},
      {std::errc::device_or_resource_busy, "Device or resource busy"},
      {std::errc::file_exists, "File exists"},
      {std::errc::cross_device_link, "Invalid cross-device link"},
      {std::errc::not_a_directory, "Not a directory"},
      {std::errc::is_a_directory, "Is a directory"},
      {std::errc::invalid_argument, "Invalid argument"},
      {std::errc::too_many_files_open, "Too many open files"},
      {std::errc::no_space_on_device, "No space left on device"},
      {std::errc::read_only_file_system, "Read-only file system"},
      {std::errc::resource_unavailable_try_again, "Resource temporarily unavailable"},
      {std::errc::filename_too_long, "File name too long"},
      {std::errc::directory_not_empty, "Directory not empty"},
      {std::errc::too_many_symbolic_link_levels, "Too many levels of symbolic links"},
      {std::errc::not_supported, "Operation not supported"},
      {std::errc::operation_not_supported, "Operation not supported"},
  };
  for (const auto& [code, text] : kTexts)
    if (static_cast<int>(code) == err) return text;
  // Numbers outside the table fall back to the runtime's text, with trailing blanks and full stops
  // removed to match the style of the table.
  std::string m = std::strerror(err);
  while (!m.empty() && (IsBlank(m.back()) || m.back() == '.')) m.pop_back();
  return m;
}

// ---------------------------------------------------------------------------
// Rules.

FileSystemRules::FileSystemRules(Kind k, bool systemBacked) : kind_(k), systemBacked_(systemBacked) {
  // Every field set in one branch is also set in the other, so a new rule needs a value for both
  // kinds.
  if (k == Kind::Windows) {
    DirectorySeparatorChar = '\\';
    AltDirectorySeparatorChar = '/';
    VolumeSeparatorChar = ':';
    PathSeparator = ';';
    std::string p, f;
    for (int c = 0; c < 32; ++c) p += static_cast<char>(c);
    // Copied while p holds just the 32 control characters; each set then adds its own punctuation.
    // The wildcards * and ? are invalid in file names but not in this path set, so
    // HasValidPathChars tests for them separately.
    f = p;
    p += "\"<>|";
    f += "\"*/:<>?\\|";
    // IsCharInOrderedArray needs sorted input, and the sets are not built in order: the quote is
    // appended before "<>|", and "\" before "|".
    InvalidPathChars = SortedChars(p);
    InvalidFileNameChars = SortedChars(f);
    MaxPathLength = 260;
    MaxDirectoryLength = 248;
    caseSensitivePaths = false;
  } else {
    DirectorySeparatorChar = '/';
    AltDirectorySeparatorChar = '/';
    VolumeSeparatorChar = '/';
    PathSeparator = ':';
    // Built by count because the literal "\0" would convert to an empty string and NUL would then
    // be accepted.
    InvalidPathChars = std::string(1, '\0');
    // The explicit length keeps the leading NUL. The two characters are already in ascending
    // order, so no sort is needed.
    InvalidFileNameChars = std::string("\0/", 2);
    MaxPathLength = 4096;  // PATH_MAX
    MaxDirectoryLength = 4096;
    caseSensitivePaths = true;
  }
}

// One shared object, built on first use and handed out by reference: a drive mapping or version
// set through it is seen by every other user of these rules.
FileSystemRules& FileSystemRules::Windows() {
  static FileSystemRules r(Kind::Windows);
  return r;
}
FileSystemRules& FileSystemRules::Native() {
#ifdef _WIN32
  // Paths are Windows paths here: the Windows rules, over the real system.
  static FileSystemRules r(Kind::Windows, true);
#else
  static FileSystemRules r(Kind::Native, true);
#endif
  return r;
}

void FileSystemRules::SetWindowsVersion(int major, int minor, int build) {
  std::lock_guard<std::mutex> l(mu_);
  winMajor_ = major;
  winMinor_ = minor;
  winBuild_ = build;
}

// The limit applies below version 10.0 build 14393. So 6.1 gives true, 10.0.14393 gives false, and
// 11.0 gives false on the major number alone. Rules other than Windows apply their limit
// regardless of version.
bool FileSystemRules::LengthLimitEnforced() const {
  if (!isWindows()) return true;
  std::lock_guard<std::mutex> l(mu_);
  if (winMajor_ != 10) return winMajor_ < 10;
  if (winMinor_ != 0) return winMinor_ < 0;
  return winBuild_ < 14393;
}

// The letter is stored in upper case because ToNative looks it up that way. Mapping the same
// letter again replaces the earlier folder.
void FileSystemRules::MapDrive(char letter, const std::string& nativeFolder) {
  std::lock_guard<std::mutex> l(mu_);
  drives_[Upper(letter)] = nativeFolder;
}
void FileSystemRules::UnmapDrives() {
  std::lock_guard<std::mutex> l(mu_);
  drives_.clear();
}
std::vector<char> FileSystemRules::Drives() const {
  if (isWindows() && systemBacked_) {
    std::vector<char> out;
    for (char d = 'A'; d <= 'Z'; ++d) {
      platform::EntryStatus st;
      if (!internal::Disk().status(std::string(1, d) + ":\\", true, st)) out.push_back(d);
    }
    return out;
  }
  std::lock_guard<std::mutex> l(mu_);
  std::vector<char> out;
  for (auto& [k, v] : drives_) out.push_back(k);
  return out;
}

std::string FileSystemRules::CurrentDirectory() const {
  // Windows rules without a system keep their own current folder as text, so the process's real
  // one is neither read nor changed.
  if (isWindows() && !systemBacked_) {
    std::lock_guard<std::mutex> l(mu_);
    return winCurrentDir_;
  }
  std::string current;
  // A failure comes back as an empty string, which callers must tell apart from a folder;
  // DoGetFullPath tests for it in its POSIX branch.
  return internal::Disk().currentDirectory(current) ? std::string() : current;
}

// Without a system behind the Windows rules the text is stored as given, with no check that the
// folder exists. `err` may be null and is written only when the call fails.
bool FileSystemRules::SetCurrentDirectoryText(const std::string& full, int* err) const {
  if (isWindows() && !systemBacked_) {
    std::lock_guard<std::mutex> l(mu_);
    winCurrentDir_ = full;
    return true;
  }
  if (std::error_code ec = internal::Disk().setCurrentDirectory(full)) {
    if (err) *err = ec.value();
    return false;
  }
  return true;
}

// Turns a full path into one the disk layer can open. It passes through unchanged unless these are
// Windows rules without a system; there, UNC paths, paths without a drive and unmapped letters
// give no value. With C mapped to "/mnt/c/", "C:\dir\a.txt" becomes "/mnt/c/dir/a.txt".
std::optional<std::string> FileSystemRules::ToNative(const std::string& full) const {
  if (!isWindows() || systemBacked_) return full;
  std::string s = full;
  if (s.rfind("\\\\?\\UNC\\", 0) == 0) return std::nullopt;
  if (s.rfind("\\\\?\\", 0) == 0) s = s.substr(4);
  if (s.size() < 2 || s[1] != ':') return std::nullopt;
  std::string base;
  {
    std::lock_guard<std::mutex> l(mu_);
    auto it = drives_.find(Upper(s[0]));
    if (it == drives_.end()) return std::nullopt;
    // The folder is copied out so that the lock can be released before the text work begins, and a
    // later remapping cannot disturb it.
    base = it->second;
  }
  std::string rest = s.substr(2);
  for (char& c : rest)
    if (c == '\\') c = '/';
  while (!base.empty() && base.back() == '/') base.pop_back();
  // The base has lost its trailing slashes by now, so exactly one is supplied here if needed. A
  // drive mapped to "/" has an empty base and still yields "/dir", and a bare "C:" yields the
  // mapped folder with a slash.
  if (rest.empty() || rest[0] != '/') rest.insert(rest.begin(), '/');
  return base + rest;
}

// ---------------------------------------------------------------------------
// Character and argument checks.

bool TPath::IsCharInOrderedArray(char c, std::string_view a) {
  // front() and back() below need at least one character, so an empty set is answered first.
  if (a.empty()) return false;
  auto u = [](char x) { return static_cast<unsigned char>(x); };
  if (u(c) < u(a.front()) || u(c) > u(a.back())) return false;
  std::size_t lo = 0, hi = a.size();
  // Binary search over the half-open range [lo, hi); a missing character ends it when the two
  // meet.
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (u(a[mid]) == u(c)) return true;
    if (u(a[mid]) < u(c))
      lo = mid + 1;
    else
      hi = mid;
  }
  return false;
}

bool TPath::IsValidPathChar(char c) const { return !IsCharInOrderedArray(c, r_->InvalidPathChars); }
bool TPath::IsValidFileNameChar(char c) const { return !IsCharInOrderedArray(c, r_->InvalidFileNameChars); }
// Under Windows rules the colon counts as well, unlike in IsDirSep. That is why DoGetFileName cuts
// "C:a.txt" down to "a.txt" and DoCombine adds nothing after "C:".
bool TPath::IsPathSeparator(char c) const {
  if (r_->isWindows()) return c == '\\' || c == '/' || c == ':';
  return c == '/';
}
bool TPath::IsDirSep(char c) const { return r_->isWindows() ? WinSep(c) : NixSep(c); }

bool TPath::HasValidPathChars(std::string_view path, bool useWildcards) const {
  // The position is 1-based, hence the subtraction. Starting past an extended prefix keeps the
  // question mark inside "\\?\" from being tested as a wildcard.
  for (std::size_t i = GetPosAfterExtendedPrefix(path) - 1; i < path.size(); ++i) {
    char c = path[i];
    if (!IsValidPathChar(c)) return false;
    if (!useWildcards && IsFileNameWildcardChar(c)) return false;
  }
  return true;
}

bool TPath::HasValidFileNameChars(std::string_view fileName, bool useWildcards) const {
  for (std::size_t i = GetPosAfterExtendedPrefix(fileName) - 1; i < fileName.size(); ++i) {
    char c = fileName[i];
    if (IsValidFileNameChar(c)) continue;
    // On Windows the wildcards belong to the invalid file name set, so a mask passes only through
    // this exception.
    if (useWildcards && IsFileNameWildcardChar(c)) continue;
    return false;
  }
  return true;
}

bool TPath::HasPathValidColon(std::string_view path) const {
  if (!r_->isWindows()) return true;  // a colon is an ordinary character in POSIX names
  if (TrimsToNothing(path)) return true;
  std::size_t start = GetPosAfterExtendedPrefix(path) - 1;
  // Steps over the drive's own colon; a further one makes the path invalid. "C:\a:b" is searched
  // from index 2 and fails on the colon at index 4.
  if (IsDriveRooted(path)) start += 2;
  return start >= path.size() || path.find(':', start) == std::string_view::npos;
}

// The limit itself is already too long: with 260, a path of 259 units passes and one of 260 is
// refused. Windows rules count UTF-16 units and the others count bytes. Extended-prefixed paths
// are exempt.
void TPath::CheckPathLength(std::string_view path, int maxLength) const {
  std::size_t len = r_->isWindows() ? Utf16Units(path) : path.size();
  if (len >= static_cast<std::size_t>(maxLength) && !IsExtendedPrefixed(path) && r_->LengthLimitEnforced())
    RaiseWithPath<EPathTooLongException>("The specified path is too long", path);
}

// The order of the checks decides which exception the caller sees: "dir:x<" fails on its colon
// before its "<" is looked at. The existence check comes last because it goes to the disk and
// needs a path that has passed the others.
void TPath::InternalCheckPathParam(std::string_view path, bool existsCheck) const {
  CheckPathLength(path, r_->MaxPathLength);
  if (!HasPathValidColon(path)) Raise<ENotSupportedException>("The path format is not supported");
  if (TrimsToNothing(path)) Raise<EInOutArgumentException>("Path is empty");
  if (!HasValidPathChars(path, false)) RaiseWithPath<EInOutArgumentException>("Invalid characters in path", path);
  if (existsCheck && !FileExistsAt(path) && !DirExistsAt(path))
    RaiseWithPath<EPathNotFoundException>("The specified path was not found", path);
}

// ---------------------------------------------------------------------------
// Prefixes and roots.

TPathPrefixType TPath::GetExtendedPrefix(std::string_view path) const {
  if (!r_->isWindows()) return pptNoPrefix;
  // Tested before the plain prefix, with which it also begins; the other way round, every extended
  // UNC path would be reported as pptExtended.
  if (path.rfind(FCExtendedUNCPrefix, 0) == 0) return pptExtendedUNC;
  if (path.rfind(FCExtendedPrefix, 0) == 0) return pptExtended;
  return pptNoPrefix;
}

int TPath::GetPosAfterExtendedPrefix(std::string_view path) const {
  TPathPrefixType p;
  return GetPosAfterExtendedPrefix(path, p);
}

// Returns a 1-based position: 5 after the four characters of "\\?\", 9 after the eight of
// "\\?\UNC\", and 1 without a prefix. Callers that index into the text subtract one.
int TPath::GetPosAfterExtendedPrefix(std::string_view path, TPathPrefixType& prefix) const {
  prefix = GetExtendedPrefix(path);
  switch (prefix) {
    case pptExtended:
      return 5;
    case pptExtendedUNC:
      return 9;
    default:
      return 1;
  }
}

// Needs only a letter and a colon after any extended prefix, so "C:" and "C:a" qualify although
// they name no folder from the drive's root.
bool TPath::IsDriveRooted(std::string_view path) const {
  if (!r_->isWindows() || path.size() < 2) return false;
  std::size_t p = GetPosAfterExtendedPrefix(path) - 1;
  if (p + 1 >= path.size()) return false;
  char c = Upper(path[p]);
  return c >= 'A' && c <= 'Z' && path[p + 1] == ':';
}

bool TPath::IsUNCRooted(std::string_view path) const {
  if (!r_->isWindows() || path.size() < 3) return false;
  if (path[0] != '\\' || path[1] != '\\') return false;
  // "\\?\C:\a" also starts with two backslashes but is a drive path; with a question mark here,
  // only the extended UNC form counts.
  if (path[2] == '?') return GetExtendedPrefix(path) == pptExtendedUNC;
  return IsValidPathChar(path[2]);
}

bool TPath::IsUNCPath(std::string_view path) const { return IsUNCRooted(path) && HasValidPathChars(path, true); }

bool TPath::DoIsPathRooted(std::string_view path, bool validateParam, bool useWildcards) const {
  if (path.empty()) return false;
  if (validateParam && !HasValidPathChars(path, useWildcards))
    RaiseWithPath<EInOutArgumentException>("Invalid characters in path", path);
  TPathPrefixType prefix;
  std::size_t p = GetPosAfterExtendedPrefix(path, prefix) - 1;
  std::size_t l = p < path.size() ? path.size() - p : 0;
  // Accepts any character before the colon, which is looser than IsDriveRooted with its letter
  // test.
  if (r_->isWindows() && l >= 2 && path[p + 1] == ':') return true;
  // A leading separator makes a path rooted even without a drive, so DoCombine lets "\a" replace
  // its first argument.
  if (prefix == pptNoPrefix && l >= 1 && IsDirSep(path[p])) return true;
  if (prefix == pptExtendedUNC && l >= 1 && IsValidPathChar(path[p])) return true;
  return false;
}

bool TPath::IsRelativePath(std::string_view path) const {
  if (!r_->isWindows()) return path.empty() || path[0] != '/';
  if (!path.empty() && path[0] == '\\') return false;
  if (path.size() >= 2 && path[1] == ':') return false;
  return true;
}

bool TPath::DriveExists(std::string_view path) const {
  if (!r_->isWindows()) return !path.empty() && path[0] == '/';  // one root, always there
  if (!IsDriveRooted(path)) return false;
  char letter = Upper(path[GetPosAfterExtendedPrefix(path) - 1]);
  // On system-backed Windows rules this probes all 26 letters on each call, so it is costly in a
  // loop.
  auto drives = r_->Drives();
  return std::find(drives.begin(), drives.end(), letter) != drives.end();
}

std::string TPath::GetPathRoot(std::string_view path) const {
  if (TrimsToNothing(path)) Raise<EInOutArgumentException>("Path is empty");
  if (!HasValidPathChars(path, true)) RaiseWithPath<EInOutArgumentException>("Invalid characters in path", path);
  return DoGetPathRoot(path);
}

std::string TPath::DoGetPathRoot(std::string_view path) const {
  TPathPrefixType prefix;
  std::size_t p = GetPosAfterExtendedPrefix(path, prefix) - 1;  // 0-based
  if (IsDriveRooted(path)) {
    std::string root(path.substr(0, p + 2));
    // Without a prefix the root takes in the separator, written as a backslash: "C:/dir" gives
    // "C:\" and "C:dir" gives "C:". With a prefix it is left off, so "\\?\C:\dir" gives "\\?\C:".
    if (prefix == pptNoPrefix && path.size() >= 3 && WinSep(path[2])) root += '\\';
    return root;
  }
  if (IsUNCRooted(path)) {
    // The root of a UNC path is server plus share. For "\\srv\share\dir" the scans stop at index 5
    // and index 11, which gives "\\srv\share". If either separator is missing, the whole path is
    // the root.
    std::size_t start = prefix == pptExtendedUNC ? p : 2;
    std::size_t s1 = start;
    while (s1 < path.size() && !IsDirSep(path[s1])) ++s1;
    if (s1 >= path.size()) return std::string(path);
    std::size_t s2 = s1 + 1;
    while (s2 < path.size() && !IsDirSep(path[s2])) ++s2;
    if (s2 >= path.size()) return std::string(path);
    return std::string(path.substr(0, s2));
  }
  std::size_t n = 0;
  if (p < path.size() && IsDirSep(path[p])) ++n;
  if (p + 1 < path.size() && IsDirSep(path[p + 1])) ++n;
  return std::string(path.substr(0, n));
}

// ---------------------------------------------------------------------------
// Names and extensions.

int TPath::GetExtensionSeparatorPos(std::string_view fileName) const {
  // Scans backwards and returns a 1-based position, with 0 for none: "a.tar.gz" gives 6. Stopping
  // at a directory separator keeps a dot in a folder name, as in "a.b/c", from being taken for an
  // extension.
  for (std::size_t i = fileName.size(); i > 0; --i) {
    char c = fileName[i - 1];
    if (c == r_->ExtensionSeparatorChar) return static_cast<int>(i);
    if (IsDirSep(c)) return 0;
  }
  return 0;
}

std::string TPath::GetExtension(std::string_view fileName) const {
  if (fileName.empty()) return {};
  if (!HasValidPathChars(fileName, true))
    RaiseWithPath<EInOutArgumentException>("Invalid characters in file name", fileName);
  int s = GetExtensionSeparatorPos(fileName);
  // The separator is part of the result, so "a.txt" gives ".txt" and "name." gives ".".
  return s > 0 ? std::string(fileName.substr(s - 1)) : std::string();
}

bool TPath::HasExtension(std::string_view path) const {
  if (path.empty()) return false;
  if (!HasValidPathChars(path, true)) RaiseWithPath<EInOutArgumentException>("Invalid characters in path", path);
  return GetExtensionSeparatorPos(path) > 0;
}

std::string TPath::ChangeExtension(std::string_view path, std::string_view extension) const {
  if (path.empty()) return {};
  if (!HasValidPathChars(path, true)) RaiseWithPath<EInOutArgumentException>("Invalid characters in path", path);
  std::string out(path);
  int s = GetExtensionSeparatorPos(out);
  if (s == 0) {
    out += r_->ExtensionSeparatorChar;
    s = static_cast<int>(out.size());
  }
  // Cuts just behind the separator, and the new extension loses its own leading dot below, so
  // "bak" and ".bak" both turn "a.txt" into "a.bak". An empty extension leaves "a.".
  out.resize(s);
  if (!extension.empty() && extension[0] == '.') extension.remove_prefix(1);
  out += extension;
  return out;
}

std::string TPath::DoGetFileName(std::string_view fileName, bool validateParam) const {
  if (fileName.empty()) return {};
  if (validateParam && !HasValidPathChars(fileName, true))
    RaiseWithPath<EInOutArgumentException>("Invalid characters in path", fileName);
  // A path that ends in a separator has an empty file name.
  for (std::size_t i = fileName.size(); i > 0; --i)
    if (IsPathSeparator(fileName[i - 1])) return std::string(fileName.substr(i));
  return std::string(fileName);
}

std::string TPath::GetFileNameWithoutExtension(std::string_view fileName) const {
  if (fileName.empty()) return {};
  std::string name = GetFileName(fileName);
  int s = GetExtensionSeparatorPos(name);
  // A name whose only dot comes first, such as ".profile", is all extension and becomes empty.
  if (s > 0) name.resize(s - 1);
  return name;
}

std::string TPath::GetDirectoryName(std::string_view fileName) const {
  CheckPathLength(fileName, r_->MaxPathLength);
  if (TrimsToNothing(fileName)) Raise<EInOutArgumentException>("File name is empty");
  if (!HasValidPathChars(fileName, true))
    RaiseWithPath<EInOutArgumentException>("Invalid characters in file name", fileName);
  return DoGetDirectoryName(fileName);
}

// Cuts before the last separator but does not cut into a root: a path that is itself a root gives
// an empty text. Blanks around the path are dropped first. Positions p and k are 1-based, so
// upto(k - 1) excludes the separator and upto(k) includes it.
std::string TPath::DoGetDirectoryName(std::string_view fileName) const {
  std::string_view name = TrimView(fileName);
  std::size_t l = name.size();
  TPathPrefixType prefix;
  std::size_t p = GetPosAfterExtendedPrefix(name, prefix);  // 1-based
  std::size_t k = 0;                                        // 1-based, 0 = none
  for (std::size_t i = l; i > 0; --i)
    if (IsDirSep(name[i - 1])) {
      k = i;
      break;
    }
  auto upto = [&](std::size_t n) { return std::string(name.substr(0, n)); };
  // No separator at all: "C:a" belongs to the drive's current folder and gives "C:", while "C:"
  // alone and a plain name give an empty text.
  if (k == 0) {
    if (IsDriveRooted(name)) {
      std::size_t colon = p + 1;  // 1-based position of the drive colon
      return colon >= l ? std::string() : upto(colon);
    }
    return {};
  }
  if (IsUNCRooted(name)) {
    std::size_t start = prefix == pptExtendedUNC ? p - 1 : 2;  // 0-based server start
    std::size_t s1 = start + 1;
    while (s1 < l && !IsDirSep(name[s1])) ++s1;
    // A UNC path needs something after its share: "\\srv" and "\\srv\share" both give an empty
    // text, and "\\srv\share\a" gives "\\srv\share".
    if (s1 >= l) return {};
    std::size_t s2 = s1 + 1;
    while (s2 < l && !IsDirSep(name[s2])) ++s2;
    if (s2 >= l) return {};
    return upto(k - 1);
  }
  if (IsDriveRooted(name)) {
    // The last separator stands right after the colon. Dropping it would turn the root into a
    // drive-relative path, so "C:\a" gives "C:\"; the prefixed "\\?\C:\a" gives "\\?\C:". The
    // plain root "C:\" has no parent.
    if (k >= 2 && name[k - 2] == ':') {
      if (prefix != pptNoPrefix) return upto(k - 1);
      return k < l ? upto(k) : std::string();
    }
    // When p is not below k, the last separator belongs to the extended prefix, as in "\\?\C:a",
    // and there is no folder to return.
    return p < k ? upto(k - 1) : std::string();
  }
  if (prefix != pptNoPrefix) return {};
  // The only separator is the first character: "/a" gives "/" and "/" itself gives an empty text.
  if (k == p) return k < l ? upto(1) : std::string();
  return upto(k - 1);
}

// ---------------------------------------------------------------------------
// Combining, expansion and matching.

std::string TPath::DoCombine(std::string_view path1, std::string_view path2, bool validateParams) const {
  // An empty side returns the other one unchanged, before any validation, so invalid characters go
  // unreported in that case.
  if (path1.empty()) return std::string(path2);
  if (path2.empty()) return std::string(path1);
  if (validateParams) {
    if (!HasValidPathChars(path1, true)) RaiseWithPath<EInOutArgumentException>("Invalid characters in path", path1);
    if (!HasValidPathChars(path2, true)) RaiseWithPath<EInOutArgumentException>("Invalid characters in path", path2);
  }
  // A rooted second path stands on its own and the first is discarded.
  if (DoIsPathRooted(path2, validateParams, true) || IsExtendedPrefixed(path2)) return std::string(path2);
  std::string out(path1);
  // Since a colon counts as a separator under Windows rules, "C:" and "a" combine to the
  // drive-relative "C:a".
  if (!IsPathSeparator(out.back())) out += r_->DirectorySeparatorChar;
  out += path2;
  return out;
}

std::string TPath::GetFullPath(std::string_view path) const {
  CheckPathLength(path, r_->MaxPathLength);
  if (TrimsToNothing(path) || !HasValidPathChars(path, true))
    RaiseWithPath<EInOutArgumentException>("Invalid characters in path", path);
  return DoGetFullPath(path);
}

// Works on text alone apart from fetching the current folder, so the path need not exist and
// symbolic links are not followed when ".." is resolved. Unlike GetFullPath it checks neither the
// length nor the full set of invalid characters.
std::string TPath::DoGetFullPath(std::string_view path) const {
  if (TrimsToNothing(path)) Raise<EInOutArgumentException>("Path is empty");
  if (path.find('\0') != std::string_view::npos)
    RaiseWithPath<EInOutArgumentException>("Invalid characters in path", path);
  if (!r_->isWindows()) {
    std::string s(path);
    if (s[0] != '/') {
      std::string cur = r_->CurrentDirectory();
      if (cur.empty()) Raise<ENotSupportedException>(SystemMessage(errno));
      s = cur + "/" + s;
    }
    // The leading slash of s only yields an empty segment, which is dropped. With "/home/u" as the
    // current folder, "a/../b" becomes "/home/u/b".
    return NormalizeUnder("/", s, '/', NixSep);
  }
  // Windows: the full-path service, as text.
  if (IsExtendedPrefixed(path)) return std::string(path);
  std::string s(path);
  // Done before the tests below, which look for backslashes only; "//srv/share" would otherwise
  // not be seen as UNC.
  for (char& c : s)
    if (c == '/') c = '\\';
  std::string cur = r_->CurrentDirectory();
  if (IsUNCRooted(s)) {
    // Keeping server and share in the root means ".." cannot remove them: "\\srv\share\..\x"
    // becomes "\\srv\share\x".
    std::string root = DoGetPathRoot(s);
    return NormalizeUnder(root, std::string_view(s).substr(root.size()), '\\', WinSep);
  }
  if (IsDriveRooted(s)) {
    std::string drive = {s[0], ':'};  // the letter keeps its case: roots compare with it
    if (s.size() >= 3 && s[2] == '\\') return NormalizeUnder(drive + "\\", std::string_view(s).substr(3), '\\', WinSep);
    // Drive-relative: against the current folder when it is on that drive.
    std::string base = (cur.size() >= 2 && Upper(cur[0]) == Upper(drive[0]) && cur[1] == ':') ? cur : drive + "\\";
    // The base makes the path complete, so the second pass takes the branch above. With "C:\w"
    // current, "C:x" becomes "C:\w\x" and "D:x" becomes "D:\x"; the doubled backslash in the
    // latter goes away in NormalizeUnder.
    return DoGetFullPath(s.size() == 2 ? base : base + "\\" + s.substr(2));
  }
  // A path without a drive takes the current folder's root: with "C:\w" current, "\a" becomes
  // "C:\a".
  if (s[0] == '\\') return DoGetFullPath(DoGetPathRoot(cur) + s);
  return DoGetFullPath(cur + "\\" + s);
}

namespace {

// Decodes UTF-8 to code points (case-folded for ASCII) for mask matching.
std::u32string Points(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    std::size_t len;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c >> 5) == 6) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c >> 4) == 14) {
      cp = c & 0x0F;
      len = 3;
    } else if ((c >> 3) == 30) {
      cp = c & 0x07;
      len = 4;
    } else {
      cp = c;
      len = 1;
    }
    // Each continuation byte adds six bits, so C3 A9 becomes E9. Bytes missing at the end of the
    // text are read as zero bits instead of past its end.
    for (std::size_t j = 1; j < len; ++j)
      cp = (cp << 6) | (i + j < s.size() ? (static_cast<unsigned char>(s[i + j]) & 0x3F) : 0);
    if (cp >= 'A' && cp <= 'Z') cp += 32;
    out += cp;
    i += len;
  }
  return out;
}

// One step of a parsed mask. `ch` has a meaning for Literal only and `ranges` for Set only; both
// ends of a range are included.
struct MaskItem {
  enum Kind { Literal, AnyOne, AnyRun, Set } kind;
  char32_t ch = 0;
  std::vector<std::pair<char32_t, char32_t>> ranges;
  MaskItem(Kind k, char32_t c = 0) : kind(k), ch(c) {}
};

std::vector<MaskItem> ParseMask(std::string_view mask) {
  // The mask is folded just like the file name, so "[A-Z]" is parsed as a to z and matches ASCII
  // letters of either case.
  std::u32string m = Points(mask);
  std::vector<MaskItem> items;
  for (std::size_t i = 0; i < m.size(); ++i) {
    char32_t c = m[i];
    if (c == '*') {
      // A run of stars collapses into one, because each AnyRun adds a level of backtracking in
      // MatchFrom without changing the result.
      if (items.empty() || items.back().kind != MaskItem::AnyRun) items.emplace_back(MaskItem::AnyRun);
    } else if (c == '?') {
      items.emplace_back(MaskItem::AnyOne);
    } else if (c == '[') {
      MaskItem set(MaskItem::Set);
      std::size_t j = i + 1;
      bool closed = false;
      while (j < m.size()) {
        if (m[j] == ']') {
          closed = true;
          break;
        }
        char32_t lo = m[j];
        // A range needs an end that is not the closing bracket. In "[a-c]" this stores a to c and
        // moves on three places, onto the bracket.
        if (j + 2 < m.size() && m[j + 1] == '-' && m[j + 2] != ']') {
          char32_t hi = m[j + 2];
          // Leaving the loop here keeps `closed` false, so a reversed range such as "[c-a]" is
          // reported as an error below.
          if (hi < lo) break;
          set.ranges.push_back({lo, hi});
          j += 3;
        } else if (j + 1 < m.size() && m[j + 1] == '-') {
          break;  // "a-]": a range without its end
        } else {
          set.ranges.push_back({lo, lo});
          ++j;
        }
      }
      // Also catches "[]", which closes without any content. The position in the message is
      // 1-based and counts code points, not bytes: the unclosed "[a" is reported at (3).
      if (!closed || set.ranges.empty())
        throw EMaskException("'" + std::string(mask) + "' is an invalid mask at (" + std::to_string(j + 1) + ")");
      items.push_back(std::move(set));
      // i now stands on the closing bracket, and the loop's own increment steps past it.
      i = j;
    } else {
      items.emplace_back(MaskItem::Literal, c);
    }
  }
  return items;
}

bool MatchFrom(const std::vector<MaskItem>& items, std::size_t mi, const std::u32string& s, std::size_t si) {
  while (mi < items.size()) {
    const MaskItem& it = items[mi];
    if (it.kind == MaskItem::AnyRun) {
      // A final star accepts whatever is left, so the search below can be skipped.
      if (mi + 1 == items.size()) return true;
      // Tries each possible length of the run, from none to the whole rest. For "a*c" against
      // "abc", k = 1 fails on b and k = 2 succeeds.
      for (std::size_t k = si; k <= s.size(); ++k)
        if (MatchFrom(items, mi + 1, s, k)) return true;
      return false;
    }
    if (si >= s.size()) return false;
    char32_t c = s[si];
    if (it.kind == MaskItem::Literal && it.ch != c) return false;
    if (it.kind == MaskItem::Set) {
      bool in = false;
      for (auto& [lo, hi] : it.ranges)
        if (c >= lo && c <= hi) in = true;
      if (!in) return false;
    }
    ++mi;
    ++si;
  }
  // The mask must use up the entire name; a match of its beginning is not enough.
  return si == s.size();
}

}  // namespace

bool TPath::MatchesPattern(std::string_view fileName, std::string_view pattern) const {
  if (!HasValidFileNameChars(fileName, false))
    RaiseWithPath<EInOutArgumentException>("Invalid characters in path", fileName);
  return DoMatchesPattern(fileName, pattern);
}

bool TPath::DoMatchesPattern(std::string_view fileName, std::string_view pattern) const {
  // Parsed as a mask, this pattern would demand a dot. The shortcut lets it match names without
  // one, such as "README".
  if (pattern == "*.*") return true;
  return MatchFrom(ParseMask(pattern), 0, Points(fileName), 0);
}

// ---------------------------------------------------------------------------
// Generated names and well-known folders.

std::string TPath::GetRandomFileName() {
  static const char* ranges[3] = {"0123456789", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz"};
  // These must equal the lengths of the strings above, since they bound the index into them.
  static const int sizes[3] = {10, 26, 26};
  // Held for the whole name, because every draw below changes the shared generator.
  std::lock_guard<std::mutex> l(RandomMutex());
  std::string out;
  for (int i = 0; i < 12; ++i) {
    // Index 8 holds the dot, which gives eight characters, a dot and three more.
    if (i == 8) {
      out += '.';
      continue;
    }
    // The group is picked first, each with the same chance, so a given digit turns up more often
    // than a given letter: 1 in 30 against 1 in 78.
    int r = std::uniform_int_distribution<int>(0, 2)(Random());
    out += ranges[r][std::uniform_int_distribution<int>(0, sizes[r] - 1)(Random())];
  }
  return out;
}

std::string TPath::GetGUIDFileName(bool useSeparator) {
  std::random_device rd;
  unsigned char b[16];
  for (auto& x : b) x = static_cast<unsigned char>(rd());
  // These two lines set the version 4 and variant bits of a random UUID and keep the remaining
  // bits: AB becomes 4B here, and FF becomes BF in b[8].
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    // Splits the digits into groups of 8, 4, 4, 4 and 12, which makes 36 characters instead of 32.
    if (useSeparator && (i == 4 || i == 6 || i == 8 || i == 10)) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 15];
  }
  return out;
}

namespace {
std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  // A variable that is set but empty counts as not set.
  return v && *v ? std::string(v) : fallback;
}
std::string Home() { return EnvOr("HOME", ""); }
// A folder of the user's desktop folders (XDG), or empty without a home.
std::string UserDir(const char* sub) {
  std::string h = Home();
  return h.empty() ? std::string() : h + "/" + sub;
}
}  // namespace

// The Windows rules have no system behind them here: their folder queries
// report failure, as an empty text.
std::string TPath::GetTempPath() const {
  if (r_->isWindows() && r_->systemBacked()) {
    std::error_code ec;
    std::string t = Utf8FromPath(std::filesystem::temp_directory_path(ec));
    if (ec || t.empty()) return {};
    // A non-empty result ends in a separator, so a file name can be appended to it directly.
    if (t.back() != '\\') t += '\\';
    return t;
  }
  if (r_->isWindows()) return {};
  std::string t = EnvOr("TMPDIR", "/tmp");
  // back() is valid here because EnvOr returns either a non-empty value or "/tmp".
  if (t.back() != '/') t += '/';
  return t;
}

std::string TPath::GetTempFileName() const {
  std::string dir = GetTempPath();
  // An empty folder is how GetTempPath reports failure; it is raised as ENOENT so that callers
  // handle one exception type for both failures.
  if (dir.empty()) {
    EInOutError e(SystemMessage(ENOENT));
    e.ErrorCode = ENOENT;
    throw e;
  }
  std::string name;
  if (std::error_code ec = internal::Disk().createTemporaryFile(dir, name)) {
    EInOutError e(SystemMessage(ec.value()));
    e.ErrorCode = ec.value();
    throw e;
  }
  return name;
}

std::string TPath::GetHomePath() const {
  if (r_->isWindows() && r_->systemBacked()) return EnvOr("APPDATA", "");
  if (r_->isWindows()) return {};
  std::string h = Home();
  // This is the per-user configuration folder, not HOME itself. Without a home the fallback stays
  // empty, as "/.config" would point into the root folder.
  return EnvOr("XDG_CONFIG_HOME", h.empty() ? std::string() : h + "/.config");
}

std::string TPath::GetLibraryPath() const {
  if (r_->isWindows() && !r_->systemBacked()) return {};
  std::filesystem::path exe = platform::ExecutablePath();
  if (exe.empty()) return {};
  return Utf8FromPath(exe.parent_path()) + r_->DirectorySeparatorChar;
}

// Expands to return statements of the enclosing method. Under Windows rules, system-backed ones
// included, the result is empty and `expr` is not evaluated.
#define MIRELS_NATIVE_ONLY(expr)  \
  if (r_->isWindows()) return {}; \
  return expr;
std::string TPath::GetDocumentsPath() const {
    MIRELS_NATIVE_ONLY(UserDir("Documents"))} std::string TPath::GetSharedDocumentsPath() const {
    MIRELS_NATIVE_ONLY(std::string("/usr/share"))} std::string TPath::GetCachePath() const {
    // Home() is tested first so that a missing home gives an empty text and not "/.cache".
    MIRELS_NATIVE_ONLY(EnvOr("XDG_CACHE_HOME", Home().empty()
                                                   ? std::string()
                                                   : Home() + "/.cache"))} std::string TPath::GetPublicPath() const {
    MIRELS_NATIVE_ONLY(std::string("/usr/share"))} std::string TPath::GetPicturesPath() const {
    MIRELS_NATIVE_ONLY(UserDir("Pictures"))} std::string TPath::GetSharedPicturesPath() const {
    MIRELS_NATIVE_ONLY(std::string("/usr/share"))} std::string TPath::GetMusicPath() const {
    MIRELS_NATIVE_ONLY(UserDir("Music"))} std::string TPath::GetSharedMusicPath() const {
    MIRELS_NATIVE_ONLY(std::string("/usr/share"))} std::string TPath::GetMoviesPath() const {
    MIRELS_NATIVE_ONLY(UserDir("Videos"))} std::string TPath::GetSharedMoviesPath() const {
    MIRELS_NATIVE_ONLY(std::string("/usr/share"))} std::string TPath::GetDownloadsPath() const {
    MIRELS_NATIVE_ONLY(UserDir("Downloads"))} std::string TPath::GetSharedDownloadsPath() const {
  MIRELS_NATIVE_ONLY(GetSharedDocumentsPath())
}
#undef MIRELS_NATIVE_ONLY

// ---------------------------------------------------------------------------
// Shared helpers.

bool TPath::SamePath(std::string_view a, std::string_view b) const {
  // Compares the texts as they are: "a/b" and "a\b" differ, as do a relative path and its full
  // form, so callers should bring both sides to the same form first. Where case is ignored, that
  // covers ASCII letters only.
  if (r_->caseSensitivePaths) return a == b;
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

std::optional<std::string> TPath::LocalPath(std::string_view path) const {
  // Blank text and NUL would make DoGetFullPath throw. Answering with no value lets the existence
  // checks below return false for such input.
  if (TrimsToNothing(path) || path.find('\0') != std::string_view::npos) return std::nullopt;
  return r_->ToNative(DoGetFullPath(path));
}

bool TPath::FileExistsAt(std::string_view path) const {
  auto n = LocalPath(path);
  platform::EntryStatus st;
  // status gives an error code, so the negation means success. Any entry that is not a directory
  // counts as a file here.
  return n && !internal::Disk().status(*n, true, st) && st.kind != platform::EntryKind::Directory;
}

bool TPath::DirExistsAt(std::string_view path) const {
  auto n = LocalPath(path);
  return n && internal::Disk().isDirectory(*n);
}

}  // namespace mirels::ioutils

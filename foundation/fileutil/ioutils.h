// The file-system layer: path texts (TPath), single files (TFile), folders
// and folder trees (TDirectory, TDirectoryHelper).
//
// The rules of path texts are data, held by one rules object with two
// instances:
//  - FileSystemRules::Windows(): drive letters, UNC and extended prefixes,
//    "\" and "/" as separators, the Windows sets of invalid characters and
//    length limits. Pure text; it touches the disk only through drive letters
//    that were mapped to local folders (MapDrive), so every rule can be
//    exercised on any system.
//  - FileSystemRules::Native(): the rules this program uses for real disk
//    work: on Linux '/' separator, POSIX names, no drives; on Windows the
//    Windows rules over the system itself (its drives, its current folder,
//    paths handed to the disk as they are).
//
// Every disk access goes through the platform's file-system service
// (platform/filesystem.h); this layer holds the rules and the words.
//
// TPath, TFile, TDirectory and TDirectoryHelper are small handles bound to one
// instance; default-constructed they use the native rules.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mirels {
class Encoding;
class TStringList;
}  // namespace mirels
namespace mirels::platform {
class FileHandle;
}  // namespace mirels::platform

namespace mirels::ioutils {

// ---------------------------------------------------------------------------
// Errors of the layer. An error raised with a path ends its message with
// CR LF and the path in square brackets; the path is kept in `Path`.

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& msg) : std::runtime_error(msg) {}
  std::string Message() const { return what(); }
  std::string Path;  // empty when raised without a path
};
class EArgumentException : public Exception {
  using Exception::Exception;
};
class EInOutArgumentException : public EArgumentException {
  using EArgumentException::EArgumentException;
};
class EArgumentOutOfRangeException : public EArgumentException {
  using EArgumentException::EArgumentException;
};
class ENotSupportedException : public Exception {
  using Exception::Exception;
};
class EInOutError : public Exception {
 public:
  using Exception::Exception;
  int ErrorCode = 0;  // the system's error number, when a system call failed
};
class EPathTooLongException : public EInOutError {
  using EInOutError::EInOutError;
};
class EPathNotFoundException : public EInOutError {
  using EInOutError::EInOutError;
};
class EDirectoryNotFoundException : public EInOutError {
  using EInOutError::EInOutError;
};
class EFileNotFoundException : public EInOutError {
  using EInOutError::EInOutError;
};
// The file stream's own error (cannot open / cannot create).
class EFileStreamError : public Exception {
  using Exception::Exception;
};
// A malformed file mask (an unclosed or broken bracketed set).
class EMaskException : public Exception {
  using Exception::Exception;
};

// Builds the message of an error raised with a path.
std::string MessageWithPath(std::string_view text, std::string_view path);

// ---------------------------------------------------------------------------
// Enumerations.

enum TPathPrefixType { pptNoPrefix, pptExtended, pptExtendedUNC };
enum TSearchOption { soTopDirectoryOnly, soAllDirectories };
enum TFileMode { fmCreateNew, fmCreate, fmOpen, fmOpenOrCreate, fmTruncate, fmAppend };
enum TFileAccess { faRead, faWrite, faReadWrite };
enum TFileShare { fsNone, fsRead, fsWrite, fsReadWrite };
enum TFileAttribute {
  faReadOnly,
  faHidden,
  faSystem,
  faDirectory,
  faArchive,
  faDevice,
  faNormal,
  faTemporary,
  faSparseFile,
  faReparsePoint,
  faCompressed,
  faOffline,
  faNotContentIndexed,
  faEncrypted,
  faSymLink
};

// A set of TFileAttribute (bit n = member with ordinal n).
class TFileAttributes {
 public:
  TFileAttributes() = default;
  TFileAttributes(std::initializer_list<TFileAttribute> l) {
    for (auto a : l) bits_ |= 1u << a;
  }
  bool has(TFileAttribute a) const { return (bits_ >> a) & 1u; }
  void add(TFileAttribute a) { bits_ |= 1u << a; }
  void remove(TFileAttribute a) { bits_ &= ~(1u << a); }
  bool empty() const { return bits_ == 0; }
  std::uint32_t mask() const { return bits_; }
  bool operator==(const TFileAttributes& o) const { return bits_ == o.bits_; }

 private:
  std::uint32_t bits_ = 0;
};

// Windows attribute bits used by search records and conversions.
inline constexpr int kAttrReadOnly = 0x0001;
inline constexpr int kAttrHidden = 0x0002;
inline constexpr int kAttrDirectory = 0x0010;
inline constexpr int kAttrNormal = 0x0080;
inline constexpr int kAttrReparsePoint = 0x0400;

// ---------------------------------------------------------------------------
// The rules object.

class FileSystemRules {
 public:
  enum class Kind { Windows, Native };

  static FileSystemRules& Windows();
  static FileSystemRules& Native();

  Kind kind() const { return kind_; }
  bool isWindows() const { return kind_ == Kind::Windows; }
  // Do the rules stand for the running system's own disk (Native), rather
  // than for a system described to them (the Windows instance on Linux)?
  bool systemBacked() const { return systemBacked_; }

  char DirectorySeparatorChar;
  char AltDirectorySeparatorChar;
  char VolumeSeparatorChar;
  char ExtensionSeparatorChar = '.';
  char PathSeparator;
  std::string InvalidPathChars;      // ascending
  std::string InvalidFileNameChars;  // ascending
  std::string FileNameWildCardChars = "*?";
  int MaxPathLength;        // limit of path and file checks
  int MaxDirectoryLength;   // limit of folder checks
  bool caseSensitivePaths;  // do two path texts naming the same entry compare exactly?

  // --- The Windows instance's view of a system (tests set these). ---
  // The running Windows version; from 10.0 build 14393 on no length limit is enforced.
  void SetWindowsVersion(int major, int minor, int build);
  bool LengthLimitEnforced() const;
  // Drive letter -> local folder that stands for its root. A drive exists
  // when it is mapped.
  void MapDrive(char letter, const std::string& nativeFolder);
  void UnmapDrives();
  std::vector<char> Drives() const;
  // The instance's current folder (Windows: a text such as "C:\"; native:
  // the process's current folder).
  std::string CurrentDirectory() const;
  bool SetCurrentDirectoryText(const std::string& full, int* err) const;

  // The local path of a full path text; empty when it names no local entry
  // (an unmapped drive, a UNC path).
  std::optional<std::string> ToNative(const std::string& fullPath) const;

 private:
  explicit FileSystemRules(Kind k, bool systemBacked = false);
  Kind kind_;
  bool systemBacked_;
  mutable std::mutex mu_;
  int winMajor_ = 10, winMinor_ = 0, winBuild_ = 19045;
  std::map<char, std::string> drives_;
  mutable std::string winCurrentDir_ = "C:\\";
};

// ---------------------------------------------------------------------------
// TPath: operations on path texts.

class TPath {
 public:
  explicit TPath(const FileSystemRules& r = FileSystemRules::Native()) : r_(&r) {}
  static TPath Windows() { return TPath(FileSystemRules::Windows()); }
  static TPath Native() { return TPath(FileSystemRules::Native()); }
  const FileSystemRules& rules() const { return *r_; }

  static constexpr const char* FCCurrentDir = ".";
  static constexpr const char* FCParentDir = "..";
  static constexpr const char* FCExtendedPrefix = "\\\\?\\";
  static constexpr const char* FCExtendedUNCPrefix = "\\\\?\\UNC\\";

  char DirectorySeparatorChar() const { return r_->DirectorySeparatorChar; }
  char AltDirectorySeparatorChar() const { return r_->AltDirectorySeparatorChar; }
  char VolumeSeparatorChar() const { return r_->VolumeSeparatorChar; }
  char ExtensionSeparatorChar() const { return r_->ExtensionSeparatorChar; }
  char PathSeparator() const { return r_->PathSeparator; }

  // Character and argument checks.
  bool IsValidPathChar(char c) const;
  bool IsValidFileNameChar(char c) const;
  static bool IsFileNameWildcardChar(char c) { return c == '*' || c == '?'; }
  bool IsPathSeparator(char c) const;  // Windows: "\", "/" and ":"
  static bool IsCharInOrderedArray(char c, std::string_view ordered);
  std::string GetInvalidPathChars() const { return r_->InvalidPathChars; }
  std::string GetInvalidFileNameChars() const { return r_->InvalidFileNameChars; }
  bool HasValidPathChars(std::string_view path, bool useWildcards) const;
  bool HasValidFileNameChars(std::string_view fileName, bool useWildcards) const;
  bool HasPathValidColon(std::string_view path) const;
  void CheckPathLength(std::string_view path, int maxLength) const;
  void InternalCheckPathParam(std::string_view path, bool existsCheck) const;

  // Long-path prefixes and roots.
  TPathPrefixType GetExtendedPrefix(std::string_view path) const;
  bool IsExtendedPrefixed(std::string_view path) const { return PrefixExtendsPath(GetExtendedPrefix(path)); }
  static bool PrefixExtendsPath(TPathPrefixType p) { return p == pptExtended || p == pptExtendedUNC; }
  // 1-based position after the prefix (1, 5 or 9).
  int GetPosAfterExtendedPrefix(std::string_view path) const;
  int GetPosAfterExtendedPrefix(std::string_view path, TPathPrefixType& prefix) const;
  bool IsDriveRooted(std::string_view path) const;
  bool IsUNCRooted(std::string_view path) const;
  bool IsUNCPath(std::string_view path) const;
  bool DoIsPathRooted(std::string_view path, bool validateParam, bool useWildcards) const;
  bool IsPathRooted(std::string_view path) const { return DoIsPathRooted(path, true, false); }
  bool IsRelativePath(std::string_view path) const;
  bool DriveExists(std::string_view path) const;
  std::string GetPathRoot(std::string_view path) const;
  std::string DoGetPathRoot(std::string_view path) const;

  // Names and extensions.
  int GetExtensionSeparatorPos(std::string_view fileName) const;  // 1-based, 0 = none
  std::string GetExtension(std::string_view fileName) const;
  bool HasExtension(std::string_view path) const;
  std::string ChangeExtension(std::string_view path, std::string_view extension) const;
  std::string GetFileName(std::string_view fileName) const { return DoGetFileName(fileName, true); }
  std::string DoGetFileName(std::string_view fileName, bool validateParam) const;
  std::string GetFileNameWithoutExtension(std::string_view fileName) const;
  std::string GetDirectoryName(std::string_view fileName) const;
  std::string DoGetDirectoryName(std::string_view fileName) const;

  // Combining, expansion and matching.
  std::string Combine(std::string_view path1, std::string_view path2, bool validateParams = true) const {
    return DoCombine(path1, path2, validateParams);
  }
  std::string DoCombine(std::string_view path1, std::string_view path2, bool validateParams) const;
  std::string GetFullPath(std::string_view path) const;
  std::string DoGetFullPath(std::string_view path) const;
  bool MatchesPattern(std::string_view fileName, std::string_view pattern) const;
  bool DoMatchesPattern(std::string_view fileName, std::string_view pattern) const;

  // Generated names and well-known folders.
  static std::string GetRandomFileName();
  static std::string GetGUIDFileName(bool useSeparator = true);
  std::string GetTempPath() const;
  std::string GetTempFileName() const;
  std::string GetHomePath() const;
  std::string GetLibraryPath() const;
  std::string GetDocumentsPath() const;
  std::string GetSharedDocumentsPath() const;
  std::string GetCachePath() const;
  std::string GetPublicPath() const;
  std::string GetPicturesPath() const;
  std::string GetCameraPath() const { return GetPicturesPath(); }
  std::string GetSharedPicturesPath() const;
  std::string GetSharedCameraPath() const { return GetSharedPicturesPath(); }
  std::string GetMusicPath() const;
  std::string GetAlarmsPath() const { return GetMusicPath(); }
  std::string GetRingtonesPath() const { return GetMusicPath(); }
  std::string GetSharedMusicPath() const;
  std::string GetSharedAlarmsPath() const { return GetSharedMusicPath(); }
  std::string GetSharedRingtonesPath() const { return GetSharedMusicPath(); }
  std::string GetMoviesPath() const;
  std::string GetSharedMoviesPath() const;
  std::string GetDownloadsPath() const;
  std::string GetSharedDownloadsPath() const;

  // Attributes.
  TFileAttributes GetAttributes(std::string_view path, bool followLink = true) const;
  void SetAttributes(std::string_view path, TFileAttributes attributes) const;

  // Helpers shared by the layer.
  bool IsDirSep(char c) const;                                  // "\" or "/" (Windows), "/" (native)
  bool SamePath(std::string_view a, std::string_view b) const;  // by the rules' case
  // Entry existence on disk (links followed).
  bool FileExistsAt(std::string_view path) const;
  bool DirExistsAt(std::string_view path) const;
  // The local path of a path text (expanded, then mapped); empty when there is none.
  std::optional<std::string> LocalPath(std::string_view path) const;

 private:
  const FileSystemRules* r_;
};

// ---------------------------------------------------------------------------
// Streams, text reader and text writer (owned by the caller; freeing closes).

class TFileStream {
 public:
  enum SeekOrigin { soBeginning, soCurrent, soEnd };
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;
  ~TFileStream();

  std::int64_t Read(void* buffer, std::int64_t count);
  std::int64_t Write(const void* buffer, std::int64_t count);
  void WriteBytes(std::string_view bytes) { Write(bytes.data(), static_cast<std::int64_t>(bytes.size())); }
  std::string ReadAll();  // from the current position to the end
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin);
  std::int64_t Position() const;
  void SetPosition(std::int64_t p) { Seek(p, soBeginning); }
  std::int64_t Size() const;
  void SetSize(std::int64_t size);
  const std::string& FileName() const { return fileName_; }

  // Opens (create = false; the file must exist) or creates the local file.
  // Raises EFileStreamError naming `shownName`.
  static std::unique_ptr<TFileStream> OpenNative(const std::string& nativePath, const std::string& shownName,
                                                 bool create, TFileAccess access, TFileShare share);

 private:
  TFileStream(std::unique_ptr<platform::FileHandle> file, std::string name);
  std::unique_ptr<platform::FileHandle> file_;
  std::string fileName_;
};

class TStreamReader {
 public:
  explicit TStreamReader(std::unique_ptr<TFileStream> stream, std::size_t bufferSize = 4096);
  bool EndOfStream();
  std::string ReadLine();  // without its line break; splits at CR LF, LF and CR
  std::string ReadToEnd();
  const Encoding& CurrentEncoding() const { return *encoding_; }

 private:
  void decodeAll();
  std::unique_ptr<TFileStream> stream_;
  const Encoding* encoding_;
  std::string text_;  // decoded UTF-8
  std::size_t pos_ = 0;
  bool decoded_ = false;
};

class TStreamWriter {
 public:
  explicit TStreamWriter(std::unique_ptr<TFileStream> stream, std::size_t bufferSize = 1024);
  void Write(std::string_view text);  // UTF-8, flushed at once
  void WriteLine(std::string_view text = {});
  std::string NewLine = "\r\n";
  TFileStream& BaseStream() { return *stream_; }

 private:
  std::unique_ptr<TFileStream> stream_;
};

// Search record: one folder entry as the enumeration reports it.
struct TSearchRec {
  std::string Name;
  int Attr = 0;  // Windows attribute bits; 0x10 marks a folder
  std::int64_t Size = 0;
  double TimeStamp = 0;  // last write, local day number
  // The local entry behind it.
  bool isLink = false;
  std::uint64_t dev = 0, ino = 0;  // of the entry's target
};

// ---------------------------------------------------------------------------
// TFile: single files.

class TFile {
 public:
  explicit TFile(const FileSystemRules& r = FileSystemRules::Native()) : p_(r) {}
  static TFile Windows() { return TFile(FileSystemRules::Windows()); }
  static TFile Native() { return TFile(FileSystemRules::Native()); }
  const TPath& path() const { return p_; }

  void InternalCheckFilePathParam(std::string_view path, bool fileExistsCheck) const;
  bool Exists(std::string_view path, bool followLink = true) const;
  std::int64_t GetSize(std::string_view path) const;

  std::unique_ptr<TFileStream> Create(std::string_view path) const;
  std::unique_ptr<TFileStream> OpenRead(std::string_view path) const;
  std::unique_ptr<TFileStream> OpenWrite(std::string_view path) const;
  std::unique_ptr<TFileStream> Open(std::string_view path, TFileMode mode, TFileAccess access = faReadWrite,
                                    TFileShare share = fsNone) const;
  std::unique_ptr<TStreamReader> OpenText(std::string_view path) const;
  std::unique_ptr<TStreamWriter> CreateText(std::string_view path) const;
  std::unique_ptr<TStreamWriter> AppendText(std::string_view path) const;

  void Copy(std::string_view source, std::string_view dest, bool overwrite = false) const;
  bool DoCopy(std::string_view source, std::string_view dest, bool overwrite) const;
  void Move(std::string_view source, std::string_view dest) const;
  void Replace(std::string_view source, std::string_view destination, std::string_view backup,
               bool ignoreMetadataErrors = true) const;
  void Delete(std::string_view path) const;
  void Encrypt(std::string_view path) const;
  void Decrypt(std::string_view path) const;

  TFileAttributes GetAttributes(std::string_view path, bool followLink = true) const;
  void SetAttributes(std::string_view path, TFileAttributes attributes) const;
  TFileAttributes DoGetAttributes(std::string_view path, bool followLink = true) const;
  void DoSetAttributes(std::string_view path, TFileAttributes attributes) const;
  static int FileAttributesToInteger(TFileAttributes attributes);
  static TFileAttributes IntegerToFileAttributes(int attributes);

  double GetCreationTime(std::string_view path) const;
  double GetLastAccessTime(std::string_view path) const;
  double GetLastWriteTime(std::string_view path) const;
  double GetCreationTimeUtc(std::string_view path) const;
  double GetLastAccessTimeUtc(std::string_view path) const;
  double GetLastWriteTimeUtc(std::string_view path) const;
  void SetCreationTime(std::string_view path, double t) const;
  void SetLastAccessTime(std::string_view path, double t) const;
  void SetLastWriteTime(std::string_view path, double t) const;
  void SetCreationTimeUtc(std::string_view path, double t) const;
  void SetLastAccessTimeUtc(std::string_view path, double t) const;
  void SetLastWriteTimeUtc(std::string_view path, double t) const;

  bool CreateSymLink(std::string_view link, std::string_view target) const;
  bool GetSymLinkTarget(std::string_view fileName, std::string& targetName) const;
  bool GetSymLinkTarget(std::string_view fileName, TSearchRec& rec, std::string& targetName) const;

  // Whole-file reading and writing.
  std::string ReadAllBytes(std::string_view path) const;
  std::string DoReadAllBytes(std::string_view path) const;
  std::string ReadAllText(std::string_view path) const;
  std::string ReadAllText(std::string_view path, const Encoding* encoding) const;
  std::string DoReadAllText(std::string_view path) const;
  std::string DoReadAllText(std::string_view path, const Encoding& encoding) const;
  std::vector<std::string> ReadAllLines(std::string_view path) const;
  std::vector<std::string> ReadAllLines(std::string_view path, const Encoding* encoding) const;
  static const Encoding& GetEncoding(TFileStream& stream);
  static std::vector<std::string> GetStringArrayFromText(std::string_view text);
  static std::unique_ptr<TStringList> GetStringListFromArray(const std::vector<std::string>& lines);

  void WriteAllBytes(std::string_view path, std::string_view bytes) const;
  void WriteAllText(std::string_view path, std::string_view contents) const;
  void WriteAllText(std::string_view path, std::string_view contents, const Encoding* encoding) const;
  void DoWriteAllText(std::string_view path, std::string_view contents, const Encoding& encoding, bool writeBOM) const;
  void WriteAllLines(std::string_view path, const std::vector<std::string>& contents) const;
  void WriteAllLines(std::string_view path, const std::vector<std::string>& contents, const Encoding* encoding) const;
  void DoWriteAllLines(std::string_view path, const std::vector<std::string>& contents, const Encoding& encoding,
                       bool writeBOM) const;
  void AppendAllText(std::string_view path, std::string_view contents) const;
  void AppendAllText(std::string_view path, std::string_view contents, const Encoding* encoding) const;
  std::unique_ptr<TFileStream> DoCreateOpenFile(std::string_view path) const;

 private:
  std::unique_ptr<TFileStream> openStream(std::string_view path, bool create, TFileAccess access,
                                          TFileShare share) const;
  TPath p_;
};

// ---------------------------------------------------------------------------
// TDirectory: folders and folder trees.

class TDirectory {
 public:
  using TDirectoryWalkProc = std::function<bool(const std::string& path, const TSearchRec& rec)>;
  using TFilterPredicate = std::function<bool(const std::string& path, const TSearchRec& rec)>;
  using Listing = std::vector<std::string>;

  explicit TDirectory(const FileSystemRules& r = FileSystemRules::Native()) : p_(r), f_(r) {}
  static TDirectory Windows() { return TDirectory(FileSystemRules::Windows()); }
  static TDirectory Native() { return TDirectory(FileSystemRules::Native()); }
  const TPath& path() const { return p_; }

  void InternalCheckDirPathParam(std::string_view path, bool existsCheck) const;
  void CheckGetFilesParameters(std::string_view path, std::string_view pattern) const;
  void CheckGetDirectoriesParameters(std::string_view path, std::string_view pattern) const;
  void CheckGetFileSystemEntriesParameters(std::string_view path, std::string_view pattern) const;
  void CheckCopyParameters(const std::string& source, const std::string& dest) const;
  void CheckMoveParameters(const std::string& source, const std::string& dest) const;
  void CheckDeleteParameters(const std::string& path, bool recursive) const;
  void CheckSetCreationTimeParameters(const std::string& path) const;
  void CheckSetCreationTimeUtcParameters(const std::string& path) const;
  void CheckSetLastAccessTimeParameters(const std::string& path) const;
  void CheckSetLastAccessTimeUtcParameters(const std::string& path) const;
  void CheckSetLastWriteTimeParameters(const std::string& path) const;
  void CheckSetLastWriteTimeUtcParameters(const std::string& path) const;

  // How a walk treats links to folders. Listings descend into them, skipping
  // any that leads back into a folder being walked; the tree operations never
  // follow a link, so they cannot reach outside the tree.
  enum class Links { Follow, DoNotFollow };
  void WalkThroughDirectory(const std::string& path, const std::string& pattern, const TDirectoryWalkProc& pre,
                            const TDirectoryWalkProc& post, bool recursive, Links links = Links::Follow,
                            const std::function<bool(const TSearchRec&)>& skipDescent = {}) const;

  Listing DoGetFiles(const std::string& path, const std::string& pattern, TSearchOption option,
                     const TFilterPredicate& predicate) const;
  Listing DoGetDirectories(const std::string& path, const std::string& pattern, TSearchOption option,
                           const TFilterPredicate& predicate) const;
  Listing DoGetFileSystemEntries(const std::string& path, const std::string& pattern, TSearchOption option,
                                 const TFilterPredicate& predicate) const;

  Listing GetFiles(const std::string& path, const std::string& pattern = "*", TSearchOption option = soTopDirectoryOnly,
                   const TFilterPredicate& predicate = {}) const;
  Listing GetFiles(const std::string& path, const TFilterPredicate& predicate) const;
  Listing GetFiles(const std::string& path, const std::string& pattern, const TFilterPredicate& predicate) const;
  Listing GetFiles(const std::string& path, TSearchOption option, const TFilterPredicate& predicate) const;
  Listing GetDirectories(const std::string& path, const std::string& pattern = "*",
                         TSearchOption option = soTopDirectoryOnly, const TFilterPredicate& predicate = {}) const;
  Listing GetDirectories(const std::string& path, const TFilterPredicate& predicate) const;
  Listing GetDirectories(const std::string& path, const std::string& pattern, const TFilterPredicate& predicate) const;
  Listing GetDirectories(const std::string& path, TSearchOption option, const TFilterPredicate& predicate) const;
  Listing GetFileSystemEntries(const std::string& path, const std::string& pattern = "*") const;
  Listing GetFileSystemEntries(const std::string& path, const TFilterPredicate& predicate) const;
  Listing GetFileSystemEntries(const std::string& path, const std::string& pattern,
                               const TFilterPredicate& predicate) const;
  Listing GetFileSystemEntries(const std::string& path, TSearchOption option, const TFilterPredicate& predicate) const;

  void CreateDirectory(const std::string& path) const;
  void Delete(const std::string& path, bool recursive = false) const;
  void Move(const std::string& source, const std::string& dest) const;
  void Copy(const std::string& source, const std::string& dest) const;

  bool Exists(std::string_view path, bool followLink = true) const;
  bool IsEmpty(const std::string& path) const;
  bool IsRelativePath(std::string_view path) const { return p_.IsRelativePath(path); }
  std::string GetParent(const std::string& path) const;
  std::string GetDirectoryRoot(const std::string& path) const;
  std::string GetCurrentDirectory() const;
  void SetCurrentDirectory(const std::string& path) const;
  std::vector<std::string> GetLogicalDrives() const;
  TFileAttributes GetAttributes(const std::string& path, bool followLink = true) const;
  void SetAttributes(const std::string& path, TFileAttributes attributes) const;

  double GetCreationTime(const std::string& path) const;
  double GetLastAccessTime(const std::string& path) const;
  double GetLastWriteTime(const std::string& path) const;
  double GetCreationTimeUtc(const std::string& path) const;
  double GetLastAccessTimeUtc(const std::string& path) const;
  double GetLastWriteTimeUtc(const std::string& path) const;
  void SetCreationTime(const std::string& path, double t) const;
  void SetLastAccessTime(const std::string& path, double t) const;
  void SetLastWriteTime(const std::string& path, double t) const;
  void SetCreationTimeUtc(const std::string& path, double t) const;
  void SetLastAccessTimeUtc(const std::string& path, double t) const;
  void SetLastWriteTimeUtc(const std::string& path, double t) const;

  // Times shared by files and folders (day numbers; local time or UTC).
  struct DateTimeInfo {
    double creation = 0, lastAccess = 0, lastWrite = 0;
  };
  DateTimeInfo GetDateTimeInfo(std::string_view path, bool useLocalTimeZone) const;
  void SetDateTimeInfo(std::string_view path, std::optional<double> creation, std::optional<double> lastAccess,
                       std::optional<double> lastWrite, bool useLocalTimeZone) const;
  // A Windows file time (100 ns since 1601-01-01 UTC).
  static std::int64_t ConvertDateTimeToFileTime(double dateTime, bool useLocalTimeZone);

 private:
  friend class TDirectoryHelper;
  void checkListing(std::string_view path, std::string_view pattern, bool onGivenPath) const;
  Listing list(const std::string& path, const std::string& pattern, TSearchOption option,
               const TFilterPredicate& predicate, int which) const;
  TPath p_;
  TFile f_;
};

class TDirectoryHelper {
 public:
  explicit TDirectoryHelper(const FileSystemRules& r = FileSystemRules::Native()) : d_(r) {}
  static TDirectoryHelper Windows() { return TDirectoryHelper(FileSystemRules::Windows()); }
  static TDirectoryHelper Native() { return TDirectoryHelper(FileSystemRules::Native()); }
  void Copy(const std::string& source, const std::string& dest, bool ignoreErrors) const;

 private:
  TDirectory d_;
};

// Local day numbers (days since 1899-12-30, local time) and UTC.
double UnixToLocalDateTime(std::int64_t seconds, std::int64_t nanos = 0);
double UnixToUtcDateTime(std::int64_t seconds, std::int64_t nanos = 0);
// Seconds and nanoseconds since 1970 of a local (or UTC) day number.
// Raises EArgumentOutOfRangeException for a value that is no valid date.
std::pair<std::int64_t, std::int64_t> DateTimeToUnix(double dateTime, bool isLocal);
// The system's message for an error number (no trailing blanks, controls or full stops).
std::string SystemMessage(int err);

}  // namespace mirels::ioutils

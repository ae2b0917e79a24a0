// The current user's registry hive.
//
// Code above platform/ sees keys and typed values only. On Linux the hive is
// the user.reg file of a Wine prefix (platform/posix), in tests an in-memory
// tree (platform/memory), on Windows HKEY_CURRENT_USER itself.
//
// Rules every backend keeps:
// - Key paths are relative to the hive's root, components separated by '\'.
//   A leading or trailing backslash is ignored.
// - Key and value names compare ignoring letter case, folded as Wine's
//   registry folds them (FoldName), and keep the case they were created with.
// - Opening a key that does not exist is no error: without `create` the
//   result is a closed key, which reads as empty (no subkeys, no values,
//   missing values) and refuses writes with ERegistryException.
// - Reading a value of another type as text raises ERegistryInvalidDataType.
// - Subkeys are listed sorted by name ignoring case. Values are listed in the
//   order the hive keeps them, on which callers must not rely: the Wine file
//   and memory backends keep the file's order (the order of creation for new
//   values), Windows keeps the order of creation, and the Win32 calls under
//   Wine list values sorted by name.
// - The empty value name is the key's default value.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mirels::platform {

// Every error of the registry layer.
class ERegistryException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A value was read as a type it does not have (text from a number, ...).
// Message: "Invalid data type for '<name>'".
class ERegistryInvalidDataType : public ERegistryException {
 public:
  explicit ERegistryInvalidDataType(const std::string& valueName);
  const std::string& valueName() const { return name_; }

 private:
  std::string name_;
};

// The hive's backing store cannot be read (for a Wine file: it does not
// parse). The message names the file and the line; the file is left alone.
class ERegistryFileError : public ERegistryException {
 public:
  ERegistryFileError(const std::string& file, int line, const std::string& what);
  const std::string& file() const { return file_; }
  int line() const { return line_; }

 private:
  std::string file_;
  int line_;
};

// Registry value types, numbered as Windows numbers them.
enum RegistryType : std::uint32_t {
  RegNone = 0,
  RegSz = 1,
  RegExpandSz = 2,
  RegBinary = 3,
  RegDword = 4,
  RegDwordBigEndian = 5,
  RegLink = 6,
  RegMultiSz = 7,
  RegQword = 11,
};

// A value as the hive stores it: strings as UTF-16LE with a terminating zero.
struct RegistryValue {
  std::uint32_t type = RegNone;
  std::vector<std::uint8_t> data;

  static RegistryValue String(std::string_view utf8, std::uint32_t type = RegSz);
  static RegistryValue Dword(std::uint32_t value);
  static RegistryValue Binary(std::vector<std::uint8_t> bytes, std::uint32_t type = RegBinary);

  bool isString() const { return type == RegSz || type == RegExpandSz; }
  // The UTF-8 text of a string value (one terminating zero dropped).
  std::string text() const;
  bool operator==(const RegistryValue&) const = default;
};

enum class RegistryAccess { Read, ReadWrite };

// One open key of a backend. Code above platform/ uses RegistryKey instead.
class RegistryKeyBackend {
 public:
  virtual ~RegistryKeyBackend() = default;
  // The key's path from the root, in the letter case the hive keeps.
  virtual std::string path() const = 0;
  virtual bool writable() const = 0;
  virtual std::vector<std::string> subkeyNames() = 0;
  virtual std::vector<std::string> valueNames() = 0;
  virtual std::optional<RegistryValue> readValue(std::string_view name) = 0;
  // The UTF-8 text of a string value (REG_SZ, REG_EXPAND_SZ); nullopt when
  // it is missing; a value of another type raises ERegistryInvalidDataType.
  // A backend that can decode text straight from its store overrides this.
  virtual std::optional<std::string> readText(std::string_view name);
  // The value's type; nullopt when it is missing. A backend that can tell it
  // without fetching the data overrides this.
  virtual std::optional<std::uint32_t> valueType(std::string_view name) {
    auto v = readValue(name);
    return v ? std::optional<std::uint32_t>(v->type) : std::nullopt;
  }
  // Throws ERegistryException when the key is read-only, has been deleted,
  // or the store cannot be written.
  virtual void writeValue(std::string_view name, const RegistryValue& value) = 0;
  virtual bool deleteValue(std::string_view name) = 0;
};

// An open or closed key: what callers hold.
class RegistryKey {
 public:
  RegistryKey() = default;  // closed
  explicit RegistryKey(std::unique_ptr<RegistryKeyBackend> backend);
  RegistryKey(RegistryKey&&) noexcept = default;
  RegistryKey& operator=(RegistryKey&&) noexcept = default;
  ~RegistryKey() = default;

  bool isOpen() const { return backend_ != nullptr; }
  explicit operator bool() const { return isOpen(); }
  void close() { backend_.reset(); }

  std::string path() const;  // empty when closed
  std::vector<std::string> subkeyNames() const;
  std::vector<std::string> valueNames() const;
  bool valueExists(std::string_view name) const;
  std::uint32_t valueType(std::string_view name) const;  // RegNone when missing
  std::optional<RegistryValue> readValue(std::string_view name) const;

  // REG_SZ or REG_EXPAND_SZ (left unexpanded); "" when missing or closed;
  // any other type raises ERegistryInvalidDataType.
  std::string readString(std::string_view name) const;
  // REG_DWORD; nullopt when missing or closed; another type raises.
  std::optional<std::uint32_t> readInteger(std::string_view name) const;
  // REG_BINARY; nullopt when missing or closed; another type raises.
  std::optional<std::vector<std::uint8_t>> readBinary(std::string_view name) const;

  // Writes raise ERegistryException on a closed or read-only key.
  void writeString(std::string_view name, std::string_view value);
  void writeExpandString(std::string_view name, std::string_view value);
  void writeInteger(std::string_view name, std::uint32_t value);
  void writeBinary(std::string_view name, const std::vector<std::uint8_t>& value);
  void writeValue(std::string_view name, const RegistryValue& value);
  bool deleteValue(std::string_view name);

 private:
  std::unique_ptr<RegistryKeyBackend> backend_;
};

// The current user's hive.
class Registry {
 public:
  virtual ~Registry() = default;

  // nullptr when the key does not exist and `create` is false. With
  // `create`, missing keys along the path are made. Throws ERegistryException
  // only when the store itself fails (for example ERegistryFileError).
  virtual std::unique_ptr<RegistryKeyBackend> openKeyBackend(std::string_view path, RegistryAccess access,
                                                             bool create) = 0;
  virtual bool keyExists(std::string_view path) = 0;
  // Deletes the key with everything below it; false when it did not exist.
  virtual bool deleteKey(std::string_view path) = 0;

  // Batches. Between the outermost beginUpdate() and its endUpdate() a
  // backend may hold its writes back and store them all in one go at
  // endUpdate(); nested pairs belong to the outermost one. Reads inside a
  // batch see its writes. endUpdate() raises ERegistryException when the
  // held writes cannot be stored: they are then lost and the hive reads as
  // its store holds it. A backend whose every write is stored at once (the
  // memory hive, Windows' own registry) keeps these as they are: no-ops.
  // Use RegistryBatch rather than calling these directly.
  virtual void beginUpdate() {}
  virtual void endUpdate() {}

  // A backend that works on a copy of its whole store held in memory (the
  // Wine file) may start reading that copy on a thread of its own before the
  // first use, so that the first use finds it ready (prefetch); and may drop
  // the copy to give its memory back, reading the store again, when it is
  // next used (releaseCopy; a copy with writes not yet stored stays). Both
  // are safe to call at any time and from any thread; other backends keep
  // them as no-ops. `whenRead`, when given, is called once: on the reading
  // thread when the copy has been read (or its reading failed), or at once
  // on the caller's thread when no reading starts (nothing to read ahead, a
  // copy already held or being read). It must not use the registry itself.
  virtual void prefetch(const std::function<void()>& whenRead = {}) {
    if (whenRead) whenRead();
  }
  virtual void releaseCopy() {}
  // Reads that copy now, on the calling thread (a task of the caller's), when
  // the backend works on one and the next use would read it from the store,
  // so that the first use finds it ready; a use meanwhile waits for it.
  // Other backends do nothing. A store that cannot be read is reported by the
  // use that reads it, not here. Safe from any thread.
  virtual void readAhead() {}
  // The size in bytes of the store such a copy is read from (the Wine file),
  // as a measure of what reading the hive will take; 0 for other backends or
  // when it cannot be told. Quick, and safe from any thread.
  virtual std::uint64_t storeBytes() { return 0; }

  // A closed key when the key does not exist and `create` is false.
  RegistryKey openKey(std::string_view path, RegistryAccess access = RegistryAccess::Read, bool create = false);
  RegistryKey openKeyReadOnly(std::string_view path) { return openKey(path, RegistryAccess::Read); }
};

// One batch of writes as a scope: every write made on the hive while it
// lives is stored when the outermost batch ends. Its end raises
// ERegistryException when the writes cannot be stored, so the caller
// reports a failure instead of a success; while another exception is
// already leaving the scope the writes are still stored, and a failure to
// store them is not raised over it.
class RegistryBatch {
 public:
  RegistryBatch();  // on CurrentUserRegistry()
  explicit RegistryBatch(Registry& registry);
  RegistryBatch(const RegistryBatch&) = delete;
  RegistryBatch& operator=(const RegistryBatch&) = delete;
  ~RegistryBatch() noexcept(false);

 private:
  Registry& registry_;
  int exceptions_;
};

// The process-wide current user's hive. Until one is installed this is the
// platform's own (on Linux the Wine file named by RegistryFilePath(),
// settings.h), made on first use.
Registry& CurrentUserRegistry();
// Installs `registry` as the current hive (nullptr: back to the platform's
// own on next use) and returns what was installed before. Install before
// other threads use the hive.
std::shared_ptr<Registry> SetCurrentUserRegistry(std::shared_ptr<Registry> registry);

// Splits a key path into its names, dropping leading, trailing and doubled
// backslashes.
std::vector<std::string> SplitKeyPath(std::string_view path);
// The form in which names are compared: upper case as Wine's registry folds
// it, one UTF-16 unit at a time through Wine's own table (not Unicode's
// simple mapping: I and dotless i stay apart, nothing above U+FFFF folds).
std::string FoldName(std::string_view name);
bool NamesEqual(std::string_view a, std::string_view b);

}  // namespace mirels::platform

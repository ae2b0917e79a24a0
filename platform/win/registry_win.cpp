/*
 * Reads and writes the current user's hive on behalf of the portable registry interface. A path is
 * split into names and walked one key at a time from a newly opened root: each step looks up the
 * stored spelling, opens or creates the child, then lets go of the parent. The key reached goes,
 * with its shown path and write permission, into a backend object that owns the handle and serves
 * listings, reads and writes. Deleting a key skips the walk and hands the joined path to the
 * system. A missing key gives an empty answer; other failures to open or delete one throw.
 */
#include <windows.h>

#include <algorithm>

#include "platform/win/win_registry.h"
#include "platform/win/win_text.h"

namespace mirels::platform {

namespace win {
namespace {

// Owns an HKEY; the predefined root handle is never closed.
class KeyHandle {
 public:
  KeyHandle() = default;
  explicit KeyHandle(HKEY key) : key_(key) {}
  KeyHandle(const KeyHandle&) = delete;
  KeyHandle& operator=(const KeyHandle&) = delete;
  // The source is left null, so that only one of the two objects closes the key.
  KeyHandle(KeyHandle&& o) noexcept : key_(o.key_) { o.key_ = nullptr; }
  KeyHandle& operator=(KeyHandle&& o) noexcept {
    if (this != &o) {
      // The key held until now is closed first; the walk in openKeyBackend relies on this to
      // release each parent.
      reset();
      key_ = o.key_;
      o.key_ = nullptr;
    }
    return *this;
  }
  ~KeyHandle() { reset(); }
  HKEY get() const { return key_; }
  explicit operator bool() const { return key_ != nullptr; }
  void reset() {
    if (key_ && key_ != HKEY_CURRENT_USER) ::RegCloseKey(key_);
    key_ = nullptr;
  }

 private:
  HKEY key_ = nullptr;
};

// Registry calls return their error code and do not set the last error, so the caller must pass
// the status in.
[[noreturn]] void Fail(const std::string& what, LSTATUS status) {
  throw ERegistryException(what + ": " + ErrorText(static_cast<DWORD>(status)));
}

// The names of the subkeys of `key`, in the system's order; empty for a
// deleted key.
std::vector<std::wstring> EnumSubkeys(HKEY key) {
  std::vector<std::wstring> out;
  std::wstring name(256, L'\0');
  for (DWORD index = 0;; ++index) {
    // Going in, the room with the terminator; coming out, the characters without it. The call
    // overwrites it, so it is set anew on each turn.
    DWORD length = static_cast<DWORD>(name.size());
    LSTATUS s = ::RegEnumKeyExW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (s == ERROR_MORE_DATA) {
      name.resize(name.size() * 2);
      // Cancels the loop's increment, so that the same index is asked again with the larger
      // buffer. At index 0 the unsigned value wraps round and back to 0.
      --index;
      continue;
    }
    if (s != ERROR_SUCCESS) break;  // ERROR_NO_MORE_ITEMS, or the key is gone
    out.emplace_back(name.data(), length);
  }
  return out;
}

// The name of `key`'s subkey `name` as the hive stores it, or `name` itself.
std::wstring StoredName(HKEY key, const std::string& name) {
  for (auto& stored : EnumSubkeys(key))
    if (NamesEqual(Narrow(stored), name)) return stored;
  // With no match the asked spelling goes on, and the open call that follows reports the key as
  // not found.
  return Wide(name);
}

class Win32Key : public RegistryKeyBackend {
 public:
  Win32Key(KeyHandle key, std::string path, bool writable, bool root)
      : key_(std::move(key)), path_(std::move(path)), writable_(writable), root_(root) {}

  std::string path() const override { return path_; }
  bool writable() const override { return writable_; }

  std::vector<std::string> subkeyNames() override {
    std::vector<std::string> out;
    for (auto& name : EnumSubkeys(key_.get())) out.push_back(Narrow(name));
    // Sorted on the folded names, while the list keeps the stored spelling; names that fold alike
    // stay in the system's order.
    std::stable_sort(out.begin(), out.end(),
                     [](const std::string& a, const std::string& b) { return FoldName(a) < FoldName(b); });
    return out;
  }

  std::vector<std::string> valueNames() override {
    std::vector<std::string> out;
    std::wstring name(256, L'\0');
    for (DWORD index = 0;; ++index) {
      DWORD length = static_cast<DWORD>(name.size());
      LSTATUS s = ::RegEnumValueW(key_.get(), index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
      if (s == ERROR_MORE_DATA) {
        // The buffer doubles from 256 up to 131072 characters; if even that is too small, the
        // listing ends with the names found so far.
        if (name.size() > 65536) break;
        name.resize(name.size() * 2);
        --index;
        continue;
      }
      if (s != ERROR_SUCCESS) break;
      out.push_back(Narrow(std::wstring_view(name.data(), length)));
    }
    return out;
  }

  std::optional<RegistryValue> readValue(std::string_view name) override {
    std::wstring wname = Wide(name);
    RegistryValue value;
    DWORD type = 0;
    DWORD size = 0;
    // Without a buffer the call only tells the type and the size in bytes.
    LSTATUS s = ::RegQueryValueExW(key_.get(), wname.c_str(), nullptr, &type, nullptr, &size);
    // Another process may change the value between the two calls, so the read is repeated with the
    // size last reported, at most 8 times. Any other error ends the loop at once.
    for (int attempt = 0; attempt < 8 && (s == ERROR_SUCCESS || s == ERROR_MORE_DATA); ++attempt) {
      value.data.resize(size);
      DWORD got = size;
      s = ::RegQueryValueExW(key_.get(), wname.c_str(), nullptr, &type,
                             value.data.empty() ? nullptr : value.data.data(), &got);
      if (s == ERROR_SUCCESS) {
        // The value may have shrunk since its size was asked, so the bytes not filled are cut off.
        value.data.resize(got);
        value.type = type;
        return value;
      }
      size = got;  // it grew in between
    }
    return std::nullopt;  // missing, or the key is gone: reads as missing
  }

  void writeValue(std::string_view name, const RegistryValue& value) override {
    std::string what = "Failed to set data for '" + std::string(name) + "'";
    if (!writable_) throw ERegistryException(what + ": key opened for reading only");
    // As in Wine's file, which has no place for them: no values at the hive's root.
    if (root_) throw ERegistryException(what + ": no values at the root of the hive");
    LSTATUS s = ::RegSetValueExW(key_.get(), Wide(name).c_str(), 0, value.type,
                                 value.data.empty() ? nullptr : value.data.data(),
                                 static_cast<DWORD>(value.data.size()));
    if (s != ERROR_SUCCESS) Fail(what, s);
  }

  bool deleteValue(std::string_view name) override {
    // A key opened for reading, a missing value and a refused deletion all answer false; unlike
    // writeValue, nothing is thrown.
    if (!writable_) return false;
    return ::RegDeleteValueW(key_.get(), Wide(name).c_str()) == ERROR_SUCCESS;
  }

 private:
  KeyHandle key_;
  std::string path_;
  bool writable_;
  bool root_;
};

class Win32Registry : public Registry {
 public:
  std::unique_ptr<RegistryKeyBackend> openKeyBackend(std::string_view path, RegistryAccess access,
                                                     bool create) override {
    const REGSAM sam = access == RegistryAccess::ReadWrite ? (KEY_READ | KEY_WRITE) : KEY_READ;
    auto names = SplitKeyPath(path);
    KeyHandle current;
    {
      HKEY root = nullptr;
      // With no subkey name the system may hand back the predefined handle itself, which is why
      // KeyHandle::reset leaves that one open.
      LSTATUS s = ::RegOpenKeyExW(HKEY_CURRENT_USER, nullptr, 0, sam, &root);
      if (s != ERROR_SUCCESS) Fail("Cannot open the current user's hive", s);
      current = KeyHandle(root);
    }
    std::string shown;
    for (const auto& name : names) {
      // Opening ignores case, so this lookup serves the shown path: asked for "software", the walk
      // shows "Software" if the hive stores it so.
      std::wstring stored = StoredName(current.get(), name);
      HKEY next = nullptr;
      LSTATUS s = ::RegOpenKeyExW(current.get(), stored.c_str(), 0, sam, &next);
      if (s == ERROR_FILE_NOT_FOUND && create) {
        stored = Wide(name);
        s = ::RegCreateKeyExW(current.get(), stored.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, sam, nullptr, &next,
                              nullptr);
        if (s != ERROR_SUCCESS) Fail("Cannot create the key '" + std::string(path) + "'", s);
      } else if (s == ERROR_FILE_NOT_FOUND) {
        return nullptr;
      } else if (s != ERROR_SUCCESS) {
        Fail("Cannot open the key '" + std::string(path) + "'", s);
      }
      // The child is already open here, so the parent can be closed.
      current = KeyHandle(next);
      shown += (shown.empty() ? "" : "\\") + Narrow(stored);
    }
    // An empty path never enters the loop: the result is the hive's root, with an empty shown
    // path, where writeValue refuses values.
    return std::make_unique<Win32Key>(std::move(current), shown, access == RegistryAccess::ReadWrite, names.empty());
  }

  bool keyExists(std::string_view path) override {
    // False means not found; any other failure to open the key throws from openKeyBackend. The key
    // opened for the test is closed again at once.
    return openKeyBackend(path, RegistryAccess::Read, false) != nullptr;
  }

  bool deleteKey(std::string_view path) override {
    auto names = SplitKeyPath(path);
    if (names.empty()) return false;  // never the whole hive
    std::wstring joined;
    for (const auto& n : names) joined += (joined.empty() ? L"" : L"\\") + Wide(n);
    // Removes the key with all its subkeys and values, so the caller need not empty it first.
    LSTATUS s = ::RegDeleteTreeW(HKEY_CURRENT_USER, joined.c_str());
    if (s == ERROR_FILE_NOT_FOUND) return false;
    if (s != ERROR_SUCCESS) Fail("Cannot delete the key '" + std::string(path) + "'", s);
    return true;
  }
};

}  // namespace

std::unique_ptr<Registry> CreateWin32Registry() { return std::make_unique<Win32Registry>(); }

bool RunningUnderWine() {
  // Adds no reference to the module, so there is nothing to release.
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace win

std::unique_ptr<Registry> CreateNativeRegistry() { return win::CreateWin32Registry(); }

}  // namespace mirels::platform

// A private current-user hive for a test: a fresh key under the real
// HKEY_CURRENT_USER (of the Wine prefix the test runs in), to which
// RegOverridePredefKey points HKEY_CURRENT_USER until the object goes.
#pragma once

#include <windows.h>

#include <random>
#include <stdexcept>
#include <string>

namespace mirels::platform::testing {

class PrivateHive {
 public:
  PrivateHive() {
    std::random_device rd;
    name_ = L"Software\\Mirels tests\\" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(rd());
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, name_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                          nullptr, &key_, nullptr) != ERROR_SUCCESS)
      throw std::runtime_error("cannot create a private hive");
    if (::RegOverridePredefKey(HKEY_CURRENT_USER, key_) != ERROR_SUCCESS)
      throw std::runtime_error("cannot redirect HKEY_CURRENT_USER");
  }
  ~PrivateHive() {
    ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    ::RegCloseKey(key_);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, name_.c_str());
  }
  PrivateHive(const PrivateHive&) = delete;
  PrivateHive& operator=(const PrivateHive&) = delete;

 private:
  std::wstring name_;
  HKEY key_ = nullptr;
};

}  // namespace mirels::platform::testing

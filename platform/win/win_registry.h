// The current user's hive through the Win32 registry calls.
//
// Every call starts from HKEY_CURRENT_USER as it is at that moment, so that
// RegOverridePredefKey can point the hive at a private key (the tests do so).
// Keys are opened by the system, which ignores letter case; the names shown
// (path(), subkeyNames()) are the ones the hive stores. Subkeys are listed
// sorted by name ignoring case; values in the order the system lists them:
// the order of creation on Windows, sorted by name under Wine.
//
// Not for code above platform/.
#pragma once

#include <memory>

#include "platform/registry.h"

namespace mirels::platform::win {

std::unique_ptr<Registry> CreateWin32Registry();

// True when this process runs under Wine (ntdll exports wine_get_version).
bool RunningUnderWine();

}  // namespace mirels::platform::win

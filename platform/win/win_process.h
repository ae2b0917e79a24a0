// Process helpers of the Win32 backend, for its tests. Not for code above platform/.
#pragma once

#include <string>
#include <vector>

namespace mirels::platform::win {

// The command line CreateProcessW gets for `program` and `args`: the program
// in quotes when it holds a blank, each argument quoted and escaped so that
// the C runtime's parser (CommandLineToArgvW's rules) gives it back as it is.
// A program name with a double quote cannot be written: it raises
// EProcessStartError.
std::wstring CommandLine(const std::string& program, const std::vector<std::string>& args);

}  // namespace mirels::platform::win

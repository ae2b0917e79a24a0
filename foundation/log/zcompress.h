// zlib streams (RFC 1950) for object dumps and viewer command texts.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace mirels {

class EZlibError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Compresses at zlib's default level.
std::string ZCompress(std::string_view data);
// Inflates a complete zlib stream; raises EZlibError for anything else.
std::string ZDecompress(std::string_view data);

}  // namespace mirels

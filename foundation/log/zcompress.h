// zlib streams (RFC 1950) for object dumps and viewer command texts.
#pragma once

#include <cstddef>
#include <limits>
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
// Inflates a complete zlib stream; raises EZlibError for anything else, and
// for a stream that inflates to more than `maxBytes` (refused before more
// than that is held, so a small stream cannot take a lot of memory).
std::string ZDecompress(std::string_view data, std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

}  // namespace mirels

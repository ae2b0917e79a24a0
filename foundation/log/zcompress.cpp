#include "foundation/log/zcompress.h"

#include <zlib.h>

#include <algorithm>

namespace mirels {

std::string ZCompress(std::string_view data) {
  uLongf bound = compressBound(static_cast<uLong>(data.size()));
  std::string out(bound, '\0');
  int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &bound,
                     reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                     Z_DEFAULT_COMPRESSION);
  if (rc != Z_OK) throw EZlibError("zlib compression failed");
  out.resize(bound);
  return out;
}

std::string ZDecompress(std::string_view data, std::size_t maxBytes) {
  if (data.empty()) throw EZlibError("empty zlib stream");
  z_stream s{};
  if (inflateInit(&s) != Z_OK) throw EZlibError("zlib initialisation failed");
  std::string out;
  char buf[16384];
  int rc = Z_OK;
  // zlib counts input in 32-bit units: feed a larger input in pieces.
  std::string_view rest = data;
  do {
    if (s.avail_in == 0 && !rest.empty()) {
      std::size_t piece = std::min<std::size_t>(rest.size(), 1u << 30);
      s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rest.data()));
      s.avail_in = static_cast<uInt>(piece);
      rest.remove_prefix(piece);
    }
    s.next_out = reinterpret_cast<Bytef*>(buf);
    s.avail_out = sizeof buf;
    rc = inflate(&s, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&s);
      throw EZlibError("not a zlib stream");
    }
    std::size_t produced = sizeof buf - s.avail_out;
    if (produced > maxBytes - out.size()) {
      inflateEnd(&s);
      throw EZlibError("zlib stream inflates to more than " + std::to_string(maxBytes) + " bytes");
    }
    out.append(buf, produced);
    if (rc == Z_OK && s.avail_in == 0 && rest.empty() && s.avail_out != 0) {
      inflateEnd(&s);
      throw EZlibError("truncated zlib stream");
    }
  } while (rc != Z_STREAM_END);
  inflateEnd(&s);
  return out;
}

}  // namespace mirels

#include "foundation/log/zcompress.h"

#include <zlib.h>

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

std::string ZDecompress(std::string_view data) {
  if (data.empty()) throw EZlibError("empty zlib stream");
  z_stream s{};
  if (inflateInit(&s) != Z_OK) throw EZlibError("zlib initialisation failed");
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buf[16384];
  int rc;
  do {
    s.next_out = reinterpret_cast<Bytef*>(buf);
    s.avail_out = sizeof buf;
    rc = inflate(&s, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&s);
      throw EZlibError("not a zlib stream");
    }
    out.append(buf, sizeof buf - s.avail_out);
    if (rc == Z_OK && s.avail_in == 0 && s.avail_out != 0) {
      inflateEnd(&s);
      throw EZlibError("truncated zlib stream");
    }
  } while (rc != Z_STREAM_END);
  inflateEnd(&s);
  return out;
}

}  // namespace mirels

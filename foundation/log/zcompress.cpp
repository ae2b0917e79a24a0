#include "foundation/log/zcompress.h"

#include <zlib.h>

#include <algorithm>

namespace mirels {

namespace {

// A compressor's state is about 270 KB, which the allocator maps and unmaps
// afresh for every message when each call makes its own: every thread that
// compresses keeps one and resets it, which gives the same output.
struct Deflater {
  z_stream s{};
  bool ready = false;
  Deflater() { ready = deflateInit(&s, Z_DEFAULT_COMPRESSION) == Z_OK; }
  ~Deflater() {
    if (ready) deflateEnd(&s);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
};

}  // namespace

std::string ZCompress(std::string_view data) {
  thread_local Deflater z;
  if (!z.ready || deflateReset(&z.s) != Z_OK) throw EZlibError("zlib compression failed");
  z_stream& s = z.s;
  std::string out(deflateBound(&s, static_cast<uLong>(data.size())), '\0');
  // zlib counts in 32-bit units: larger buffers go in pieces.
  constexpr std::size_t kPiece = static_cast<uInt>(-1);
  std::string_view in = data;
  std::size_t outLeft = out.size();
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_in = 0;
  s.avail_out = 0;
  int rc = Z_OK;
  do {
    if (s.avail_out == 0) {
      s.avail_out = static_cast<uInt>(std::min(outLeft, kPiece));
      outLeft -= s.avail_out;
    }
    if (s.avail_in == 0) {
      const std::size_t piece = std::min(in.size(), kPiece);
      s.avail_in = static_cast<uInt>(piece);
      in.remove_prefix(piece);
    }
    rc = deflate(&s, in.empty() ? Z_FINISH : Z_NO_FLUSH);
  } while (rc == Z_OK);
  if (rc != Z_STREAM_END) throw EZlibError("zlib compression failed");
  out.resize(static_cast<std::size_t>(s.total_out));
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

// Test inputs that take memory: a small zlib stream that inflates to a lot,
// and the process's peak resident memory around a piece of work.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

namespace mirels::testing {

// A zlib stream of `inflated` zero bytes, made without holding them.
inline std::string MakeZlibBomb(std::size_t inflated) {
  z_stream s{};
  if (deflateInit(&s, Z_BEST_COMPRESSION) != Z_OK) throw std::runtime_error("deflateInit");
  static const std::string zeros(1 << 20, '\0');
  std::string out;
  char buf[1 << 16];
  std::size_t left = inflated;
  int rc = Z_OK;
  do {
    std::size_t piece = std::min(left, zeros.size());
    left -= piece;
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    s.avail_in = static_cast<uInt>(piece);
    int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      s.next_out = reinterpret_cast<Bytef*>(buf);
      s.avail_out = sizeof buf;
      rc = deflate(&s, flush);
      out.append(buf, sizeof buf - s.avail_out);
    } while (s.avail_out == 0);
  } while (left > 0);
  deflateEnd(&s);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  return out;
}

// The same, made once per size (making one takes a while).
inline const std::string& ZlibBomb(std::size_t inflated) {
  static std::map<std::size_t, std::string> made;
  auto it = made.find(inflated);
  if (it == made.end()) it = made.emplace(inflated, MakeZlibBomb(inflated)).first;
  return it->second;
}

// Peak resident memory (VmHWM) in bytes; 0 when it cannot be read.
inline std::int64_t PeakRssBytes() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  return 0;
}

// Peak memory says little under AddressSanitizer, which holds freed memory
// back for a while.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPeakRssIsMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPeakRssIsMeaningful = false;
#else
constexpr bool kPeakRssIsMeaningful = true;
#endif
#else
constexpr bool kPeakRssIsMeaningful = true;
#endif

// Starts a new peak at the current resident size; false when the system
// does not offer it or the peak means little (see above).
inline bool ResetPeakRss() {
  if (!kPeakRssIsMeaningful) return false;
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace mirels::testing

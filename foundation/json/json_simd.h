// The JSON layer's one SIMD kernel: what the reader and the escaper ask of
// sixteen bytes at once. It has two twins that answer alike, byte for byte:
//
//   Sse2Block   x86 SSE2 intrinsics, where the compiler offers them;
//   PlainBlock  plain C++ on an array of sixteen bytes, everywhere.
//
// `Block` is the one the build uses. The reader and the escaper are written
// once, against Block; no intrinsic appears outside this header, and the
// kernel tests run both twins on the same bytes.
//
// A Block is sixteen bytes; a comparison gives a block of 0xFF (true) or
// 0x00 (false) bytes; Mask() gathers the high bit of every byte, byte i in
// bit i. Loads and stores touch exactly the bytes they name.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

// SSE2 intrinsics: GCC and Clang say so for x86 with SSE2 (always on
// x86-64), MSVC for x64 and for x86 built with /arch:SSE2 or later.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define MIRELS_JSON_HAVE_SSE2 1
#endif

// Small helpers, left to the compiler to inline.
#define MIRELS_JSON_INLINE inline

namespace mirels::jsonsimd {

// The value of up to 16 decimal digits is at most 10^16 - 1.
inline constexpr std::uint64_t kPow10To16[] = {1,
                                               10,
                                               100,
                                               1000,
                                               10000,
                                               100000,
                                               1000000,
                                               10000000,
                                               100000000,
                                               1000000000,
                                               10000000000,
                                               100000000000,
                                               1000000000000,
                                               10000000000000,
                                               100000000000000,
                                               1000000000000000,
                                               10000000000000000};

struct PlainBlock {
  std::array<std::uint8_t, 16> b;

  static MIRELS_JSON_INLINE PlainBlock Load(const void* p) {
    PlainBlock v;
    std::memcpy(v.b.data(), p, 16);
    return v;
  }
  // Eight bytes at lo, then eight at hi.
  static MIRELS_JSON_INLINE PlainBlock LoadHalves(const void* lo, const void* hi) {
    PlainBlock v;
    std::memcpy(v.b.data(), lo, 8);
    std::memcpy(v.b.data() + 8, hi, 8);
    return v;
  }
  // Four words, the first in bytes 0 to 3 (in memory order).
  static MIRELS_JSON_INLINE PlainBlock FromWords(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2,
                                                 std::uint32_t w3) {
    PlainBlock v;
    const std::uint32_t w[4] = {w0, w1, w2, w3};
    std::memcpy(v.b.data(), w, 16);
    return v;
  }
  static MIRELS_JSON_INLINE PlainBlock Splat(std::uint8_t c) {
    PlainBlock v;
    v.b.fill(c);
    return v;
  }
  static MIRELS_JSON_INLINE PlainBlock Zero() { return Splat(0); }
  // Bytes 16 - k to 15 set, the others clear (k from 0 to 16).
  static MIRELS_JSON_INLINE PlainBlock Tail(unsigned k) {
    PlainBlock v;
    for (unsigned i = 0; i < 16; ++i) v.b[i] = i >= 16 - k ? 0xFF : 0;
    return v;
  }
  MIRELS_JSON_INLINE void Store(void* o) const { std::memcpy(o, b.data(), 16); }
  // Bytes 0 to 7 at lo, 8 to 15 at hi.
  MIRELS_JSON_INLINE void StoreHalves(void* lo, void* hi) const {
    std::memcpy(lo, b.data(), 8);
    std::memcpy(hi, b.data() + 8, 8);
  }

  template <class F>
  static MIRELS_JSON_INLINE PlainBlock Map(const PlainBlock& x, const PlainBlock& y, F f) {
    PlainBlock v;
    for (unsigned i = 0; i < 16; ++i) v.b[i] = static_cast<std::uint8_t>(f(x.b[i], y.b[i]));
    return v;
  }
  static MIRELS_JSON_INLINE std::uint8_t Truth(bool t) { return t ? 0xFF : 0; }
  friend MIRELS_JSON_INLINE PlainBlock operator|(const PlainBlock& x, const PlainBlock& y) {
    return Map(x, y, [](unsigned a, unsigned c) { return a | c; });
  }
  friend MIRELS_JSON_INLINE PlainBlock operator&(const PlainBlock& x, const PlainBlock& y) {
    return Map(x, y, [](unsigned a, unsigned c) { return a & c; });
  }
  // Bytes equal.
  friend MIRELS_JSON_INLINE PlainBlock operator==(const PlainBlock& x, const PlainBlock& y) {
    return Map(x, y, [](std::uint8_t a, std::uint8_t c) { return Truth(a == c); });
  }
  // x and not y.
  static MIRELS_JSON_INLINE PlainBlock AndNot(const PlainBlock& x, const PlainBlock& y) {
    return Map(x, y, [](unsigned a, unsigned c) { return a & ~c; });
  }
  // Bytes as signed numbers, x below y.
  static MIRELS_JSON_INLINE PlainBlock SignedLess(const PlainBlock& x, const PlainBlock& y) {
    return Map(x, y, [](std::uint8_t a, std::uint8_t c) {
      return Truth(static_cast<std::int8_t>(a) < static_cast<std::int8_t>(c));
    });
  }
  // x - y in every byte, wrapping.
  static MIRELS_JSON_INLINE PlainBlock Sub(const PlainBlock& x, const PlainBlock& y) {
    return Map(x, y, [](unsigned a, unsigned c) { return a - c; });
  }
  // The smaller byte, unsigned.
  static MIRELS_JSON_INLINE PlainBlock MinUnsigned(const PlainBlock& x, const PlainBlock& y) {
    return Map(x, y, [](std::uint8_t a, std::uint8_t c) { return a < c ? a : c; });
  }
  MIRELS_JSON_INLINE unsigned Mask() const {
    unsigned m = 0;
    for (unsigned i = 0; i < 16; ++i) m |= static_cast<unsigned>(b[i] >> 7) << i;
    return m;
  }
  // The value of sixteen digit values (0 to 9), byte 0 most significant.
  MIRELS_JSON_INLINE std::uint64_t DigitsValue() const {
    std::uint64_t v = 0;
    for (std::uint8_t d : b) v = v * 10 + d;
    return v;
  }
};

#ifdef MIRELS_JSON_HAVE_SSE2
// Tails.m[k]: the last k bytes of sixteen set.
struct alignas(16) Tails {
  std::uint8_t m[17][16];
};
constexpr Tails MakeTails() {
  Tails t{};
  for (int k = 0; k <= 16; ++k)
    for (int j = 0; j < 16; ++j) t.m[k][j] = j >= 16 - k ? 0xFF : 0;
  return t;
}
inline constexpr Tails kTails = MakeTails();

struct Sse2Block {
  __m128i v;

  static MIRELS_JSON_INLINE Sse2Block Load(const void* p) { return {_mm_loadu_si128(static_cast<const __m128i*>(p))}; }
  static MIRELS_JSON_INLINE Sse2Block LoadHalves(const void* lo, const void* hi) {
    return {_mm_unpacklo_epi64(_mm_loadl_epi64(static_cast<const __m128i*>(lo)),
                               _mm_loadl_epi64(static_cast<const __m128i*>(hi)))};
  }
  static MIRELS_JSON_INLINE Sse2Block FromWords(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2,
                                                std::uint32_t w3) {
    return {_mm_set_epi32(static_cast<int>(w3), static_cast<int>(w2), static_cast<int>(w1), static_cast<int>(w0))};
  }
  static MIRELS_JSON_INLINE Sse2Block Splat(std::uint8_t c) { return {_mm_set1_epi8(static_cast<char>(c))}; }
  static MIRELS_JSON_INLINE Sse2Block Zero() { return {_mm_setzero_si128()}; }
  static MIRELS_JSON_INLINE Sse2Block Tail(unsigned k) {
    return {_mm_load_si128(reinterpret_cast<const __m128i*>(kTails.m[k]))};
  }
  MIRELS_JSON_INLINE void Store(void* o) const { _mm_storeu_si128(static_cast<__m128i*>(o), v); }
  MIRELS_JSON_INLINE void StoreHalves(void* lo, void* hi) const {
    _mm_storel_epi64(static_cast<__m128i*>(lo), v);
    _mm_storel_epi64(static_cast<__m128i*>(hi), _mm_unpackhi_epi64(v, v));
  }

  friend MIRELS_JSON_INLINE Sse2Block operator|(Sse2Block x, Sse2Block y) { return {_mm_or_si128(x.v, y.v)}; }
  friend MIRELS_JSON_INLINE Sse2Block operator&(Sse2Block x, Sse2Block y) { return {_mm_and_si128(x.v, y.v)}; }
  friend MIRELS_JSON_INLINE Sse2Block operator==(Sse2Block x, Sse2Block y) { return {_mm_cmpeq_epi8(x.v, y.v)}; }
  static MIRELS_JSON_INLINE Sse2Block AndNot(Sse2Block x, Sse2Block y) { return {_mm_andnot_si128(y.v, x.v)}; }
  static MIRELS_JSON_INLINE Sse2Block SignedLess(Sse2Block x, Sse2Block y) { return {_mm_cmplt_epi8(x.v, y.v)}; }
  static MIRELS_JSON_INLINE Sse2Block Sub(Sse2Block x, Sse2Block y) { return {_mm_sub_epi8(x.v, y.v)}; }
  static MIRELS_JSON_INLINE Sse2Block MinUnsigned(Sse2Block x, Sse2Block y) { return {_mm_min_epu8(x.v, y.v)}; }
  MIRELS_JSON_INLINE unsigned Mask() const { return static_cast<unsigned>(_mm_movemask_epi8(v)); }
  // Pairs, quads, then the two halves, each step one multiply-add of 16-bit
  // lanes.
  MIRELS_JSON_INLINE std::uint64_t DigitsValue() const {
    const __m128i zero = _mm_setzero_si128();
    const __m128i w10 = _mm_set_epi16(1, 10, 1, 10, 1, 10, 1, 10);
    const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), w10);
    const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), w10);
    __m128i x = _mm_madd_epi16(_mm_packs_epi32(lo, hi), _mm_set_epi16(1, 100, 1, 100, 1, 100, 1, 100));
    x = _mm_madd_epi16(_mm_packs_epi32(x, x), _mm_set_epi16(1, 10000, 1, 10000, 1, 10000, 1, 10000));
    const auto high = static_cast<std::uint32_t>(_mm_cvtsi128_si32(x));
    const auto low = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x, 4)));
    return std::uint64_t{high} * 100000000u + low;
  }
};
using Block = Sse2Block;
#else
using Block = PlainBlock;
#endif

// --- What the reader and the escaper ask, written once for either twin. ---

// Bit i set when byte i of the block is an ASCII digit.
template <class B>
MIRELS_JSON_INLINE unsigned DigitMask(B v) {
  const B t = B::Sub(v, B::Splat('0'));
  return (B::MinUnsigned(t, B::Splat(9)) == t).Mask();
}

// Bit i set when byte i is a double quote or a backslash, or with `high`
// also when it is 128 or above.
template <class B, bool kHigh>
MIRELS_JSON_INLINE unsigned QuoteMask(B v) {
  B hit = (v == B::Splat('"')) | (v == B::Splat('\\'));
  if constexpr (kHigh) hit = hit | v;  // the high bit itself
  return hit.Mask();
}

// The value of the k (0 to 16) digits that end at `end` (the sixteen bytes
// before it are read; those before the digits need not be digits).
template <class B>
MIRELS_JSON_INLINE std::uint64_t DigitsEndingAt(const unsigned char* end, unsigned k) {
  return (B::Sub(B::Load(end - 16), B::Splat('0')) & B::Tail(k)).DigitsValue();
}

// The digits of a number of a integer digits, a point and f fraction digits
// (a + f from 1 to 16) that ends at fracEnd, as one integer: the fraction
// from the 16 bytes that end with it, the integer digits from the 16 bytes
// one earlier, where they stand right before the fraction, so the point
// drops out and one conversion takes all digits.
template <class B>
MIRELS_JSON_INLINE std::uint64_t PointedValue(const unsigned char* fracEnd, unsigned a, unsigned f) {
  const B frac = B::Sub(B::Load(fracEnd - 16), B::Splat('0')) & B::Tail(f);
  const B whole = B::AndNot(B::Sub(B::Load(fracEnd - 17), B::Splat('0')) & B::Tail(a + f), B::Tail(f));
  return (frac | whole).DigitsValue();
}

// The bytes that the JSON escaper must look at: controls, every byte from
// 128 up (negative as signed bytes, so below a blank too), with `quote` the
// double quote and the backslash, with `solidus` the slash.
template <class B>
class EscapeFinder {
 public:
  EscapeFinder(bool quote, bool solidus)
      : quoteMask_(quote ? B::Splat(0xFF) : B::Zero()), slashMask_(solidus ? B::Splat(0xFF) : B::Zero()) {}
  MIRELS_JSON_INLINE unsigned operator()(B v) const {
    const B quoted = (v == B::Splat('"')) | (v == B::Splat('\\'));
    return (B::SignedLess(v, B::Splat(0x20)) | (quoteMask_ & quoted) | (slashMask_ & (v == B::Splat('/')))).Mask();
  }

 private:
  B quoteMask_;
  B slashMask_;
};

// Position of the lowest set bit of a mask that is not 0.
MIRELS_JSON_INLINE unsigned FirstBit(unsigned mask) { return static_cast<unsigned>(std::countr_zero(mask)); }

}  // namespace mirels::jsonsimd

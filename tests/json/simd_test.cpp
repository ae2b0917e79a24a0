// The JSON layer's SIMD kernel: its plain twin and its SSE2 twin give the
// same answer for every question on the same bytes, and the plain twin's
// answers are the ones the reader and the escaper mean.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/json/json_simd.h"

using namespace mirels::jsonsimd;

namespace {

using Bytes = std::array<std::uint8_t, 16>;

template <class B>
Bytes BytesOf(const B& v) {
  Bytes out;
  v.Store(out.data());
  return out;
}

// The bytes that the kernel's questions tell apart, and their neighbours.
constexpr std::uint8_t kSpecial[] = {0,   1,   0x1F, 0x20, 0x21, '"', '\\', '/',  '.',  '-',  '+',  'e',
                                     '0', '1', '8',  '9',  ':',  '/', 'a',  0x7E, 0x7F, 0x80, 0xC3, 0xFF};

// 48 bytes: mostly the special ones, some of any value.
std::array<std::uint8_t, 48> RandomBytes(std::mt19937& rng) {
  std::array<std::uint8_t, 48> b{};
  for (auto& c : b) c = rng() % 4 == 0 ? static_cast<std::uint8_t>(rng()) : kSpecial[rng() % std::size(kSpecial)];
  return b;
}

// 48 bytes of decimal digits.
std::array<std::uint8_t, 48> RandomDigits(std::mt19937& rng) {
  std::array<std::uint8_t, 48> b{};
  for (auto& c : b) c = static_cast<std::uint8_t>('0' + rng() % 10);
  return b;
}

// The kernel's answers of one twin on the 16 bytes at p (with 16 readable
// bytes before it and 16 after).
struct Answers {
  template <class B>
  static Answers Of(const std::uint8_t* p) {
    Answers r;
    r.Fill<B>(p);
    return r;
  }
  template <class B>
  void Fill(const std::uint8_t* p) {
    const B v = B::Load(p);
    const B w = B::Load(p + 7);
    loaded = BytesOf(v);
    halves = BytesOf(B::LoadHalves(p + 3, p + 20));
    std::uint32_t words[4];
    std::memcpy(words, p, 16);
    fromWords = BytesOf(B::FromWords(words[0], words[1], words[2], words[3]));
    orBlock = BytesOf(v | w);
    andBlock = BytesOf(v & w);
    equal = BytesOf(v == w);
    andNot = BytesOf(B::AndNot(v, w));
    signedLess = BytesOf(B::SignedLess(v, w));
    sub = BytesOf(B::Sub(v, w));
    minUnsigned = BytesOf(B::MinUnsigned(v, w));
    mask = v.Mask();
    digits = DigitMask(v);
    quotes = QuoteMask<B, false>(v);
    quotesOrHigh = QuoteMask<B, true>(v);
    for (int k = 0; k < 4; ++k) escapes[k] = EscapeFinder<B>(k & 1, k & 2)(v);
    std::uint8_t halvesOut[32] = {};
    v.StoreHalves(halvesOut, halvesOut + 20);
    std::memcpy(storedHalves.data(), halvesOut, 8);
    std::memcpy(storedHalves.data() + 8, halvesOut + 20, 8);
    for (unsigned k = 0; k <= 16; ++k) tails[k] = BytesOf(B::Tail(k));
    splat = BytesOf(B::Splat(p[0]));
    zero = BytesOf(B::Zero());
  }
  bool operator==(const Answers&) const = default;
  Bytes loaded, halves, fromWords, orBlock, andBlock, equal, andNot, signedLess, sub, minUnsigned, storedHalves, splat,
      zero;
  std::array<Bytes, 17> tails;
  unsigned mask, digits, quotes, quotesOrHigh;
  std::array<unsigned, 4> escapes;
};

// The number questions, on digits: the value of the k digits ending at
// every place, and of every integer part and fraction that fit.
template <class B>
std::vector<std::uint64_t> NumberAnswers(const std::uint8_t* p) {
  std::vector<std::uint64_t> out;
  for (unsigned k = 0; k <= 16; ++k) out.push_back(DigitsEndingAt<B>(p + 16, k));
  // A point in the middle of the digits: a integer digits, f fraction digits.
  std::uint8_t number[64];
  for (unsigned a = 1; a <= 15; ++a)
    for (unsigned f = 1; a + f <= 16; ++f) {
      std::memcpy(number, p - 16, 48);
      number[16 + a] = '.';
      out.push_back(PointedValue<B>(number + 16 + a + 1 + f, a, f));
    }
  return out;
}

std::uint64_t ValueOf(const std::uint8_t* p, unsigned n) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) v = v * 10 + (p[i] - '0');
  return v;
}

}  // namespace

// The plain twin means what the reader and the escaper ask: checked against
// the questions spelled out byte by byte.
TEST(JsonSimd, PlainTwinAnswersTheQuestions) {
  std::mt19937 rng(2029);
  for (int round = 0; round < 2000; ++round) {
    const auto buf = RandomBytes(rng);
    const std::uint8_t* p = buf.data() + 16;
    const PlainBlock v = PlainBlock::Load(p);
    unsigned digits = 0, quotes = 0, high = 0, controls = 0, slashes = 0;
    for (unsigned i = 0; i < 16; ++i) {
      const std::uint8_t c = p[i];
      digits |= unsigned{c >= '0' && c <= '9'} << i;
      quotes |= unsigned{c == '"' || c == '\\'} << i;
      high |= unsigned{c >= 0x80} << i;
      controls |= unsigned{c < 0x20} << i;
      slashes |= unsigned{c == '/'} << i;
    }
    ASSERT_EQ(DigitMask(v), digits);
    ASSERT_EQ((QuoteMask<PlainBlock, false>(v)), quotes);
    ASSERT_EQ((QuoteMask<PlainBlock, true>(v)), quotes | high);
    ASSERT_EQ(v.Mask(), high);
    ASSERT_EQ(EscapeFinder<PlainBlock>(false, false)(v), controls | high);
    ASSERT_EQ(EscapeFinder<PlainBlock>(true, false)(v), controls | high | quotes);
    ASSERT_EQ(EscapeFinder<PlainBlock>(false, true)(v), controls | high | slashes);
    ASSERT_EQ(EscapeFinder<PlainBlock>(true, true)(v), controls | high | quotes | slashes);
    ASSERT_EQ(FirstBit(digits | 0x10000), static_cast<unsigned>(std::countr_zero(digits | 0x10000)));
  }
  for (int round = 0; round < 500; ++round) {
    const auto buf = RandomDigits(rng);
    const std::uint8_t* p = buf.data() + 16;
    for (unsigned k = 0; k <= 16; ++k) ASSERT_EQ(DigitsEndingAt<PlainBlock>(p + 16, k), ValueOf(p + 16 - k, k));
    std::uint8_t number[64];
    std::memcpy(number, buf.data(), 48);
    number[16 + 3] = '.';
    // 123.45678 in the digits' places: the integer digits and the fraction as one integer.
    const std::uint64_t whole = ValueOf(number + 16, 3), frac = ValueOf(number + 20, 5);
    ASSERT_EQ(PointedValue<PlainBlock>(number + 25, 3, 5), whole * 100000 + frac);
  }
}

#ifdef MIRELS_JSON_HAVE_SSE2
TEST(JsonSimd, Sse2TwinAgreesWithThePlainOne) {
  std::mt19937 rng(1729);
  for (int round = 0; round < 20000; ++round) {
    const auto buf = RandomBytes(rng);
    const std::uint8_t* p = buf.data() + 16;
    ASSERT_TRUE(Answers::Of<PlainBlock>(p) == Answers::Of<Sse2Block>(p)) << "round " << round;
  }
  for (int round = 0; round < 2000; ++round) {
    const auto buf = RandomDigits(rng);
    const std::uint8_t* p = buf.data() + 16;
    ASSERT_EQ(NumberAnswers<PlainBlock>(p), NumberAnswers<Sse2Block>(p)) << "round " << round;
  }
}
#else
TEST(JsonSimd, Sse2TwinAgreesWithThePlainOne) {
  GTEST_SKIP() << "this build targets no SSE2: the plain twin is the kernel";
}
#endif

// Counting an answer's values as it arrives, 64 bytes at a time: a bit per
// byte for quotes, backslashes and the marks counted ('{', '[', ',', and
// the closing brackets for the depth), the escaped quotes taken out, and
// what lies inside strings found by a running XOR of the quotes left. A
// byte loop would cost more than the parse.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/reddit/document.h"

namespace reddit {

namespace {

// One 64-byte block as bit masks: bit i stands for byte i, so the first byte is the lowest bit and
// a left shift moves towards later text.
struct Marks {
  std::uint64_t quote, backslash, opening, comma, closing;
};

// '{' and '[' differ only in the bit 0x20, as '}' and ']' do: one OR and
// one comparison find each pair.
Marks marks_plain(const char* p) {
  Marks m{0, 0, 0, 0, 0};
  for (int i = 0; i < 64; ++i) {
    auto c = static_cast<unsigned char>(p[i]);
    std::uint64_t bit = std::uint64_t(1) << i;
    if (c == '"') m.quote |= bit;
    if (c == '\\') m.backslash |= bit;
    // '[' is 0x5B and '{' is 0x7B, so setting 0x20 makes them equal, while '{' is left unchanged.
    if ((c | 0x20) == '{') m.opening |= bit;
    if (c == ',') m.comma |= bit;
    if ((c | 0x20) == '}') m.closing |= bit;
  }
  return m;
}

// Which bytes are escaped by the backslashes of the block, given whether
// the last block's final backslash escapes its first byte: the odd-length
// runs of backslashes escape what follows them.
inline std::uint64_t escaped_bytes(std::uint64_t backslash, std::uint64_t& carry) {
  if (!backslash && !carry) return 0;
  // A first byte that is already escaped cannot escape the next one, so it is taken out of the
  // runs.
  backslash &= ~carry;
  std::uint64_t follows = backslash << 1 | carry;
  constexpr std::uint64_t even = 0x5555555555555555ull;
  // Adding a run's start bit to the run carries to the bit just past its end, and the parity of
  // that place against the start tells an odd length from an even one. For a backslash at bit 0
  // and a quote at bit 1 the result has bit 1 set; with two backslashes before the quote only the
  // second backslash is marked, and the quote stays real.
  std::uint64_t odd_starts = backslash & ~even & ~follows;
  std::uint64_t even_runs;
  // An overflow means that an odd run reaches the block's last byte, so the next block's first
  // byte is escaped.
  carry = __builtin_add_overflow(odd_starts, backslash, &even_runs) ? 1 : 0;
  std::uint64_t invert = even_runs << 1;
  return (even ^ invert) & follows;
}

// Bit i of the result is the parity of bits 0 to i. Quotes at bits 1 and 4 (0x12) give 0x0E: the
// opening quote and the text are inside, the closing quote is not.
inline std::uint64_t prefix_xor(std::uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

// What passes from one block to the next: in_string is all ones or all zeros, ready to be XORed
// in, and escaped is 0 or 1.
struct State {
  std::uint64_t in_string, escaped;
  std::size_t count;
  std::int64_t depth, deepest;
};

// Needs n to be a multiple of 64, as each turn reads a full block. Forced inlining puts the loop
// into each caller, so it is compiled for that caller's instruction set.
template <Marks (*find)(const char*), std::uint64_t (*running_xor)(std::uint64_t)>
inline __attribute__((always_inline)) void count_blocks(const char* p, std::size_t n, State& s) {
  for (std::size_t at = 0; at < n; at += 64) {
    Marks m = find(p + at);
    std::uint64_t quotes = m.quote & ~escaped_bytes(m.backslash, s.escaped);
    std::uint64_t inside = running_xor(quotes) ^ s.in_string;
    // The signed shift spreads the top bit over the word: a string still open at the block's end
    // inverts the next block's mask.
    s.in_string = static_cast<std::uint64_t>(static_cast<std::int64_t>(inside) >> 63);
    int opened = __builtin_popcountll(m.opening & ~inside);
    // An opening bracket stands for a container's first value and each comma for one more, so
    // [1,2,3] counts 1 + 2 = 3. An empty container also adds one, and the outermost value is not
    // counted.
    s.count += static_cast<std::size_t>(opened + __builtin_popcountll(m.comma & ~inside));
    s.depth += opened - __builtin_popcountll(m.closing & ~inside);
    // Depth is sampled at the end of each block, so nesting that opens and closes within one block
    // does not show in deepest.
    s.deepest = std::max(s.deepest, s.depth);
  }
}

void count_plain(const char* p, std::size_t n, State& s) { count_blocks<marks_plain, prefix_xor>(p, n, s); }

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline std::uint64_t bits(__m256i v) {
  // The mask comes back as a signed int; going through 32 unsigned bits keeps a set top bit from
  // filling the upper half, which belongs to the other 32 bytes.
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(v)));
}

__attribute__((target("avx2"))) inline Marks marks_avx2(const char* p) {
  Marks m{0, 0, 0, 0, 0};
  for (int half = 0; half < 2; ++half) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * half));
    __m256i low = _mm256_or_si256(v, _mm256_set1_epi8(0x20));
    int shift = 32 * half;
    m.quote |= bits(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('"'))) << shift;
    m.backslash |= bits(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\'))) << shift;
    m.opening |= bits(_mm256_cmpeq_epi8(low, _mm256_set1_epi8('{'))) << shift;
    m.comma |= bits(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(','))) << shift;
    m.closing |= bits(_mm256_cmpeq_epi8(low, _mm256_set1_epi8('}'))) << shift;
  }
  return m;
}

// A carry-less multiplication by all ones XORs together every left shift of x, so its low 64 bits
// equal prefix_xor(x).
__attribute__((target("pclmul"))) inline std::uint64_t prefix_xor_clmul(std::uint64_t x) {
  __m128i all_ones = _mm_set1_epi8(static_cast<char>(0xFF));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(x)), all_ones, 0)));
}

__attribute__((target("avx2,pclmul,popcnt"))) void count_avx2(const char* p, std::size_t n, State& s) {
  count_blocks<marks_avx2, prefix_xor_clmul>(p, n, s);
}

// Must be true before count_avx2 is called, as its instructions would fault on a processor without
// them. The answer is worked out once and kept.
bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul") &&
                          __builtin_cpu_supports("popcnt");
  return yes;
}
#endif

}  // namespace

std::string nested_too_deep() {
  return "Reddit's answer was not valid JSON (nested deeper than " + std::to_string(Value::kMaxDepth) + " levels)";
}

AnswerBudget AnswerBudget::page(std::size_t asked) {
  AnswerBudget b;
  // Comparing with a quotient avoids overflow in the product for a huge asked; from that limit on,
  // values keeps its default.
  if (asked < (kValues - kPageValues) / kItemValues) b.values = kPageValues + asked * kItemValues;
  b.asked = asked;
  return b;
}

std::string AnswerBudget::too_many_values() const {
  // An asked of 0 selects the wording that does not speak of a page.
  if (asked)
    return "Reddit sent a page of more than " + std::to_string(values) + " values where at most " +
           std::to_string(asked) + (asked == 1 ? " item was" : " items were") + " asked for";
  return "Reddit's answer held more than " + std::to_string(values) + " values";
}

std::string AnswerBudget::too_many_items() const {
  return "Reddit sent a page of more than " + std::to_string(most_items()) + " items where at most " +
         std::to_string(asked) + " were asked for";
}

std::string AnswerBudget::too_many_keys() const {
  return "Reddit's answer named more than " + std::to_string(keys) + " different keys";
}

std::string AnswerBudget::too_long_keys() const {
  return "Reddit's answer named different keys of more than " + std::to_string(key_bytes) + " bytes in all";
}

std::string AnswerBudget::too_costly(std::size_t bytes) {
  auto mb = [](std::size_t n) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(n) / (1 << 20));
    return std::string(text);
  };
  return "Reddit's answer of " + mb(bytes) + " would take more than " + mb(most_cost(bytes)) + " to read";
}

void ValueCount::blocks(const char* data, std::size_t n) {
  State s{in_string_, escaped_, count_, depth_, deepest_};
#if defined(__x86_64__)
  if (has_avx2())
    count_avx2(data, n, s);
  else
#endif
    count_plain(data, n, s);
  in_string_ = s.in_string;
  escaped_ = s.escaped;
  count_ = s.count;
  depth_ = s.depth;
  deepest_ = s.deepest;
}

std::size_t ValueCount::add(const char* data, std::size_t n) {
  // Completes the block left over from the last call before counting new data. After 100 bytes, 36
  // are held; a further 30 give 28 to that block and leave 2 held.
  if (held_size_) {
    std::size_t take = std::min(n, sizeof held_ - held_size_);
    std::memcpy(held_ + held_size_, data, take);
    held_size_ += take;
    data += take;
    n -= take;
    if (held_size_ < sizeof held_) return count_;
    blocks(held_, sizeof held_);
    held_size_ = 0;
  }
  std::size_t whole = n & ~std::size_t(63);
  if (whole) blocks(data, whole);
  held_size_ = n - whole;
  if (held_size_) std::memcpy(held_, data + whole, held_size_);
  // Held bytes are not in this figure yet; finish() adds them.
  return count_;
}

// Call it after the last add(), since the padding takes the place of any text that would follow.
std::size_t ValueCount::finish() {
  if (held_size_) {
    // Spaces count as nothing and end no string.
    std::memset(held_ + held_size_, ' ', sizeof held_ - held_size_);
    blocks(held_, sizeof held_);
    held_size_ = 0;
  }
  return count_;
}

}  // namespace reddit

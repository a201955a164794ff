/*
 * Converts UTF-8 to UTF-32 and back, and tells by binary search in two constant tables whether a
 * code point is a format or default-ignorable one. All checking of bytes happens while decoding;
 * the encoder takes its code points as they come. Repairing a text is therefore one trip through
 * both. Nothing is kept between calls.
 */
#include "platform/common/utf8.h"

#include <iterator>

namespace utf8 {

// Both directions write into a buffer sized beforehand: appending a
// character at a time costs more than the decoding.

std::u32string to_u32(std::string_view in) {
  // One slot per input byte is enough: a valid sequence yields one character for one to four
  // bytes, a bad byte one U+FFFD.
  std::u32string out(in.size(), U'\0');
  char32_t* o = out.data();
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  std::size_t n = in.size(), i = 0;
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      *o++ = c;
      ++i;
      continue;
    }
    std::size_t len = 0;
    char32_t cp = 0;
    // C0, C1 and F5 upwards can start no valid sequence; like stray continuation bytes they leave
    // `len` at 0.
    if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
    // Checked before the loop reads on, so a sequence cut off by the end of the text is never read
    // past it.
    bool ok = len > 0 && i + len <= n;
    for (std::size_t k = 1; ok && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // The lead byte cannot rule these out: E0 80 80 decodes to 0, ED A0 80 to the surrogate D800,
    // F4 90 80 80 to 110000.
    if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
               (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false;
    if (ok) {
      *o++ = cp;
      i += len;
    } else {
      *o++ = 0xFFFD;
      // Only one byte is skipped, so a character right after a broken sequence survives: E2 41
      // gives U+FFFD, then "A".
      ++i;
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

std::string to_utf8(std::u32string_view text) {
  std::size_t bytes = 0;
  // These limits must match the branches below, which write without a bounds check.
  for (char32_t c : text) bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  std::string out(bytes, '\0');
  char* o = out.data();
  for (char32_t c : text) {
    if (c < 0x80) {
      *o++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *o++ = static_cast<char>(0xC0 | (c >> 6));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *o++ = static_cast<char>(0xE0 | (c >> 12));
      *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *o++ = static_cast<char>(0xF0 | (c >> 18));
      *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

std::string make_valid(std::string_view text) { return to_utf8(to_u32(text)); }

namespace {

struct Range {
  char32_t first, last;
};

// Category Cf of Unicode 15.0, every range of it, in order.
constexpr Range kFormat[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

// Default_Ignorable_Code_Point of DerivedCoreProperties.txt, Unicode 15.0,
// every range of it, in order. The property is stable: code points may be
// added to it, never taken out.
constexpr Range kIgnorable[] = {
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C},   {0x115F, 0x1160}, {0x17B4, 0x17B5},
    {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x206F}, {0x3164, 0x3164},
    {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

// Needs ranges sorted and disjoint, both ends included. 200D in kFormat: index 10 is too high, 5
// too low, 8 (200B to 200F) holds it.
template <std::size_t N>
bool in(const Range (&table)[N], char32_t c) {
  std::size_t lo = 0, hi = N;
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (c > table[mid].last) {
      lo = mid + 1;
    } else if (c < table[mid].first) {
      hi = mid;
    } else {
      return true;
    }
  }
  return false;
}

}  // namespace

// Both tables begin at AD, so ASCII skips the search; an earlier entry would need a lower limit.
bool is_format(char32_t c) { return c >= 0xAD && in(kFormat, c); }

bool is_default_ignorable(char32_t c) { return c >= 0xAD && in(kIgnorable, c); }

}  // namespace utf8

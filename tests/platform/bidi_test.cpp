// Explicit direction marks bounded to what the toolkit lays out: ordinary
// text keeps every mark, text nested past the bound keeps a nesting of at
// most kDeepest, as the installed FriBidi itself measures it.
#include <gtest/gtest.h>

#include <fribidi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/common/bidi.h"
#include "platform/common/utf8.h"

namespace {

using bidi::Paragraphs;

constexpr char32_t LRE = 0x202A, RLE = 0x202B, PDF = 0x202C, LRO = 0x202D, RLO = 0x202E;
constexpr char32_t LRI = 0x2066, RLI = 0x2067, FSI = 0x2068, PDI = 0x2069;
constexpr std::size_t D = bidi::kDeepest;

std::u32string times(std::u32string_view s, std::size_t n) {
  std::u32string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The body that brought the program down: a 17-character period of marks.
std::u32string period_body(std::size_t length) {
  const std::u32string period = {FSI,    PDI,    LRE,    RLE,    PDF,    LRO, 0x061C, 0x200E, 0x200F,
                                 0x200B, 0x200C, 0x200D, 0x2060, 0xFEFF, RLO, LRI,    RLI};
  std::u32string out;
  while (out.size() < length) out += period;
  out.resize(length);
  return out;
}

std::u32string without(std::u32string_view text, const std::vector<std::size_t>& out) {
  std::u32string kept;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!std::binary_search(out.begin(), out.end(), i)) kept.push_back(text[i]);
  return kept;
}

// The highest embedding level the installed FriBidi gives any paragraph of
// `text`, in a left-to-right and a right-to-left paragraph. Each mark
// raises the level by two at most, from 1 at most.
int highest_level(const std::u32string& text, Paragraphs paragraphs) {
  int highest = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = start;
    while (end < text.size() && !(paragraphs == Paragraphs::by_line &&
                                  (text[end] == U'\n' || text[end] == U'\r' || text[end] == 0x2029)))
      ++end;
    const auto n = static_cast<FriBidiStrIndex>(end - start);
    std::vector<FriBidiChar> chars(text.begin() + static_cast<std::ptrdiff_t>(start),
                                   text.begin() + static_cast<std::ptrdiff_t>(end));
    std::vector<FriBidiCharType> types(chars.size() + 1);
    std::vector<FriBidiBracketType> brackets(chars.size() + 1);
    std::vector<FriBidiLevel> levels(chars.size() + 1);
    fribidi_get_bidi_types(chars.data(), n, types.data());
    fribidi_get_bracket_types(chars.data(), n, types.data(), brackets.data());
    for (FriBidiParType base : {FRIBIDI_PAR_LTR, FRIBIDI_PAR_RTL}) {
      FriBidiParType dir = base;
      const FriBidiLevel top =
          fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &dir, levels.data());
      highest = std::max(highest, static_cast<int>(top) - 1);  // the result is the highest level plus one
    }
    start = end + 1;
  }
  return highest;
}

}  // namespace

TEST(Bidi, MarksPastTheBoundAreLeftOutAndNoOthers) {
  struct Case {
    const char* name;
    std::u32string text;
    Paragraphs paragraphs;
    std::vector<std::size_t> out;  // what is left out
  };
  const std::u32string deepest = times(U"\u2066", D);  // LRI, kDeepest of them
  const Case cases[] = {
      {"right-to-left text without marks", U"שלום עולם, مرحبا بالعالم (123)", Paragraphs::by_line, {}},
      {"a few marks, balanced", U"a \u2067שלום\u2069 b \u202Bx\u202C \u2068y\u2069", Paragraphs::whole, {}},
      {"the deepest nesting kept", deepest + U"x" + times(U"\u2069", D), Paragraphs::whole, {}},
      {"one deeper: that opener and its closer", deepest + U"\u202Ax\u202C" + times(U"\u2069", D),
       Paragraphs::whole, {D, D + 2}},
      {"closers with nothing to close do nothing and stay", U"\u202Ca\u2069b\u202C", Paragraphs::whole, {}},
      {"a PDF inside a kept isolate stays", U"\u2066\u202C\u2069", Paragraphs::whole, {}},
      // It does nothing as it stands; kept, it would end the embedding
      // below the isolate left out.
      {"a PDF inside an isolate left out", times(U"\u202A", D) + U"\u2067\u202C", Paragraphs::whole, {D, D + 1}},
      // The PDI ends the kept isolate and the embeddings left out inside it.
      {"a PDI through embeddings left out", U"\u2066" + times(U"\u202B", D + 1) + U"\u2069", Paragraphs::whole,
       {D, D + 1}},
      {"a PDI through embeddings to an isolate left out",
       times(U"\u202D", D) + U"\u2067\u202E\u2069\u202C", Paragraphs::whole, {D, D + 1, D + 2}},
      {"a line break ends every nesting", deepest + U"\n" + deepest + U"\r" + deepest + U"\u2029" + deepest,
       Paragraphs::by_line, {}},
      {"U+2028 ends nothing: it breaks a line, not a paragraph", deepest + U"\u2028\u2066", Paragraphs::by_line,
       {D + 1}},
      // The library stops matching marks at a paragraph separator inside a
      // paragraph: the marks of that paragraph go, those of the next stay.
      {"an information separator inside a line", U"\u2067a\u001Cb\u2069\n\u2066c\u2069", Paragraphs::by_line,
       {0, 4}},
      {"NEL inside a line", U"\u202Ba\u0085\u202C", Paragraphs::by_line, {0, 3}},
      {"a line break in a one-line box", U"\u2066x\u2069\ny", Paragraphs::whole, {0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bidi::past_bound(c.text, c.paragraphs), c.out);
    // The UTF-8 form leaves out the same.
    const bidi::Bounded b = bidi::bounded(utf8::to_utf8(c.text), c.paragraphs);
    EXPECT_EQ(b.text, utf8::to_utf8(without(c.text, c.out)));
    EXPECT_EQ(b.dropped, c.out.size());
  }
}

// Texts nested far past the bound (which the library cannot be given
// whole: it reads freed memory), as the library lays out what is kept: no
// higher than the levels kDeepest marks reach.
TEST(Bidi, WhatIsKeptStaysWithinTheLevelsTheLibraryTakes) {
  struct Case {
    const char* name;
    std::u32string text;
    Paragraphs paragraphs;
  };
  const std::u32string stairs = times(U"\u202B", 130);  // each raising the level by two
  const Case cases[] = {
      {"the period, 1,000 characters", period_body(1000), Paragraphs::whole},
      {"the period, 20,000 characters in lines", period_body(20000) + U"\n" + period_body(3000), Paragraphs::by_line},
      {"embeddings raising by two, then isolates", stairs + times(U"\u2067\u2066\u2069", 200), Paragraphs::whole},
      {"isolates, then overrides", times(U"\u2066\u2067\u2068", 100) + times(U"\u202E\u202D", 100),
       Paragraphs::whole},
      {"isolates open at an information separator", times(U"\u2067\u2068", 40) + U"\u001C\t", Paragraphs::by_line},
      {"opened, closed and opened again", times(times(U"\u202B", 150) + times(U"\u202C", 150), 5) + times(U"\u2067", 150),
       Paragraphs::whole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::size_t> out = bidi::past_bound(c.text, c.paragraphs);
    EXPECT_FALSE(out.empty());
    const std::u32string kept = without(c.text, out);
    EXPECT_LE(highest_level(kept, c.paragraphs), static_cast<int>(2 * D + 1));
    EXPECT_TRUE(bidi::past_bound(kept, c.paragraphs).empty()) << "what is kept is kept again";
  }
}

TEST(Bidi, TheUtf8FormKeepsEveryOtherByte) {
  // Invalid bytes, and three-byte characters next to the marks, as they are.
  const std::string text = "\xff\xE2\x80" + utf8::to_utf8(times(U"\u202A", D + 1)) + "\xE2\x82\xAC\xE2";
  const bidi::Bounded b = bidi::bounded(text, Paragraphs::whole);
  EXPECT_EQ(b.dropped, 1u);
  EXPECT_EQ(b.text, "\xff\xE2\x80" + utf8::to_utf8(times(U"\u202A", D)) + "\xE2\x82\xAC\xE2");
  // A byte 85 that ends another character is no NEL.
  const std::string marked = utf8::to_utf8(U"\u2066\u0105\u2069");
  EXPECT_EQ(bidi::bounded(marked, Paragraphs::whole).text, marked);
  const std::string plain = "plain text \xE2\x82\xAC";
  EXPECT_EQ(bidi::bounded(plain, Paragraphs::by_line).text, plain);
  EXPECT_EQ(bidi::bounded(plain, Paragraphs::by_line).dropped, 0u);
}

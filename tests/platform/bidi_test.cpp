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

// An edit of a text within the bound, seen from the paragraphs it touches:
// what comes in loses only its own marks when that is enough, and the
// marks of the text around it go too only when they must.
TEST(Bidi, AnEditLeavesOutWhatWouldPassTheBoundTakingTheInsertedMarksFirst) {
  using Way = bidi::Fitted::Way;
  struct Case {
    const char* name;
    std::u32string before, inserted, after;
    Paragraphs paragraphs;
    Way way;
    std::u32string text;  // what goes in (inserted_less) or replaces the paragraphs (rewritten)
    std::size_t dropped;
    std::size_t caret;    // rewritten: characters of `text` up to the end of what came in
  };
  const std::u32string nest = times(U"\u2066", D);
  const Case cases[] = {
      {"a letter typed inside the deepest nest", nest + U"a", U"b", U"", Paragraphs::whole, Way::as_is, U"", 0, 0},
      {"a paste nested past the bound", U"Hi ", times(U"\u2066", D + 8) + U"x" + times(U"\u2069", D + 8), U"",
       Paragraphs::whole, Way::inserted_less, nest + U"x" + times(U"\u2069", D), 16, 0},
      {"a closer that ends a mark of the text", nest, U"x\u2069", U"", Paragraphs::whole, Way::as_is, U"", 0, 0},
      // The text's innermost opener is now one too deep, and its closer goes with it.
      {"an opener pasted before the deepest nest", U"", U"\u2066", nest + U"x" + times(U"\u2069", D),
       Paragraphs::whole, Way::rewritten, nest + U"x" + times(U"\u2069", D - 1), 2, 1},
      {"a deletion of the closers between two nests", nest + U"x", U"", nest + U"y", Paragraphs::whole,
       Way::rewritten, nest + U"xy", D, D + 1},
      {"two lines joined, each as deep as the bound", nest + U"a", U"", times(U"\u2067", D) + U"b",
       Paragraphs::by_line, Way::rewritten, nest + U"ab", D, D + 1},
      {"two lines joined within the bound", U"\u2066a", U"", U"\u2069b", Paragraphs::by_line, Way::as_is, U"", 0,
       0},
      // What closed the embeddings stays on the first line: the second opens them anew.
      {"a line break that leaves the rest nested deeper", U"\u2066", U"\n",
       times(U"\u202A", D - 1) + U"\u2069" + times(U"\u202A", D - 1) + U"z", Paragraphs::by_line, Way::rewritten,
       U"\u2066\n" + times(U"\u202A", D - 1) + U"\u2069\u202Az", D - 2, 2},
      {"a line break in a one-line box", U"\u2067a", U"\n", U"b\u2069", Paragraphs::whole, Way::rewritten,
       U"a\nb", 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bidi::Fitted f = bidi::fit_edit(utf8::to_utf8(c.before), utf8::to_utf8(c.inserted), utf8::to_utf8(c.after),
                                          c.paragraphs);
    EXPECT_EQ(f.way, c.way);
    EXPECT_EQ(f.dropped, c.dropped);
    if (c.way == Way::as_is) continue;
    EXPECT_EQ(f.text, utf8::to_utf8(c.text));
    const std::u32string whole =
        c.way == Way::inserted_less ? c.before + utf8::to_u32(f.text) + c.after : utf8::to_u32(f.text);
    EXPECT_TRUE(bidi::past_bound(whole, c.paragraphs).empty()) << "the edit passes the bound";
    if (c.way == Way::rewritten) {
      EXPECT_EQ(utf8::to_u32(f.text.substr(0, f.caret)).size(), c.caret);
    }
  }
}

TEST(Bidi, OnlyMarksLineEndsAndSeparatorsMayReachTheBound) {
  struct Case {
    const char* name;
    std::u32string text;
    bool may;
  };
  const Case cases[] = {
      {"letters", U"plain words", false},
      {"characters of three bytes", U"\u20AC\u2028\u200F\u2060", false},
      {"an isolate", U"a\u2066", true},
      {"an embedding's end", U"\u202C", true},
      {"a line end", U"a\nb", true},
      {"a carriage return", U"\r", true},
      {"a paragraph separator", U"\u2029", true},
      {"an information separator", U"\u001D", true},
      {"NEL", U"\u0085", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bidi::may_reach_bound(utf8::to_utf8(c.text)), c.may);
  }
}

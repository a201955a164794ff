// What a read-only text view is given for Reddit's text: lines of bounded
// length whatever the body, the body itself when people could have written
// it, and the source back from what the view shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/common/bidi.h"
#include "platform/common/utf8.h"
#include "program/core/markdown.h"
#include "program/toolkit/view_text.h"

namespace {

std::size_t longest_line(const std::u32string& text) {
  std::size_t longest = 0, line = 0;
  for (char32_t c : text) {
    line = (c == U'\n' || c == U'\r') ? 0 : line + 1;
    longest = std::max(longest, line);
  }
  return longest;
}

std::string paragraphs_at_the_limit() {
  std::string body;
  for (int p = 0; body.size() < 40000; ++p) {
    for (int w = 0; w < 120 && body.size() < 40000; ++w) body += "word" + std::to_string(w) + " ";
    body += "\n\n";
  }
  body.resize(40000);
  return body;
}

}  // namespace

TEST(ViewText, EveryBodyIsShownInBoundedLinesAndGivesItsSourceBack) {
  struct Case {
    const char* name;
    std::string source;
    bool unchanged;  // shown exactly as it is
    bool cut;
  };
  std::string one_paragraph;
  while (one_paragraph.size() < 40000) one_paragraph += "a long paragraph ";
  one_paragraph.resize(40000);
  std::string marks = "a";
  for (int i = 0; i < 5000; ++i) marks += "\u0301";
  std::string ideographs;
  for (int i = 0; i < 5000; ++i) ideographs += "\u4e2d";
  const Case cases[] = {
      {"one word of 8 MiB", std::string(8u << 20, 'x'), false, true},
      {"a block quote nested 100,000 deep", parse_markdown(std::string(100000, '>') + " deep"), false, false},
      {"a normal long body", "Hello there.\n\nA [link](https://example.com/a) and more words.\n\n> quoted\n", true,
       false},
      {"paragraphs at Reddit's limit", paragraphs_at_the_limit(), true, false},
      {"one paragraph at Reddit's limit", one_paragraph, false, false},
      {"a long address", "see https://example.com/" + std::string(3000, 'q') + " there", false, false},
      {"a letter with thousands of marks", marks, false, false},
      {"ideographs without blanks", ideographs, false, false},
      {"lines of CR", "one\rtwo\r" + std::string(2500, 'y'), false, false},
      {"empty", "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const viewtext::Prepared p = viewtext::prepare(c.source);
    const std::u32string shown = utf8::to_u32(p.text);
    EXPECT_LE(longest_line(shown), viewtext::kLongestLine + 32);
    EXPECT_EQ(p.cut_at >= 0, c.cut);
    if (c.unchanged) {
      EXPECT_EQ(p.text, c.source);
    }
    EXPECT_LE(shown.size(), viewtext::kLongestText + viewtext::kLongestText / viewtext::kLongestRun + 100);
    // The source back, whole or as far as it is shown.
    const std::string back = viewtext::source_of(shown, p, 0, static_cast<long>(shown.size()));
    if (c.cut) {
      EXPECT_EQ(utf8::to_u32(back).size(), viewtext::kLongestText);
      EXPECT_EQ(c.source.compare(0, back.size(), back), 0);
      EXPECT_EQ(p.text.substr(p.text.size() - viewtext::kCutNote.size()), viewtext::kCutNote);
    } else {
      EXPECT_EQ(back, c.source);
    }
    // A caret on a source character maps to that character and back.
    const std::u32string source = utf8::to_u32(back);
    for (long at : {0L, 1L, 999L, 1000L, 1001L, 25000L, static_cast<long>(source.size())}) {
      if (at > static_cast<long>(source.size())) continue;
      const long caret = viewtext::to_view(p, at);
      EXPECT_EQ(viewtext::to_source(p, caret), at) << at;
      if (at < static_cast<long>(source.size())) {
        EXPECT_EQ(shown[static_cast<std::size_t>(caret)], source[static_cast<std::size_t>(at)]) << at;
      }
    }
  }
}

// A run with no blank is broken into pieces of the longest run; the
// blanks of a very long paragraph are where it breaks.
TEST(ViewText, LongRunsAndLongLinesBreakWhereTheyShould) {
  viewtext::Prepared run = viewtext::prepare(std::string(2500, 'x'));
  EXPECT_EQ(run.text, std::string(1000, 'x') + "\n" + std::string(1000, 'x') + "\n" + std::string(500, 'x'));
  EXPECT_EQ(run.added, (std::vector<long>{1000, 2001}));
  // A part of the view, copied, is the source's characters in it.
  std::u32string shown = utf8::to_u32(run.text);
  EXPECT_EQ(viewtext::source_of(shown, run, 990, 1012), std::string(21, 'x'));

  std::string words;
  while (words.size() < 15000) words += "abcd ";
  viewtext::Prepared line = viewtext::prepare(words);
  ASSERT_EQ(line.added.size(), 1u);
  EXPECT_EQ(line.text[static_cast<std::size_t>(line.added[0]) - 1], ' ');  // after a blank
  EXPECT_LE(line.added[0], static_cast<long>(viewtext::kLongestLine));
}

// Explicit direction marks nested deeper than the toolkit takes are shown
// as stand-ins in their places, counted on the lines the view shows (a
// break added in a long run ends the marks before it, and a closer after it
// then ends nothing); copying gives the marks back, and caret positions
// are the source's.
TEST(ViewText, MarksNestedTooDeepAreShownAsStandInsAndCopiedBack) {
  // The pieces one after the other.
  const auto cat = [](std::initializer_list<std::u32string_view> pieces) {
    std::u32string out;
    for (std::u32string_view piece : pieces) out.append(piece.begin(), piece.end());
    return out;
  };
  const std::u32string lri(40, 0x2066), pdi(40, 0x2069), lre(40, 0x202A), rle(40, 0x202B);
  struct Case {
    const char* name;
    std::u32string source;
    std::size_t replaced;  // how many marks are shown as stand-ins
    bool added;            // whether a break was added
  };
  const Case cases[] = {
      {"right-to-left text and a few marks", U"שלום \u2067עולם\u2069 and \u202Bمرحبا\u202C", 0, false},
      {"isolates 40 deep", cat({lri, U"x", pdi}), 16, false},
      {"embeddings 40 deep on each of two lines", cat({rle, U"\n", lre}), 16, false},
      // In the source the PDI ends the isolate and all inside it; in the
      // view it starts a line of its own and ends nothing, so the 80
      // embeddings around it nest on that line.
      {"marks split by an added break",
       cat({U"\u2066", std::u32string(viewtext::kLongestRun, U'x'), lre, U"\u2069", lre}),
       48, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = utf8::to_utf8(c.source);
    const viewtext::Prepared p = viewtext::prepare(source);
    const std::u32string shown = utf8::to_u32(p.text);
    EXPECT_EQ(p.replaced.size(), c.replaced);
    EXPECT_EQ(!p.added.empty(), c.added);
    EXPECT_TRUE(bidi::past_bound(shown, bidi::Paragraphs::by_line).empty()) << "a line of the view nests too deep";
    EXPECT_EQ(std::count(shown.begin(), shown.end(), viewtext::kStandIn),
              static_cast<std::ptrdiff_t>(c.replaced));
    EXPECT_EQ(viewtext::source_of(shown, p, 0, static_cast<long>(shown.size())), source);
    for (const auto& [caret, mark] : p.replaced) {
      EXPECT_EQ(shown[static_cast<std::size_t>(caret)], viewtext::kStandIn);
      const long at = viewtext::to_source(p, caret);
      EXPECT_EQ(c.source[static_cast<std::size_t>(at)], mark);
      EXPECT_EQ(viewtext::to_view(p, at), caret);
      // Copying the stand-in alone gives its mark.
      EXPECT_EQ(viewtext::source_of(shown, p, caret, caret + 1), utf8::to_utf8(std::u32string(1, mark)));
    }
    if (c.replaced == 0 && !c.added) {
      EXPECT_EQ(p.text, source);
    }
  }
}

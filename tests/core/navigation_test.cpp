/*
 * Checks the search for the next or previous element by key: headings, quotes, lists and links, in
 * the reading form and in markdown. The tables of steps go through one runner, which places the
 * caret at a piece of text, searches in the given direction and compares the text and position of
 * what comes back. Positions are counted in characters, not bytes. Later tests cover the mode
 * setting, the spoken names of the keys, and the map between text offsets and the positions of a
 * view that may count a line break as two.
 */
#include <gtest/gtest.h>

#include "program/core/markdown.h"
#include "program/core/navigation.h"
#include "program/core/pattern.h"
#include "tests/core/globals_guard.h"
#include "tests/support/markdown_forms.h"

using appglobals::g;

namespace {

// Character offset of `needle` in `text` (not bytes).
long offset_of(const std::string& text, const std::string& needle) {
  // Takes the first occurrence, so a needle has to appear first at the place that is meant.
  auto b = text.find(needle);
  // Does not stop the test: with a missing needle the prefix below is the whole text and the
  // result is its length.
  EXPECT_NE(b, std::string::npos) << needle;
  // Decoding the prefix and counting its code points gives the offset: "café" is five bytes but
  // four characters.
  return static_cast<long>(textpattern::to_u32(text.substr(0, b)).size());
}

// Written by hand rather than converted, to hold near misses: levels 10 and 20, links in mid-line,
// and headings with one blank or two after the level.
const std::string kReading =
    "Heading Level1 A\n"
    "intro line\n"
    "Heading Level2  B\n"
    "see link(a) here\n"
    "go link(the wiki)\n"
    "Block quote begins\n"
    " quoted\n"
    "Block quote ends\n"
    "List with 2 items:\n"
    "* x\n"
    "* y\n"
    "End of list.\n"
    "Heading Level20 x\n"
    "Heading Level10 y\n"
    "Heading Level3 C\n"
    "last link(one) and link(two)\n";

// The three quote lines are found as one element, while each bullet is an element of its own. The
// last link has text after it on its line, so no step expects to find it.
const std::string kMarkdown =
    "# Title\n"
    "## Sub\n"
    "### Deep\n"
    "> a\n"
    "> b\n"
    "> c\n"
    "text\n"
    "* first item\n"
    "* second item\n"
    "see [the wiki](/r/help/wiki/index)\n"
    "[mid](x) text\n";

struct Step {
  char32_t key;
  bool forward;
  std::string from;   // the caret stands at the start of this text (empty: offset 0)
  std::string found;  // the element text; empty: nothing
};

// Returns void because ASSERT_TRUE leaves the function by a plain return. That ends this run only,
// so callers wrap it in ASSERT_NO_FATAL_FAILURE to end the test as well.
void run(const std::string& text, bool mode, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    long caret = s.from.empty() ? 0 : offset_of(text, s.from);
    auto r = s.forward ? find_next(s.key, text, caret, mode) : find_prev(s.key, text, caret, mode);
    std::string what = std::string(1, static_cast<char>(s.key)) + (s.forward ? " forward from '" : " back from '") +
                       s.from + "'";
    if (s.found.empty()) {
      EXPECT_FALSE(r) << what << " found '" << (r ? r->text : "") << "'";
      continue;
    }
    // Has to be fatal: the lines below read through r.
    ASSERT_TRUE(r) << what;
    EXPECT_EQ(r->text, s.found) << what;
    // The expected position is where the found text first occurs, so a step cannot name an element
    // whose text also stands earlier.
    EXPECT_EQ(r->position, offset_of(text, s.found)) << what;
  }
}

}  // namespace

// A link element runs from the first link of its line to the closing bracket at the line's end.
// "link(one) and link(two)" is therefore one element, and from its start there is no next link,
// although link(two) lies ahead.
TEST(Navigation, ReadingForm) {
  ASSERT_NO_FATAL_FAILURE(run(kReading, true,
      {
          // The element at the caret does not count.
          {U'h', true, "", "Heading Level2  B"},
          {U'h', false, "", ""},
          {U'h', false, "Heading Level2  B", "Heading Level1 A"},
          {U'h', true, "Heading Level2  B", "Heading Level20 x"},
          {U'2', true, "", "Heading Level2  B"},
          {U'2', true, "Heading Level2  B", ""},  // not level 20
          {U'1', true, "", ""},                   // level 1 at the caret; not level 10
          {U'h', true, "Heading Level20 x", "Heading Level10 y"},
          {U'3', true, "", "Heading Level3 C"},
          {U'7', true, "", ""},
          {U'q', true, "", "Block quote begins"},
          {U'q', false, "Block quote begins", ""},
          {U'l', true, "", "List with 2 items:"},
          // A link only where the line ends with ")".
          {U'k', true, "", "link(the wiki)"},
          {U'k', true, "link(the wiki)", "link(one) and link(two)"},
          {U'k', true, "link(one)", ""},
          {U'k', false, "link(one)", "link(the wiki)"},
          {U'8', true, "", ""},
          {U'0', true, "", ""},
          {U'x', true, "", ""},
      }));
}

TEST(Navigation, Markdown) {
  ASSERT_NO_FATAL_FAILURE(run(kMarkdown, false,
      {
          {U'h', false, "## Sub", "# Title"},
          {U'h', true, "", ""},  // only level 1, and it is at the caret
          {U'2', true, "", "## Sub"},
          {U'3', true, "", "### Deep"},
          {U'1', true, "## Sub", ""},
          {U'q', true, "", "> a\n> b\n> c"},
          {U'l', true, "", "* first item"},
          {U'l', true, "* first item", "* second item"},
          {U'l', false, "* second item", "* first item"},
          {U'k', true, "", "[the wiki](/r/help/wiki/index)"},
          {U'k', true, "[the wiki]", ""},
          // Shift+K after the last link finds it; K there finds nothing.
          {U'k', false, "[mid]", "[the wiki](/r/help/wiki/index)"},
      }));
}

TEST(Navigation, ModeSettingChoosesThePatterns) {
  GlobalsGuard guard;
  g.mode.set(false);
  // Without the mode argument the search follows g.mode, so the same key and text give another
  // answer once the setting changes.
  auto r = find_next(U'2', kMarkdown, 0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, "## Sub");
  g.mode.set(true);
  EXPECT_FALSE(find_next(U'2', kMarkdown, 0));
  EXPECT_TRUE(find_next(U'2', kReading, 0));
}

TEST(Navigation, KindNamesAndMessages) {
  EXPECT_EQ(kind_name(U'q'), "block quote");
  EXPECT_EQ(kind_name(U'k'), "link");
  EXPECT_EQ(kind_name(U'h'), "heading");
  EXPECT_EQ(kind_name(U'l'), "list");
  EXPECT_EQ(kind_name(U'1'), "heading at level 1");
  EXPECT_EQ(kind_name(U'7'), "heading at level 7");
  // Keys without a name are ones the search tables find nothing for either: levels run from 1 to
  // 7.
  EXPECT_FALSE(kind_name(U'8'));
  EXPECT_FALSE(kind_name(U'0'));
  EXPECT_FALSE(kind_name(U'a'));
  EXPECT_EQ(nothing_found_message(U'3', true), "No next heading at level 3");
  EXPECT_EQ(nothing_found_message(U'q', false), "No previous block quote");
}

// Far down a long text with characters beyond ASCII, pressing a key again
// from where the caret landed visits every element once, in order, both
// ways; with a view that counts a line break as two positions too.
TEST(Navigation, CaretMappingOnLongTexts) {
  std::string md;
  std::vector<std::string> headings;
  for (int i = 0; i < 400; ++i) {
    md += "Line " + std::to_string(i) + " café ☕ 😀 text\n\n";
    if (i % 20 == 7) {
      headings.push_back("Heading Level2  Section " + std::to_string(i));
      md += "## Section " + std::to_string(i) + "\n";
    }
  }
  std::string text = markdown_forms(md).reading;
  std::u32string t = textpattern::to_u32(text);
  for (int per_break : {1, 2}) {
    CaretMap map{per_break};
    // Carried through both loops: each search starts where the last one landed, as repeated key
    // presses do, and the way back begins on the last heading.
    long caret = 0;
    for (const std::string& h : headings) {
      auto r = find_next(U'2', text, caret, true, map);
      ASSERT_TRUE(r) << h;
      EXPECT_EQ(r->text, h);
      // The added break ends the number, so a heading cannot match one whose number merely starts
      // with the same digits.
      long offset = offset_of(text, h + "\n");
      // With two positions per break the result is the character offset plus one for each break
      // before it.
      EXPECT_EQ(r->position, map.to_caret(t, offset)) << h;
      EXPECT_EQ(map.to_offset(t, r->position), static_cast<std::size_t>(offset)) << h;
      caret = r->position;
    }
    EXPECT_FALSE(find_next(U'2', text, caret, true, map)) << per_break;
    // Starts at the last but one, because the caret stands on the last heading and the element at
    // the caret does not count.
    for (auto it = headings.rbegin() + 1; it != headings.rend(); ++it) {
      auto r = find_prev(U'2', text, caret, true, map);
      ASSERT_TRUE(r) << *it;
      EXPECT_EQ(r->text, *it);
      caret = r->position;
    }
    EXPECT_FALSE(find_prev(U'2', text, caret, true, map));
  }
}

TEST(Navigation, CaretMapCountsLineBreaks) {
  std::u32string t = U"ab\ncd\n\nef";
  CaretMap gtk;
  CaretMap two{2};
  EXPECT_EQ(gtk.to_caret(t, 7), 7);
  // Three breaks lie before offset 7, the "e", so counting each twice gives 7 + 3 = 10.
  EXPECT_EQ(two.to_caret(t, 7), 10);
  EXPECT_EQ(two.to_offset(t, 10), 7u);
  EXPECT_EQ(two.to_offset(t, 4), 3u);   // just after the first break
  EXPECT_EQ(two.to_offset(t, 3), 2u);   // inside the break: in front of it
  // Positions beyond either end are clamped: 99 gives the text's length, 9, and -5 below gives 0.
  EXPECT_EQ(two.to_offset(t, 99), t.size());
  EXPECT_EQ(gtk.to_offset(t, -5), 0u);
}

/*
 * Checks the way from a caret position to a web address. Markdown is turned into a reading form,
 * where a link shows as "link(text)", and a cleaned source that keeps the addresses.
 * link_under_caret turns a caret into an element with its text, start, end and ordinal, and
 * link_target turns that element into an address. In the reading form the address has to be found
 * again in the source; in markdown it stands in the element itself. The calls that are given no
 * mode or source depend on g.mode and on the latest parse_markdown, so their order matters.
 */
#include <gtest/gtest.h>

#include "program/core/links.h"
#include "program/core/markdown.h"
#include "program/core/pattern.h"
#include "tests/core/globals_guard.h"
#include "tests/support/markdown_forms.h"

using appglobals::g;

namespace {
// Counts code points, not bytes: "☕" takes three bytes in UTF-8 but counts as 1. The result is
// signed like the caret positions it is compared with.
long chars(const std::string& s) { return static_cast<long>(textpattern::to_u32(s).size()); }
}  // namespace

TEST(Links, ElementUnderTheCaret) {
  struct Case {
    std::string text;
    bool mode;
    long caret;
    std::string expected;  // empty: no link there
  };
  const std::string line = "see link(a)";
  // An element runs from the first link to the end of its line, so " here" or " now" after a link
  // means there is none. Links joined by " and " form one element: caret 20 is inside link(b), yet
  // the result starts at link(a).
  const Case cases[] = {
      {line, true, 0, ""},      // before the element, which starts at "link("
      {line, true, 3, ""},
      {line, true, 4, "link(a)"},  // on the l
      {line, true, 11, "link(a)"}, // just past the ")" still counts
      {"see link(a) here", true, 6, ""},
      {"see link(a) and link(b)", true, 20, "link(a) and link(b)"},
      {"x\nlink(a)\ny", true, 1, ""},  // end of the line before
      {"x\nlink(a)\ny", true, 2, "link(a)"},
      {"x\nlink(a)\ny", true, 9, "link(a)"},
      {"x\nlink(a)\ny", true, 10, ""},
      {"go [a](https://e.org) now", false, 5, ""},
      {"go [a](https://e.org)", false, 3, "[a](https://e.org)"},
      {"go [a](b) and [c](d)", false, 15, "[a](b) and [c](d)"},
      {"link(a)", false, 2, ""},  // the reading-form word means nothing in markdown
      {"[a](b)", true, 2, ""},
  };
  for (const Case& c : cases) {
    auto r = link_under_caret(c.text, c.caret, c.mode);
    if (c.expected.empty()) {
      EXPECT_FALSE(r) << c.text << " @" << c.caret;
      continue;
    }
    // Ends the whole test when no link is found, since the lines below would read through an empty
    // optional.
    ASSERT_TRUE(r) << c.text << " @" << c.caret;
    EXPECT_EQ(r->text, c.expected) << c.text;
    // For "see link(a) and link(b)" the start is 4 and the end 4 + 19 = 23, one past the last
    // character.
    EXPECT_EQ(r->start, chars(c.text.substr(0, c.text.find(c.expected)))) << c.text;
    EXPECT_EQ(r->end, r->start + chars(c.expected)) << c.text;
  }
}

TEST(Links, FarDownALongTextTheCaretFindsTheRightLink) {
  std::string md;
  // Each "☕" puts byte offsets two further ahead of character offsets, so by link 299 they are 600
  // apart and a mix-up of the two would miss the link.
  for (int i = 0; i < 300; ++i) md += "line ☕ " + std::to_string(i) + "\n[link " + std::to_string(i) + "](/r/s" +
                                      std::to_string(i) + ")\n";
  MarkdownForms f = markdown_forms(md);
  for (int per_break : {1, 2}) {
    // The same map makes the caret and is handed to the lookup; both must count line breaks alike,
    // or the caret would drift further with every line.
    CaretMap map{per_break};
    std::u32string t = textpattern::to_u32(f.reading);
    for (int i : {0, 150, 299}) {
      std::string el = "link(link " + std::to_string(i) + ")";
      // find gives a byte offset, so the text before the match is converted and its length taken
      // as the character offset.
      std::size_t offset = textpattern::to_u32(f.reading.substr(0, f.reading.find(el + "\n"))).size();
      // The caret on the element's first character, and on the line above.
      auto r = link_under_caret(f.reading, map.to_caret(t, offset), true, map);
      ASSERT_TRUE(r) << i;
      EXPECT_EQ(r->text, el);
      EXPECT_EQ(r->ordinal, static_cast<std::size_t>(i));
      EXPECT_EQ(link_target(*r, true, f.cleaned), "https://www.reddit.com/r/s" + std::to_string(i));
      // offset - 1 is the line break, so offset - 2 falls on the last digit of the line above.
      EXPECT_FALSE(link_under_caret(f.reading, map.to_caret(t, offset - 2), true, map)) << i;
    }
  }
}

TEST(Links, TargetsInTheReadingForm) {
  const std::string md = "Intro [one](https://a.example/1)\n[two](/r/two) and [three](r/three)\n";
  MarkdownForms f = markdown_forms(md);
  ASSERT_EQ(f.reading, "Intro link(one)\nlink(two) and link(three)\n");
  // The first line takes 0 to 14 and its break 15. Caret 8 is therefore on the n of link(one), and
  // 17 further down is on the i of link(two).
  auto first = link_under_caret(f.reading, 8, true);
  ASSERT_TRUE(first);
  EXPECT_EQ(link_target(*first, true, f.cleaned), "https://a.example/1");
  // The element "link(two) and link(three)" opens the first link on it.
  auto second = link_under_caret(f.reading, 17, true);
  ASSERT_TRUE(second);
  EXPECT_EQ(link_target(*second, true, f.cleaned), "https://www.reddit.com/r/two");

  // A "link(" the author typed shifts the count; the link's text still
  // finds its address when only one link has that text.
  MarkdownForms typed = markdown_forms("I typed link(x) here\n[one](https://a.example/1)\n");
  auto e = link_under_caret(typed.reading, static_cast<long>(typed.reading.find("link(one)")), true);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->ordinal, 1u);
  EXPECT_EQ(link_target(*e, true, typed.cleaned), "https://a.example/1");

  // The source belongs to another view: nothing, rather than a wrong address.
  EXPECT_FALSE(link_target(*first, true, "[other](https://b.example)"));
  // The first link here has other words, and two links share the text "one", so neither place nor
  // text settles the address.
  EXPECT_FALSE(link_target(*first, true, "[x](https://b.example) [one](https://c.example) [one](https://d.example)"));
  EXPECT_FALSE(link_target(*first, true, ""));
  // Another text with a link of the same words in the same place: its
  // address is still not this view's.
  EXPECT_FALSE(link_target(*first, true, "Other [one](https://b.example/1)\n"));
}

// An image reads as "image link(...)" and opens its picture; the links
// after it still find their own addresses.
TEST(Links, AnImageIsALinkToItsPicture) {
  MarkdownForms f = markdown_forms("![a cat](https://i.example/cat.png)\nthen [two](https://a.example/2)\n");
  ASSERT_EQ(f.reading, "image link(a cat)\nthen link(two)\n");
  auto image = link_under_caret(f.reading, static_cast<long>(f.reading.find("link(")), true);
  ASSERT_TRUE(image);
  EXPECT_EQ(link_target(*image, true, f.cleaned), "https://i.example/cat.png");
  auto two = link_under_caret(f.reading, static_cast<long>(f.reading.find("link(two)")), true);
  ASSERT_TRUE(two);
  EXPECT_EQ(link_target(*two, true, f.cleaned), "https://a.example/2");
}

TEST(Links, TargetsInMarkdown) {
  auto target = [](const std::string& text, long caret) {
    auto e = link_under_caret(text, caret, false);
    // ASSERT_TRUE can't be used in a lambda that returns a value. This check also keeps a link
    // that wasn't found from passing as the refused address expected below.
    EXPECT_TRUE(e) << text;
    return e ? link_target(*e, false, "") : std::nullopt;
  };
  EXPECT_EQ(target("[the wiki](/r/help/wiki/index)", 1), "https://www.reddit.com/r/help/wiki/index");
  EXPECT_EQ(target("[a](https://x.example/y) and [c](d)", 1), "https://x.example/y");
  EXPECT_EQ(target("[a](javascript:alert(1))", 1), std::nullopt);
  EXPECT_EQ(target("[a](<https://x.example/y> \"title\")", 1), "https://x.example/y");
}

TEST(Links, CurrentSettingsAreUsed) {
  GlobalsGuard guard;
  g.mode.set(true);
  // Called for its result and for the source it leaves behind, which link_target(*e) reads when
  // given no other.
  std::string view = parse_markdown("[one](https://a.example/1)");
  auto e = link_under_caret(view, 0);
  ASSERT_TRUE(e);
  EXPECT_EQ(link_target(*e), "https://a.example/1");
  parse_markdown("[zzz](https://other.example)");  // another text converted since
  EXPECT_FALSE(link_target(*e));
}

TEST(Links, OnlyWebAddressesAreOpened) {
  struct Case {
    const char* raw;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"https://example.org/a?b=c#d", "https://example.org/a?b=c#d"},
      {"http://example.org", "http://example.org"},
      {"HTTPS://Example.org/X", "https://Example.org/X"},
      {"  https://example.org  ", "https://example.org"},
      {"<https://example.org>", "https://example.org"},
      {"https://example.org \"a title\"", "https://example.org"},
      {"/r/help/wiki/index", "https://www.reddit.com/r/help/wiki/index"},
      {"/u/someone", "https://www.reddit.com/u/someone"},
      {"r/x", "https://www.reddit.com/r/x"},
      {"u/x", "https://www.reddit.com/u/x"},
      {"user/x", "https://www.reddit.com/user/x"},
      {"//evil.example/x", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"mailto:a@b.c", std::nullopt},
      {"ftp://example.org", std::nullopt},
      {"data:text/html,x", std::nullopt},
      {"example.org", std::nullopt},
      {"r/", std::nullopt},
      {"https://", std::nullopt},
      {"https:///path", std::nullopt},
      {"https://exa\x01mple.org", std::nullopt},
      {"--help", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(normalise_link_target(c.raw), c.expected) << c.raw;
}

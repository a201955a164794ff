/*
 * Checks the markdown conversion against a table that gives, for one input, the two texts it can
 * yield: the reading form, with markup turned into words, and the cleaned form, with markup kept.
 * Two tests walk the same table, one through a helper that returns both forms at once, the other
 * through parse_markdown, where g.mode picks the returned form and g.original_text receives the
 * cleaned one. The remaining tests need inputs the table does not suit: an invalid byte, and texts
 * long enough to time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "program/core/markdown.h"
#include "tests/core/globals_guard.h"
#include "tests/support/markdown_forms.h"

using appglobals::g;

namespace {

// Stands above kCases on purpose: objects in one file are constructed in order of definition, and
// the table copies both strings while it is being built.
const std::string k15(15, '-');
// What is left of fifteen dashes once a rule has matched. The cleaned form of &nbsp; holds a line
// of fifteen; the reading form then turns its first three into a break, fifteen dashes and a
// break, and the other 15 - 3 = 12 follow on their own line.
const std::string k12(12, '-');

struct Case {
  const char* name;
  std::string input;
  std::string reading;
  // Differs from the input in line breaks and &nbsp; alone; headings, links, quotes and bullets
  // stay as typed.
  std::string cleaned;
};

// Breaks are halved pair by pair with an odd one kept, so five give 2 + 1 = 3 and six give 3.
// &nbsp; is replaced before that, which is why the breaks around it halve together with its own. A
// bullet counts as a list item only when a line break follows it, so "* one\n* two" announces one
// item and leaves the second outside the list.
const Case kCases[] = {
    {"crlf paragraph", "a\r\n\r\nb", "a\nb", "a\nb"},
    {"nbsp", "&nbsp;", "\n\n" + k15 + "\n" + k12 + "\n", "\n" + k15 + "\n"},
    {"five breaks become three", "a\n\n\n\n\nb", "a\n\n\nb", "a\n\n\nb"},
    {"six breaks become three", "a\n\n\n\n\n\nb", "a\n\n\nb", "a\n\n\nb"},
    {"three breaks become two", "a\n\n\nb", "a\n\nb", "a\n\nb"},
    {"nbsp after a carriage return", "a\r&nbsp;b", "a\n\n" + k15 + "\n" + k12 + "\nb", "a\n" + k15 + "\nb"},
    {"carriage return before crlf stays", "a\r\r\nb", "a\r\nb", "a\r\nb"},
    {"lone carriage return stays", "a\rb\r", "a\rb\r", "a\rb\r"},
    {"breaks around nbsp halve together", "a\n&nbsp;\nb", "a\n\n" + k15 + "\n" + k12 + "\nb",
     "a\n" + k15 + "\nb"},
    {"crlf pairs halve", "a\r\n\r\n\r\nb", "a\n\nb", "a\n\nb"},
    {"heading keeps its own blank", "## Rules", "Heading Level2  Rules", "## Rules"},
    {"heading without blank", "#tag", "Heading Level1 tag", "#tag"},
    {"heading level seven", "####### x", "Heading Level7  x", "####### x"},
    {"heading level eight, nothing after", "########", "Heading Level8 ", "########"},
    {"heading only at line start", "a # b\n# c", "a # b\nHeading Level1  c", "a # b\n# c"},
    {"link", "See [the wiki](/r/help/wiki/index) now", "See link(the wiki) now",
     "See [the wiki](/r/help/wiki/index) now"},
    {"two links", "[a](b) and [c](d)", "link(a) and link(c)", "[a](b) and [c](d)"},
    {"image", "Look: ![a cat](https://i.example/cat.png)", "Look: image link(a cat)",
     "Look: ![a cat](https://i.example/cat.png)"},
    {"bang before a link only", "Wow! [x](y) !x", "Wow! link(x) !x", "Wow! [x](y) !x"},
    {"link across lines", "[a\nb](c)", "link(a\nb)", "[a\nb](c)"},
    {"bold only", "**bold** and *italic*", "emphasis(bold) and *italic*", "**bold** and *italic*"},
    {"code block", "```int x;\nx++;```", "codeblock(int x;\nx++;)", "```int x;\nx++;```"},
    {"single backticks stay", "`x`", "`x`", "`x`"},
    {"quote", "> quoted", "Block quote begins\n quoted\nBlock quote ends", "> quoted"},
    {"nested quote", ">> deeper", "Block quote begins\n> deeper\nBlock quote ends", ">> deeper"},
    {"quote per line", ">a\n>b", "Block quote begins\na\nBlock quote ends\nBlock quote begins\nb\nBlock quote ends",
     ">a\n>b"},
    {"link inside quote converted first", "> see [x](y)", "Block quote begins\n see link(x)\nBlock quote ends",
     "> see [x](y)"},
    {"hash inside quote is no heading", "> # x", "Block quote begins\n # x\nBlock quote ends", "> # x"},
    {"rule line", "---", "\n" + k15 + "\n", "---"},
    {"longer rule keeps the rest", "-----", "\n" + k15 + "\n--", "-----"},
    {"bullets", "* one\n* two\n* three\nafter", "List with 3 items:\n* one\n* two\n* three\nEnd of list.\nafter",
     "* one\n* two\n* three\nafter"},
    {"last bullet without break", "* one\n* two", "List with 1 items:\n* one\nEnd of list.\n* two", "* one\n* two"},
    {"two lists", "* a\nx\n* b\n", "List with 1 items:\n* a\nEnd of list.\nx\nList with 1 items:\n* b\nEnd of list.\n",
     "* a\nx\n* b\n"},
    {"bullets after paragraph break", "x\n\n* a\n* b\n", "x\nList with 2 items:\n* a\n* b\nEnd of list.\n",
     "x\n* a\n* b\n"},
    {"not list items", "-dash\n*star\n", "-dash\n*star\n", "-dash\n*star\n"},
    {"empty", "", "", ""},
    {"characters beyond ascii", "## Café ☕ 😀\n[naïve](/r/x)", "Heading Level2  Café ☕ 😀\nlink(naïve)",
     "## Café ☕ 😀\n[naïve](/r/x)"},
};

}  // namespace

TEST(Markdown, BothFormsOfEachCase) {
  for (const Case& c : kCases) {
    MarkdownForms f = markdown_forms(c.input);
    // EXPECT, not ASSERT, so a failing row does not hide the rows after it.
    EXPECT_EQ(f.reading, c.reading) << c.name;
    EXPECT_EQ(f.cleaned, c.cleaned) << c.name;
  }
}

TEST(Markdown, ModeChoosesTheFormAndOriginalTextIsAlwaysTheCleanedText) {
  GlobalsGuard guard;
  for (bool mode : {true, false}) {
    g.mode.set(mode);
    for (const Case& c : kCases) {
      // Emptied before each call, or the value left by an earlier call could satisfy the check
      // below.
      g.original_text.set(std::nullopt);
      EXPECT_EQ(parse_markdown(c.input), mode ? c.reading : c.cleaned) << c.name << " mode " << mode;
      EXPECT_EQ(g.original_text.get(), std::optional<std::string>(c.cleaned)) << c.name;
    }
  }
}

TEST(Markdown, InvalidUtf8DoesNotFail) {
  // The byte FF never occurs in UTF-8; the reading form holds U+FFFD (EF BF BD) in its place. The
  // blank after \xff also ends the escape: b is a hex digit and would be read as part of it.
  MarkdownForms f = markdown_forms("## a\xff b");
  EXPECT_EQ(f.reading, "Heading Level2  a\xEF\xBF\xBD b");
}

// A long list must neither exhaust the regular-expression engine nor take
// time that grows faster than the text. The machine is shared, so each
// size keeps its best of three runs and the bounds are loose: a quadratic
// pattern would miss them by far.
TEST(Markdown, LongBulletListsStayLinear) {
  auto measure = [](int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) text += "* item number " + std::to_string(i) + " of the list\n";
    text += "after";
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
      auto t0 = std::chrono::steady_clock::now();
      MarkdownForms f = markdown_forms(text);
      // The clock is read before the string checks below, so their cost stays out of the figure.
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      std::string head = "List with " + std::to_string(lines) + " items:\n* item number 0 of the list\n";
      EXPECT_EQ(f.reading.compare(0, head.size(), head), 0) << lines;
      std::string tail = "of the list\nEnd of list.\nafter";
      EXPECT_EQ(f.reading.compare(f.reading.size() - tail.size(), tail.size(), tail), 0) << lines;
      // The text grows by the two added lines alone: for 10000 bullets, 23 bytes of "List with
      // 10000 items:" and 13 of "End of list.", breaks included, so 36.
      EXPECT_EQ(f.reading.size(), text.size() + head.size() - std::string("* item number 0 of the list\n").size() +
                                      std::string("End of list.\n").size());
    }
    std::printf("[ figures  ] %d bullet lines (%zu bytes): %.1f ms\n", lines, text.size(), best * 1000);
    return best;
  };
  double small = measure(10000);
  // Both figures are seconds. The floor of 0.01 in the bound keeps a tiny first figure from making
  // it too tight: 2 ms counts as 10 ms, which allows 0.4 s here.
  double large = measure(100000);
  // Ten times the lines: far under a hundred times the time. (How fast:
  // bench/markdown.)
  EXPECT_LT(large, std::max(small, 0.01) * 40);

  // Many short lists between paragraphs: one announcement each.
  std::string text;
  // The "para" line ends the list before it; without it the 40000 bullets would run together into
  // one list.
  for (int i = 0; i < 20000; ++i) text += "para\n* a\n* b\n";
  std::string reading = markdown_forms(text).reading;
  std::size_t lists = 0;
  for (auto p = reading.find("List with 2 items:\n"); p != std::string::npos;
       p = reading.find("List with 2 items:\n", p + 1))
    ++lists;
  EXPECT_EQ(lists, 20000u);
}

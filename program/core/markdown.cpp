#include "program/core/markdown.h"

#include "appglobals/appglobals.h"
#include "platform/common/text.h"
#include "program/core/pattern.h"

using appglobals::g;
using textpattern::Match;
using textpattern::Pattern;

namespace {

const std::string kRule = "---------------";  // fifteen hyphens

using text::replace_all;

std::u32string digits(std::size_t n) {
  std::string d = std::to_string(n);
  return std::u32string(d.begin(), d.end());
}

std::u32string convert(std::u32string text) {
  static const Pattern heading(U"^(#+)(.*)", Pattern::multiline);
  static const Pattern link(U"\\[([^\\]]+)\\]\\(([^\\)]+)\\)");
  static const Pattern emphasis(U"\\*\\*([^\\*]+)\\*\\*");
  static const Pattern code(U"```([^`]+)```");
  static const Pattern quote(U"^>(.*)$", Pattern::multiline);
  static const Pattern rule(U"^---", Pattern::multiline);
  // Possessive: each bullet line can be matched one way only, so nothing
  // is kept for backtracking however long the list is.
  static const Pattern bullets(U"^(?:\\* [^\\n]*+\\n)++", Pattern::multiline);

  text = heading.replace(text, [&](const Match& m) {
    return U"Heading Level" + digits(m.group(text, 1).size()) + U" " + std::u32string(m.group(text, 2));
  });
  text = link.replace(text, [&](const Match& m) { return U"link(" + std::u32string(m.group(text, 1)) + U")"; });
  text = emphasis.replace(text,
                          [&](const Match& m) { return U"emphasis(" + std::u32string(m.group(text, 1)) + U")"; });
  text = code.replace(text, [&](const Match& m) { return U"codeblock(" + std::u32string(m.group(text, 1)) + U")"; });
  text = quote.replace(text, [&](const Match& m) {
    return U"Block quote begins\n" + std::u32string(m.group(text, 1)) + U"\nBlock quote ends";
  });
  const std::u32string rule_line = U"\n" + std::u32string(kRule.begin(), kRule.end()) + U"\n";
  text = rule.replace(text, [&](const Match&) { return rule_line; });
  text = bullets.replace(text, [&](const Match& m) {
    std::u32string_view run = m.group(text, 0);
    std::size_t lines = 0;
    for (char32_t c : run) lines += c == U'\n';
    return U"List with " + digits(lines) + U" items:\n" + std::u32string(run) + U"End of list.\n";
  });
  return text;
}

}  // namespace

std::string clean_markdown(const std::string& text) {
  std::string s = text;
  replace_all(s, "&nbsp;", "\n" + kRule + "\n");
  replace_all(s, "\r\n", "\n");
  replace_all(s, "\n\n", "\n");  // one pass: three breaks leave two
  return s;
}

std::string reading_form(const std::string& cleaned) {
  return textpattern::to_utf8(convert(textpattern::to_u32(cleaned)));
}

MarkdownForms markdown_forms(const std::string& text) {
  MarkdownForms f;
  f.cleaned = clean_markdown(text);
  f.reading = reading_form(f.cleaned);
  return f;
}

std::string parse_markdown(const std::string& text2) {
  std::string cleaned = clean_markdown(text2);
  g.original_text.set(cleaned);
  if (!g.mode.get()) return cleaned;
  return reading_form(cleaned);
}

#include "program/core/markdown.h"

#include <functional>

#include "appglobals/appglobals.h"
#include "program/core/pattern.h"

using appglobals::g;
using textpattern::Match;
using textpattern::Pattern;

namespace {

const std::string kRule = "---------------";  // fifteen hyphens

std::u32string digits(std::size_t n) {
  std::string d = std::to_string(n);
  return std::u32string(d.begin(), d.end());
}

std::u32string convert(std::u32string text) {
  static const Pattern heading(U"^(#+)(.*)", Pattern::multiline);
  static const Pattern image(U"!\\[([^\\]]+)\\]\\(([^\\)]+)\\)");
  static const Pattern link(U"\\[([^\\]]+)\\]\\(([^\\)]+)\\)");
  static const Pattern emphasis(U"\\*\\*([^\\*]+)\\*\\*");
  static const Pattern code(U"```([^`]+)```");
  static const Pattern quote(U"^>(.*)$", Pattern::multiline);
  static const Pattern rule(U"^---", Pattern::multiline);
  // Possessive: each bullet line can be matched one way only, so nothing
  // is kept for backtracking however long the list is.
  static const Pattern bullets(U"^(?:\\* [^\\n]*+\\n)++", Pattern::multiline);

  // Each pass writes into the spare buffer and the two change places; a
  // pass that finds nothing copies nothing.
  std::u32string spare;
  auto pass = [&](const Pattern& p, const std::function<std::u32string(const Match&)>& fn) {
    if (p.replace_into(text, fn, spare)) text.swap(spare);
  };
  pass(heading, [&](const Match& m) {
    return U"Heading Level" + digits(m.group(text, 1).size()) + U" " + std::u32string(m.group(text, 2));
  });
  // An image is a link to the picture, read as one.
  pass(image, [&](const Match& m) { return U"image link(" + std::u32string(m.group(text, 1)) + U")"; });
  pass(link, [&](const Match& m) { return U"link(" + std::u32string(m.group(text, 1)) + U")"; });
  pass(emphasis, [&](const Match& m) { return U"emphasis(" + std::u32string(m.group(text, 1)) + U")"; });
  pass(code, [&](const Match& m) { return U"codeblock(" + std::u32string(m.group(text, 1)) + U")"; });
  pass(quote, [&](const Match& m) {
    return U"Block quote begins\n" + std::u32string(m.group(text, 1)) + U"\nBlock quote ends";
  });
  const std::u32string rule_line = U"\n" + std::u32string(kRule.begin(), kRule.end()) + U"\n";
  pass(rule, [&](const Match&) { return rule_line; });
  pass(bullets, [&](const Match& m) {
    std::u32string_view run = m.group(text, 0);
    std::size_t lines = 0;
    for (char32_t c : run) lines += c == U'\n';
    return U"List with " + digits(lines) + U" items:\n" + std::u32string(run) + U"End of list.\n";
  });
  return text;
}

}  // namespace

// One pass with the effect of three replacements made in turn: "&nbsp;"
// by a rule line, "\r\n" by "\n", then each "\n\n" by "\n" (so a run of n
// breaks keeps n/2 rounded up).
std::string clean_markdown(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t breaks = 0;  // line breaks waiting to be halved
  bool carriage = false;   // a "\r" waiting to see whether "\n" follows
  auto put = [&](char c) {
    if (c == '\n') {
      ++breaks;
      return;
    }
    if (breaks) out.append((breaks + 1) / 2, '\n');
    breaks = 0;
    out.push_back(c);
  };
  auto feed = [&](char c) {
    if (carriage) {
      carriage = false;
      if (c == '\n') {
        put('\n');
        return;
      }
      put('\r');
    }
    if (c == '\r')
      carriage = true;
    else
      put(c);
  };
  static const std::string rule_line = "\n" + kRule + "\n";
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && text.compare(i, 6, "&nbsp;") == 0) {
      for (char c : rule_line) feed(c);
      i += 5;
    } else {
      feed(text[i]);
    }
  }
  if (carriage) put('\r');
  if (breaks) out.append((breaks + 1) / 2, '\n');
  return out;
}

std::string reading_form(const std::string& cleaned) {
  return textpattern::to_utf8(convert(textpattern::to_u32(cleaned)));
}

std::string parse_markdown(const std::string& text2) {
  std::string cleaned = clean_markdown(text2);
  g.original_text.set(cleaned);
  if (!g.mode.get()) return cleaned;
  return reading_form(cleaned);
}

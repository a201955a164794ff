#include "program/core/links.h"

#include <cctype>
#include <functional>
#include <vector>

#include "appglobals/appglobals.h"
#include "program/core/markdown.h"
#include "program/core/pattern.h"

using appglobals::g;
using textpattern::Match;
using textpattern::Pattern;

namespace {

const Pattern& element_pattern(bool mode) {
  static const Pattern reading(U"link\\((.*?)\\)$", Pattern::multiline);
  static const Pattern markdown(U"\\[(.*?)\\]\\((.*?)\\)$", Pattern::multiline);
  return mode ? reading : markdown;
}

// The links of the source text as the reading form was made from them.
const Pattern& source_links() {
  static const Pattern p(U"\\[([^\\]]+)\\]\\(([^\\)]+)\\)");
  return p;
}

std::size_t count_link_openings(std::u32string_view text, std::size_t upto) {
  std::size_t n = 0;
  std::u32string_view head = text.substr(0, upto);
  for (std::size_t i = head.find(U"link("); i != std::u32string_view::npos; i = head.find(U"link(", i + 1)) ++n;
  return n;
}

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<LinkElement> link_under_caret(const std::string& text, long caret, bool mode, CaretMap map) {
  std::u32string t = textpattern::to_u32(text);
  std::size_t at = map.to_offset(t, caret);
  std::optional<LinkElement> found;
  element_pattern(mode).each(t, [&](const Match& m) {
    if (m.start > at) return false;
    if (m.end >= at) {
      found = LinkElement{map.to_caret(t, m.start), map.to_caret(t, m.end), textpattern::to_utf8(m.group(t, 0)),
                          mode ? count_link_openings(t, m.start) : 0, std::nullopt};
      if (mode) found->view_digest = std::hash<std::string>{}(text);
      return false;
    }
    return true;
  });
  return found;
}

std::optional<LinkElement> link_under_caret(const std::string& text, long caret) {
  return link_under_caret(text, caret, g.mode.get());
}

std::optional<std::string> link_target(const LinkElement& link, bool mode, const std::string& original_text) {
  if (!mode) {
    // "[text](address)..." : the first parenthesis after the link's text.
    auto open = link.text.find("](");
    if (open == std::string::npos) return std::nullopt;
    auto close = link.text.find(')', open + 2);
    if (close == std::string::npos) return std::nullopt;
    return normalise_link_target(std::string_view(link.text).substr(open + 2, close - open - 2));
  }
  if (link.view_digest && std::hash<std::string>{}(reading_form(original_text)) != *link.view_digest) {
    return std::nullopt;
  }
  std::u32string source = textpattern::to_u32(original_text);
  std::u32string element = textpattern::to_u32(link.text);
  std::vector<Match> links = source_links().all(source);
  auto is_this_link = [&](const Match& m) {
    std::u32string expected = U"link(" + std::u32string(m.group(source, 1)) + U")";
    return element.compare(0, expected.size(), expected) == 0;
  };
  const Match* chosen = nullptr;
  if (link.ordinal < links.size() && is_this_link(links[link.ordinal])) {
    chosen = &links[link.ordinal];
  } else {
    // The source may belong to another view; only an unambiguous match is
    // trusted, so a wrong address is never opened.
    for (const Match& m : links) {
      if (!is_this_link(m)) continue;
      if (chosen) return std::nullopt;
      chosen = &m;
    }
  }
  if (!chosen) return std::nullopt;
  return normalise_link_target(textpattern::to_utf8(chosen->group(source, 2)));
}

std::optional<std::string> link_target(const LinkElement& link) {
  return link_target(link, g.mode.get(), g.original_text.get().value_or(""));
}

std::optional<std::string> normalise_link_target(std::string_view raw) {
  auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!raw.empty() && is_blank(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && is_blank(raw.back())) raw.remove_suffix(1);
  // A markdown link title follows the address after a blank.
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (is_blank(raw[i])) {
      raw = raw.substr(0, i);
      break;
    }
  }
  if (raw.size() >= 2 && raw.front() == '<' && raw.back() == '>') raw = raw.substr(1, raw.size() - 2);
  if (raw.empty()) return std::nullopt;
  for (char c : raw) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
  }
  std::string s(raw);
  for (std::string_view scheme : {"http://", "https://"}) {
    if (!starts_with_ci(s, scheme)) continue;
    std::string rest = s.substr(scheme.size());
    std::size_t host_end = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, host_end);
    if (authority.empty() || authority.find('\\') != std::string::npos) return std::nullopt;
    return std::string(scheme) + rest;
  }
  if (s[0] == '/') {
    if (s.size() > 1 && (s[1] == '/' || s[1] == '\\')) return std::nullopt;  // "//host": another site
    return "https://www.reddit.com" + s;
  }
  for (std::string_view prefix : {"r/", "u/", "user/"}) {
    if (s.rfind(prefix, 0) == 0 && s.size() > prefix.size()) return "https://www.reddit.com/" + s;
  }
  return std::nullopt;
}

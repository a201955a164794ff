#pragma once
// Links in text views: the link element under the caret and the address
// it opens. A link element runs from the first place on its line where a
// link starts ("link(" in the reading form, "[" in markdown) to the end of
// that line, which must be ")".

#include <optional>
#include <string>
#include <string_view>

#include "program/core/navigation.h"

struct LinkElement {
  long start = 0;  // caret position of its first character
  long end = 0;    // caret position just past its last character
  std::string text;
  // Reading form: how many "link(" come before it in the view's text, which
  // is the position of its address among the links of the source text.
  std::size_t ordinal = 0;
  // Reading form: a digest of the whole text it was found in. When known,
  // the stored source must turn into that very text, or its addresses
  // belong to another view.
  std::optional<std::size_t> view_digest;
};

// The first link element whose start is at or before the caret and whose
// end is at or after it (both ends count), or nothing.
std::optional<LinkElement> link_under_caret(const std::string& text, long caret, bool mode, CaretMap map = {});
// The same with the current `mode` setting.
std::optional<LinkElement> link_under_caret(const std::string& text, long caret);

// The address to open for `link`, made safe by `normalise_link_target`, or
// nothing. Markdown: the address written in the element. Reading form: the
// address of the link with the same place among the links of
// `original_text` (the source of the text converted last), provided that
// link's text is the element's; when the places disagree (the view is not
// the text converted last), the one link of that text, if exactly one.
std::optional<std::string> link_target(const LinkElement& link, bool mode, const std::string& original_text);
// The same with the current `mode` and `original_text`.
std::optional<std::string> link_target(const LinkElement& link);

// Only web addresses are opened: http and https as they are; Reddit paths
// ("/r/x", "/u/x", "r/x", "u/x", "user/x") on https://www.reddit.com;
// everything else (other schemes, bare words, control characters) refused.
// Surrounding blanks and angle brackets, and a link title after a blank,
// are dropped.
std::optional<std::string> normalise_link_target(std::string_view raw);

#pragma once
// Reddit markdown turned into words a screen reader can speak: headings,
// links, bold text, code blocks, quotes, rule lines and bullet lists are
// announced by name ("Heading Level2", "link(", "emphasis(", "codeblock(",
// "Block quote begins", "List with 3 items:").

#include <string>

// Only the cleaned form (what the markdown view shows).
std::string clean_markdown(const std::string& text);

// The reading form of text that is already cleaned.
std::string reading_form(const std::string& cleaned);

// What a text view shows: the reading form when the `mode` setting is on,
// the cleaned text otherwise. Stores the cleaned text in `original_text`,
// where the link targets of the last converted text are looked up.
std::string parse_markdown(const std::string& text2);

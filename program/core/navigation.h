#pragma once
// Single-key jumps between the elements of a text view: q block quotes,
// k links, h headings, l lists, 1 to 7 headings of that level. The keys
// find the words of the reading form when the `mode` setting is on, and
// the markdown markup itself when it is off.
//
// Texts are UTF-8; offsets and caret positions count characters. A
// CaretMap turns string offsets into the caret positions of the view and
// back: on GTK a line break is one caret position, so the map is the
// identity; a view that counts a line break as two positions maps with 2.

#include <optional>
#include <string>
#include <string_view>

struct CaretMap {
  int per_line_break = 1;
  // The caret position in front of the character at `offset`.
  long to_caret(std::u32string_view text, std::size_t offset) const;
  // The character offset that caret position `caret` stands in front of.
  std::size_t to_offset(std::u32string_view text, long caret) const;
};

struct NavElement {
  long position = 0;  // the caret position at the element's first character
  std::string text;   // the whole matched element, spoken as it is
};

// The first element of `key`'s kind that starts after the caret (an
// element that starts exactly at the caret does not count), or nothing;
// nothing also for a key that is none of the eleven.
std::optional<NavElement> find_next(char32_t key, const std::string& text, long position, bool mode,
                                    CaretMap map = {});
// The last element that starts before the caret.
std::optional<NavElement> find_prev(char32_t key, const std::string& text, long position, bool mode,
                                    CaretMap map = {});
// The same, with the current `mode` setting.
std::optional<NavElement> find_next(char32_t key, const std::string& text, long position);
std::optional<NavElement> find_prev(char32_t key, const std::string& text, long position);

// The spoken name of a key's kind ("block quote", "link", "heading",
// "list", "heading at level 3"); nothing for any other key.
std::optional<std::string> kind_name(char32_t key);

// "No next heading", "No previous heading at level 3".
std::string nothing_found_message(char32_t key, bool forward);

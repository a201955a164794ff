#pragma once
// UTF-8 <-> UTF-32. Text from Reddit or a file is not trusted to be UTF-8:
// every byte that is not part of a valid sequence (overlong forms and
// surrogates included) becomes U+FFFD.

#include <string>
#include <string_view>

namespace utf8 {

std::u32string to_u32(std::string_view text);
std::string to_utf8(std::u32string_view text);
// The same text with every invalid byte replaced by U+FFFD.
std::string make_valid(std::string_view text);

// Whether `c` is an invisible format character (Unicode category Cf, the
// whole of it as of Unicode 15.0): marks that show nothing but can reorder
// what follows, hide text in plain sight or split a word apart.
bool is_format(char32_t c);
// Whether `c` is default-ignorable (Unicode's Default_Ignorable_Code_Point,
// every range of it as of Unicode 15.0): shown as nothing when it has no
// glyph of its own. Besides most of Cf, the combining grapheme joiner, the
// Hangul fillers, the variation selectors and the code points kept
// unassigned for more of them.
bool is_default_ignorable(char32_t c);

}  // namespace utf8

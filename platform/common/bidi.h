#pragma once
// How deep the explicit direction marks of a text nest: embeddings and
// overrides (U+202A-202E) and isolates (U+2066-2069). Every text control
// lays its text out through Pango and FriBidi, and the FriBidi of Debian 12
// (1.0.8) reads freed memory once marks nest past the levels it can hold:
// a post of such marks brought the program down as it was shown. So what
// Reddit or chat wrote reaches a control with the marks nested deeper than
// kDeepest left out, with the marks that close them (past_bound says which
// others go); every other mark stays, so text that people write is shown
// as it is.
//
//   std::vector<std::size_t> out = bidi::past_bound(u32, bidi::Paragraphs::by_line);   // a view
//   bidi::Bounded b = bidi::bounded(utf8, bidi::Paragraphs::whole);  // a one-line box
//   box->ChangeValue(wxs(b.text)); if (b.dropped > 0) ...

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bidi {

// Measured against Debian 12's FriBidi (1.0.8 with Debian's patches, built
// with AddressSanitizer), on random and on worst-case texts of these marks:
// the first fault comes at a nesting of 64 marks, where the embedding level
// can pass the 125 the library holds (each mark raises it by two at most).
// Half of that is kept; people nest a few at most.
inline constexpr std::size_t kDeepest = 32;

// Where a nesting ends, besides the end of the text.
enum class Paragraphs {
  by_line,  // at every line break (LF, CR, U+2029): a multi-line control lays out each line alone
  whole,    // nowhere: a one-line box lays out its text as one paragraph, line breaks and all
};

// Whether `c` opens or closes an embedding, override or isolate.
bool is_explicit(char32_t c);

// Indexes into `text`, ascending, of the marks to leave out so that none
// nests deeper than kDeepest: the openers past it and the closers that end
// them, and a closer that would end something else once those are gone.
// And every mark of a paragraph that holds a paragraph separator of the
// bidirectional algorithm where the control does not end the paragraph
// (U+001C-001E, NEL, and in a one-line box the line ends): the library
// stops matching marks there, and an isolate open at one makes it read
// freed memory too. Any thread.
std::vector<std::size_t> past_bound(std::u32string_view text, Paragraphs paragraphs);

struct Bounded {
  std::string text;
  std::size_t dropped = 0;  // how many marks were left out
};
// `text` (UTF-8) without the marks past_bound names; every other byte as it
// is, invalid ones too. Any thread.
Bounded bounded(std::string_view text, Paragraphs paragraphs);

// Whether putting `text` (UTF-8) into a text, or taking it out, can change
// what past_bound finds there: only a mark, a line end or a separator of
// the bidirectional algorithm can. Any thread.
bool may_reach_bound(std::string_view text);

// An edit of a text whose paragraphs are within the bound, seen from the
// paragraphs it touches: `before` their text up to the place (from the
// start of the first), `inserted` what comes in there ("" for a
// deletion), `after` their text from the end of the edit on (to the end
// of the last). What to do so that no paragraph passes the bound:
struct Fitted {
  enum class Way {
    as_is,          // nothing passes: the edit as it is
    inserted_less,  // `text` goes in instead: `inserted` less marks of its own
    rewritten,      // marks of `before` or `after` go too: `text` replaces
                    // before + after (a deletion's span, an insertion's place)
  } way = Way::as_is;
  std::string text;
  std::size_t dropped = 0;  // marks left out
  std::size_t caret = 0;    // rewritten: bytes of `text` up to the end of what came in
};
Fitted fit_edit(std::string_view before, std::string_view inserted, std::string_view after, Paragraphs paragraphs);

}  // namespace bidi

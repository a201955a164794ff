#pragma once
// Reddit's text in a read-only text view. GTK lays a paragraph out whole
// each time the caret lands in it, and a run with no place to break it at
// costs it far more than its length: one word of megabytes held the window
// for seconds on every key. So what a view is given has lines of bounded
// length (a line break is added in a long run, or at a blank of a very long
// paragraph) and a bounded length in all, the rest cut with a note. What
// the user copies, and the text the reading keys and links work on, is the
// source: the added breaks and the note are not part of it. Explicit
// direction marks nested deeper than the toolkit takes (platform/common/
// bidi.h) are shown as an invisible character that has no direction, in
// their place: what is copied has the marks.
//
//   FocusText* t1 = new FocusText(this, wxID_ANY, "", ...);
//   show_text(t1, parse_markdown(body));          // fills it (UI thread)
//   std::string words = source_text(t1);          // what it shows, less additions
//   long at = to_source(t1, t1->GetInsertionPoint());
//
//   viewtext::Prepared p = viewtext::prepare(text);  // pure, any thread
//
// An editable box leaves those marks out instead, at the toolkit's door
// (text_door.h).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

class wxTextCtrl;
class FocusText;

namespace viewtext {

// No line of a view is longer than this many characters, and no run of
// characters without a blank between them longer than kLongestRun (a
// character's marks stay with it, a few dozen at most past that). Longer
// than the paragraphs and words people write, so their text is shown as it
// is.
inline constexpr std::size_t kLongestLine = 10000;
inline constexpr std::size_t kLongestRun = 1000;
// A view shows at most this many characters of its source: twice the
// longest wiki page Reddit keeps, so everything Reddit lets people write
// shows whole.
inline constexpr std::size_t kLongestText = 1u << 20;
// The line that ends a cut text.
inline constexpr std::string_view kCutNote = "The rest of this text is too long to show.";
// What a mark nested too deep is shown as: WORD JOINER, which shows
// nothing, has no direction and keeps the mark's place.
inline constexpr char32_t kStandIn = 0x2060;

struct Prepared {
  std::string text;          // what the view is given
  std::vector<long> added;   // caret positions of the line breaks added, ascending
  long cut_at = -1;          // where the note of a cut text begins, or -1
  // The marks shown as kStandIn: their caret positions, ascending, and the
  // marks themselves.
  std::vector<std::pair<long, char32_t>> replaced;
};

// `source` made fit for a view (UTF-8; positions count characters, a line
// break one).
Prepared prepare(std::string_view source);
// The part [from, to) of `shown` (caret positions, as a view's selection)
// without the added breaks and the note, with the marks kStandIn stands
// for: the source's own characters.
std::string source_of(std::u32string_view shown, const Prepared& how, long from, long to);
// A caret position of the view as a position in the source, and back.
long to_source(const Prepared& how, long caret);
long to_view(const Prepared& how, long position);

}  // namespace viewtext

// Fills `view` with `text` (Reddit's, as converted for reading), prepared
// as above; copying from it gives the source's characters. UI thread.
void show_text(FocusText* view, const std::string& text);
// The source text of what `view` shows: without what show_text added (any
// other text control: its text).
std::string source_text(wxTextCtrl* view);
// Caret positions of `view` as positions in that source text, and back.
long to_source(wxTextCtrl* view, long caret);
long to_view(wxTextCtrl* view, long position);

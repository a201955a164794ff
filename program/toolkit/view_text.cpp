#include "program/toolkit/view_text.h"

#include <algorithm>

#include "platform/common/bidi.h"
#include "platform/common/utf8.h"
#include "program/toolkit/desktop.h"
#include "program/toolkit/focus_text.h"
#include "program/toolkit/wx_text.h"

namespace viewtext {

namespace {

bool line_end(char32_t c) { return c == U'\n' || c == U'\r'; }
// Where the toolkit may already break a line: a blank, or between the
// ideographs of scripts written without blanks.
bool break_opportunity(char32_t c) {
  return c == U' ' || c == U'\t' || (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
         (c >= 0xF900 && c <= 0xFAFF);
}
// A mark that belongs to the character before it: never the first of a line.
bool combining(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F) || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F);
}

// The most marks kept with their character at the end of a full line.
constexpr std::size_t kLongestCluster = 32;

}  // namespace

Prepared prepare(std::string_view source) {
  // Four bytes at most make a character: this head holds every character
  // that can be shown, and one more to tell whether there is more.
  const std::string_view head = source.substr(0, 4 * (kLongestText + 1));
  std::u32string in = utf8::to_u32(head);
  const bool cut = in.size() > kLongestText || head.size() < source.size();
  if (in.size() > kLongestText) in.resize(kLongestText);

  Prepared p;
  std::u32string out;
  out.reserve(in.size() + in.size() / kLongestRun + kCutNote.size() + 2);
  std::size_t line = 0, run = 0;   // characters since the line's start, since the last break opportunity
  std::size_t last_blank = 0;      // index in `out` just past the line's last break opportunity, 0 for none
  std::size_t line_start = 0;      // index in `out` of the line's first character
  auto add_break = [&](std::size_t at) {
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), U'\n');
    p.added.push_back(static_cast<long>(at));
    line_start = at + 1;
    line = out.size() - line_start;
    run = 0;
    for (std::size_t k = out.size(); k > line_start && !break_opportunity(out[k - 1]); --k) ++run;
    last_blank = 0;
  };
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char32_t c = in[i];
    if (line_end(c)) {
      out.push_back(c);
      line = run = last_blank = 0;
      line_start = out.size();
      continue;
    }
    // The line or the run is full: break before this character, at the
    // line's last blank when a long line has one in its later half.
    // A mark stays with its character, though not without end.
    const bool full = line >= kLongestLine || run >= kLongestRun;
    const bool overfull = line >= kLongestLine + kLongestCluster || run >= kLongestRun + kLongestCluster;
    if (full && (!combining(c) || overfull)) {
      if (run < kLongestRun && last_blank > line_start + kLongestLine / 2) {
        add_break(last_blank);
      } else {
        add_break(out.size());
      }
    }
    out.push_back(c);
    ++line;
    if (break_opportunity(c)) {
      run = 0;
      last_blank = out.size();
    } else {
      ++run;
    }
  }
  if (cut) {
    if (!out.empty() && !line_end(out.back())) {
      out.push_back(U'\n');
      p.added.push_back(static_cast<long>(out.size() - 1));
    }
    p.cut_at = static_cast<long>(out.size());
    out += utf8::to_u32(kCutNote);
  }
  // Counted on the lines as shown: a break added above ends the marks
  // before it, and a closer after it may then close nothing.
  for (std::size_t at : bidi::past_bound(out, bidi::Paragraphs::by_line)) {
    p.replaced.emplace_back(static_cast<long>(at), out[at]);
    out[at] = kStandIn;
  }
  p.text = utf8::to_utf8(out);
  return p;
}

std::string source_of(std::u32string_view shown, const Prepared& how, long from, long to) {
  const long end = static_cast<long>(shown.size());
  if (how.cut_at >= 0) to = std::min(to, how.cut_at);
  from = std::clamp(from, 0L, end);
  to = std::clamp(to, from, end);
  std::u32string out;
  out.reserve(static_cast<std::size_t>(to - from));
  auto added = std::lower_bound(how.added.begin(), how.added.end(), from);
  auto replaced = std::lower_bound(how.replaced.begin(), how.replaced.end(), std::make_pair(from, char32_t{0}));
  for (long i = from; i < to; ++i) {
    if (added != how.added.end() && *added == i) {
      ++added;
      continue;
    }
    if (replaced != how.replaced.end() && replaced->first == i) {
      out.push_back(replaced->second);
      ++replaced;
      continue;
    }
    out.push_back(shown[static_cast<std::size_t>(i)]);
  }
  return utf8::to_utf8(out);
}

long to_source(const Prepared& how, long caret) {
  auto before = std::lower_bound(how.added.begin(), how.added.end(), caret) - how.added.begin();
  return caret - static_cast<long>(before);
}

long to_view(const Prepared& how, long position) {
  // Each added break before the place moves it on by one.
  long caret = position;
  for (long added : how.added) {
    if (added > caret) break;
    ++caret;
  }
  return caret;
}

}  // namespace viewtext

namespace {

const viewtext::Prepared* prepared_of(wxTextCtrl* view) {
  auto* focus = dynamic_cast<FocusText*>(view);
  if (!focus || !focus->prepared()) return nullptr;
  // Text put in some other way since: nothing of it was added.
  if (view->GetLastPosition() != focus->prepared_length()) return nullptr;
  return focus->prepared();
}

}  // namespace

void show_text(FocusText* view, const std::string& text) {
  auto p = std::make_shared<viewtext::Prepared>(viewtext::prepare(text));
  const std::string shown = p->text;
  view->SetValue(wxs(shown));
  view->set_prepared(std::move(p), view->GetLastPosition());
}

std::string source_text(wxTextCtrl* view) {
  const viewtext::Prepared* p = prepared_of(view);
  if (!p) return u8(view->GetValue());
  std::u32string shown = utf8::to_u32(u8(view->GetValue()));
  return viewtext::source_of(shown, *p, 0, static_cast<long>(shown.size()));
}

long to_source(wxTextCtrl* view, long caret) {
  const viewtext::Prepared* p = prepared_of(view);
  return p ? viewtext::to_source(*p, caret) : caret;
}

long to_view(wxTextCtrl* view, long position) {
  const viewtext::Prepared* p = prepared_of(view);
  return p ? viewtext::to_view(*p, position) : position;
}

void FocusText::set_prepared(std::shared_ptr<const viewtext::Prepared> prepared, long length) {
  prepared_ = std::move(prepared);
  prepared_length_ = length;
  if (copy_bound_) return;
  copy_bound_ = true;
  // Copying gives the source's characters, not the breaks added to show it.
  Bind(wxEVT_TEXT_COPY, [this](wxClipboardTextEvent& e) {
    const viewtext::Prepared* p = prepared_of(this);
    long from = 0, to = 0;
    GetSelection(&from, &to);
    if (!p || from == to) {
      e.Skip();
      return;
    }
    std::u32string shown = utf8::to_u32(u8(GetValue()));
    copy_to_clipboard(viewtext::source_of(shown, *p, from, to));
  });
}

#include "program/toolkit/screen_fit.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/dataview.h>
#include <wx/listbox.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include <algorithm>
#include <typeinfo>
#include <vector>

#include "program/toolkit/dialog_fit.h"

// Names of their own: the build joins source files.
namespace screen_flow {

// A list is no wider than this many characters: a longer row scrolls
// sideways instead of making the window as wide as the row. Nor narrower
// than the fewest: rows that come after the screen was laid out (a list
// shown empty) are still read on it.
constexpr int kListColumns = 80;
constexpr int kListFewestColumns = 30;
// The least a list or a text box keeps, in lines, and the room its frame
// takes.
constexpr int kFewestLines = 3;
constexpr int kFrame = 10;
// The width laid out in before the window has one.
constexpr int kNoWidthYet = 1000;

// One control (or an item the flow does not look into) as the lines place it.
struct Piece {
  wxSizerItem* item = nullptr;
  int width = 0;       // borders included
  int least = 0;       // height, borders included
  int natural = 0;     // height it asks for
  bool stretches = false;  // takes the height of its line
  bool label = false;
};

// What the flow places, in order: a piece, or the end of a line.
struct Entry {
  Piece piece;
  bool line_end = false;
};

struct Line {
  std::vector<Piece> pieces;
  int width = 0;
  int least = 0;
  int natural = 0;
  bool stretches = false;
};

struct Borders {
  int x = 0;
  int y = 0;
};

Borders borders_of(const wxSizerItem& item) {
  const int flags = item.GetFlag();
  const int b = item.GetBorder();
  return {((flags & wxLEFT) ? b : 0) + ((flags & wxRIGHT) ? b : 0), ((flags & wxTOP) ? b : 0) + ((flags & wxBOTTOM) ? b : 0)};
}

// A plain box sizer is looked into; any other sizer lays out its own items.
bool flows(const wxSizer* sizer, int orientation) {
  auto* box = dynamic_cast<const wxBoxSizer*>(sizer);
  return box && typeid(*sizer) == typeid(wxBoxSizer) && box->GetOrientation() == orientation;
}

bool is_list(const wxWindow* window) {
  return dynamic_cast<const wxListBox*>(window) || dynamic_cast<const wxDataViewCtrl*>(window);
}

// `item` as it is placed in lines `line` wide.
Piece measure(wxSizerItem* item, int line) {
  Piece p;
  p.item = item;
  const Borders b = borders_of(*item);
  wxWindow* window = item->GetWindow();
  if (!window) {
    item->CalcMin();
    const wxSize size = item->GetMinSizeWithBorder();
    p.width = size.x;
    p.least = p.natural = size.y;
    return p;
  }
  const int room = std::max(1, line - b.x);
  const wxSize size = window->GetEffectiveMinSize();
  const wxSize least = fitting::toolkit_least(window);
  if (auto* label = dynamic_cast<wxStaticText*>(window)) {
    p.label = true;
    int width = std::max(size.x, least.x);
    int height = std::max(size.y, least.y);
    auto* widget = static_cast<GtkWidget*>(label->GetHandle());
    if (width > room) fitting::wrap_words(label);
    if (widget && GTK_IS_LABEL(widget) && gtk_label_get_line_wrap(GTK_LABEL(widget))) {
      width = std::min(width, room);
      int h_least = 0, h_natural = 0;
      gtk_widget_get_preferred_height_for_width(widget, width, &h_least, &h_natural);
      height = std::max(h_least, h_natural);
    }
    p.width = width + b.x;
    p.least = p.natural = height + b.y;
    return p;
  }
  if (fitting::scrolls(window)) {
    int widest = room;
    int narrowest = least.x;
    if (is_list(window)) {
      widest = std::min(widest, kListColumns * window->GetCharWidth());
      narrowest = std::max(narrowest, std::min(widest, kListFewestColumns * window->GetCharWidth()));
    }
    const int width = std::max(narrowest, std::min(size.x, widest));
    const int natural = std::max(size.y, least.y);
    const int fewest = std::max(least.y, kFewestLines * window->GetCharHeight() + kFrame);
    p.width = width + b.x;
    p.natural = natural + b.y;
    p.least = std::min(natural, fewest) + b.y;
    p.stretches = true;
    return p;
  }
  // wxWidgets sizes some controls (a text box) a few pixels below the size
  // GTK's theme gives them.
  p.width = std::max(size.x, least.x) + b.x;
  p.least = p.natural = std::max(size.y, least.y) + b.y;
  return p;
}

// The shown items of `sizer` in the order they are placed: a horizontal
// box's items follow one another, each item of anything else takes lines
// of its own.
void gather(wxSizer* sizer, int line, std::vector<Entry>& out) {
  const bool across = flows(sizer, wxHORIZONTAL);
  for (wxSizerItem* item : sizer->GetChildren()) {
    if (!item->IsShown()) continue;
    if (!across) out.push_back({{}, true});
    wxSizer* inner = item->GetSizer();
    if (inner && (flows(inner, wxHORIZONTAL) || flows(inner, wxVERTICAL))) {
      gather(inner, line, out);
    } else {
      out.push_back({measure(item, line), false});
    }
    if (!across) out.push_back({{}, true});
  }
}

void add(Line& line, const Piece& p) {
  line.pieces.push_back(p);
  line.width += p.width;
  line.least = std::max(line.least, p.least);
  line.natural = std::max(line.natural, p.natural);
  line.stretches = line.stretches || p.stretches;
}

// The pieces of `content` in lines of `width`.
std::vector<Line> lines_of(wxSizer* content, int width) {
  std::vector<Entry> entries;
  gather(content, width, entries);
  std::vector<Line> lines;
  Line now;
  auto close = [&] {
    if (!now.pieces.empty()) lines.push_back(std::move(now));
    now = Line();
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].line_end) {
      close();
      continue;
    }
    const Piece& p = entries[i].piece;
    // A label goes on with the control it names.
    int needs = p.width;
    if (p.label && i + 1 < entries.size() && !entries[i + 1].line_end) needs += entries[i + 1].piece.width;
    if (!now.pieces.empty() && now.width + needs > width) close();
    add(now, p);
  }
  close();
  return lines;
}

int widest_piece(const std::vector<Line>& lines) {
  int widest = 0;
  for (const Line& l : lines)
    for (const Piece& p : l.pieces) widest = std::max(widest, p.width);
  return widest;
}

// The windows that lay themselves out again at the next turn of the loop.
std::vector<wxWeakRef<wxWindow>>& waiting_for_layout() {
  static std::vector<wxWeakRef<wxWindow>> waiting;
  return waiting;
}

void lay_out_waiting() {
  std::vector<wxWeakRef<wxWindow>> now;
  now.swap(waiting_for_layout());
  for (const wxWeakRef<wxWindow>& window : now)
    if (window && window->IsShown()) window->Layout();
}

}  // namespace screen_flow

void lay_out_again_soon(wxWindow* control) {
  wxWindow* window = control ? control->GetParent() : nullptr;
  if (!window || !wxTheApp) return;
  std::vector<wxWeakRef<wxWindow>>& waiting = screen_flow::waiting_for_layout();
  for (const wxWeakRef<wxWindow>& w : waiting)
    if (w.get() == window) return;
  if (waiting.empty()) wxTheApp->CallAfter([] { screen_flow::lay_out_waiting(); });
  waiting.emplace_back(window);
}

FlowSizer::FlowSizer(wxSizer* content) { Add(content, 1, wxEXPAND); }

wxSize FlowSizer::natural_at(int width) {
  wxSizer* content = GetItem(static_cast<size_t>(0))->GetSizer();
  std::vector<screen_flow::Line> lines = screen_flow::lines_of(content, width);
  wxSize size(0, 0);
  for (const screen_flow::Line& l : lines) {
    size.x = std::max(size.x, l.width);
    size.y += l.natural;
  }
  return size;
}

wxSize FlowSizer::least_at(int width) {
  wxSizer* content = GetItem(static_cast<size_t>(0))->GetSizer();
  std::vector<screen_flow::Line> lines = screen_flow::lines_of(content, width);
  const int widest = screen_flow::widest_piece(lines);
  // Narrower than its widest control it cannot be: it is laid out as wide.
  if (widest > width) lines = screen_flow::lines_of(content, widest);
  wxSize size(screen_flow::widest_piece(lines), 0);
  for (const screen_flow::Line& l : lines) size.y += l.least;
  return size;
}

int FlowSizer::width_hint() const {
  if (m_size.x > 0) return m_size.x;
  wxWindow* window = GetContainingWindow();
  wxWindow* top = window ? wxGetTopLevelParent(window) : nullptr;
  if (auto* frame = dynamic_cast<wxTopLevelWindow*>(top)) {
    const wxSize inside = fitting::room_inside(*frame, screen_room(frame));
    if (inside.x > 0) return inside.x;
  }
  return screen_flow::kNoWidthYet;
}

wxSize FlowSizer::CalcMin() {
  if (IsEmpty()) return wxSize(0, 0);
  return least_at(width_hint());
}

void FlowSizer::RepositionChildren(const wxSize&) {
  if (IsEmpty()) return;
  wxSizer* content = GetItem(static_cast<size_t>(0))->GetSizer();
  std::vector<screen_flow::Line> lines = screen_flow::lines_of(content, m_size.x);
  const int widest = screen_flow::widest_piece(lines);
  if (widest > m_size.x) lines = screen_flow::lines_of(content, widest);

  // Every line has its least; what is left goes to the lines with a list or
  // a text box: first the same share of what each wants above its least,
  // then, once all have what they want, evenly.
  int least = 0, wanted = 0, stretching = 0;
  for (const screen_flow::Line& l : lines) {
    least += l.least;
    if (l.stretches) {
      wanted += l.natural - l.least;
      ++stretching;
    }
  }
  int spare = std::max(0, m_size.y - least);
  const double share = wanted > 0 ? std::min(1.0, static_cast<double>(spare) / wanted) : 0.0;
  std::vector<int> heights;
  int given = 0;
  for (const screen_flow::Line& l : lines) {
    int h = l.least;
    if (l.stretches) h += static_cast<int>((l.natural - l.least) * share);
    given += h - l.least;
    heights.push_back(h);
  }
  if (stretching > 0 && spare > wanted) {
    const int each = (spare - given) / stretching;
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].stretches) heights[i] += each;
  }

  int y = m_position.y;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    int x = m_position.x;
    for (const screen_flow::Piece& p : lines[i].pieces) {
      // A list or a text box takes its line's height; the rest keep theirs,
      // at the top of the line.
      const int height = p.stretches ? heights[i] : p.natural;
      p.item->SetDimension(wxPoint(x, y), wxSize(p.width, height));
      x += p.width;
    }
    y += heights[i];
  }
}

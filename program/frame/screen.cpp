#include "program/frame/screen.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <memory>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include "program/core/discard_guard.h"
#include "program/toolkit/screen_fit.h"

wxDEFINE_EVENT(EVT_SCREEN_GREW, wxCommandEvent);

namespace {

// A screen reader works through focus changes after the program has made
// them. While it does, the old focus must still exist: from it the reader
// tells what is new around the new focus ("Home. table ..."). With a
// destroyed old focus it says only the row.
constexpr int kKeepHiddenMs = 2000;

int pending = 0;  // UI thread only

// The first control below `window` that takes the keyboard focus.
wxWindow* first_focusable(wxWindow* window) {
  for (wxWindow* child : window->GetChildren()) {
    if (child->IsTopLevel() || !child->IsShown() || !child->IsEnabled()) continue;
    if (child->AcceptsFocusFromKeyboard()) return child;
    if (wxWindow* inner = first_focusable(child)) return inner;
  }
  return nullptr;
}

}  // namespace

Screen::Screen(wxWindow* parent, std::optional<std::string> help) : HasToken(this), help(std::move(help)) {
  // Made hidden, never shown before the navigator shows it. A window shown
  // for a moment when it is made is told to a screen reader, which then
  // follows every control made in it: a text filled before it takes the
  // focus reports its text and caret changing, and the screen reader,
  // which sees the focus there by the time it reads those, takes the focus
  // as moved without a word and says nothing when the focus event comes.
  Hide();
  Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxHSCROLL | wxVSCROLL);
  // Its background is drawn as GTK draws any widget's: nothing here erases
  // it, and the erase event wxWidgets would send instead builds a drawing
  // context at every repaint, which every key that moves a list's cursor
  // causes.
  SetBackgroundStyle(wxBG_STYLE_SYSTEM);
  // A pixel a step, so it scrolls exactly as far as its content goes; the
  // wheel still moves it by lines (scroll_by_wheel).
  SetScrollRate(1, 1);
  // The arrows, Home, End and the page keys are the controls' and the
  // screen's own keys, never the scroll bars'.
  DisableKeyboardScrolling();
  Bind(wxEVT_MOUSEWHEEL, &Screen::scroll_by_wheel, this);
  if (auto* scrolled = static_cast<GtkWidget*>(GetHandle()); scrolled && GTK_IS_SCROLLED_WINDOW(scrolled)) {
    // A bar beside the content, always drawn where there is more to see:
    // GTK's overlay indicator shows only while the pointer moves.
    gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scrolled), FALSE);
    // GTK says which control the focus went into, whichever of its widgets
    // took it: wxWidgets is not told when a slider's scale takes it.
    if (GtkWidget* content = gtk_bin_get_child(GTK_BIN(scrolled)))
      g_signal_connect(content, "set-focus-child", G_CALLBACK(&Screen::focus_went_into), this);
  }
}

Screen::~Screen() {
  if (auto* scrolled = static_cast<GtkWidget*>(GetHandle()); scrolled && GTK_IS_SCROLLED_WINDOW(scrolled)) {
    if (GtkWidget* content = gtk_bin_get_child(GTK_BIN(scrolled))) g_signal_handlers_disconnect_by_data(content, this);
  }
  stop_loads();
}

void Screen::focus_went_into(GtkContainer*, GtkWidget* widget, Screen* screen) {
  if (!widget) return;
  for (wxWindow* child : screen->GetChildren()) {
    auto* handle = static_cast<GtkWidget*>(child->GetHandle());
    if (handle && (handle == widget || gtk_widget_is_ancestor(handle, widget))) {
      screen->bring_into_view(child);
      return;
    }
  }
}

namespace {

// Where a view `shown` long that starts at `now` goes to show what lies
// from `from`, `length` long: no further than it takes to show it whole,
// or, when it is longer than the view, to its start.
int view_start_for(int from, int length, int shown, int now) {
  if (length > shown || from < now) return from;
  if (from + length > now + shown) return from + length - shown;
  return now;
}

}  // namespace

void Screen::bring_into_view(wxWindow* control) {
  if (!control || control->GetParent() != this) return;
  const wxSize view = GetClientSize();
  if (view.x <= 0 || view.y <= 0) return;
  int x = 0, y = 0;
  GetViewStart(&x, &y);
  const wxRect at(CalcUnscrolledPosition(control->GetPosition()), control->GetSize());
  const int to_x = view_start_for(at.x, at.width, view.x, x);
  const int to_y = view_start_for(at.y, at.height, view.y, y);
  // Scroll keeps within what there is to scroll over.
  if (to_x != x || to_y != y) Scroll(to_x, to_y);
}

void Screen::scroll_by_wheel(wxMouseEvent& event) {
  if (event.GetWheelDelta() <= 0) return;
  const bool across = event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL;
  // A line of text a line of the wheel, as a list moves; what is left of a
  // line (a touchpad's small steps) adds up.
  wheel_left_ += static_cast<double>(event.GetWheelRotation()) * event.GetLinesPerAction() * GetCharHeight() /
                 event.GetWheelDelta();
  const int pixels = static_cast<int>(wheel_left_);
  if (pixels == 0) return;
  wheel_left_ -= pixels;
  int x = 0, y = 0;
  GetViewStart(&x, &y);
  // The wheel turned away from the user (a positive rotation) shows what
  // lies above.
  if (across) {
    Scroll(std::max(0, x + pixels), -1);
  } else {
    Scroll(-1, std::max(0, y - pixels));
  }
}

void Screen::AddChild(wxWindowBase* child) {
  wxScrolled<wxPanel>::AddChild(child);
#ifdef __WXGTK__
  // GTK's Tab chain of the window lists only the screens that had controls
  // when it was built; a screen that makes its controls after loading would
  // be left out, and Tab from inside it would drop the focus.
  if (wxWindow* parent = GetParent()) parent->m_dirtyTabOrder = true;
#endif
}

FlowSizer* Screen::flow() {
  wxSizer* sizer = GetSizer();
  if (!sizer) return nullptr;
  if (auto* lines = dynamic_cast<FlowSizer*>(sizer)) return lines;
  // The screen's own sizer (and every row it keeps a pointer to) lives on
  // inside the flow, which now owns it.
  auto* lines = new FlowSizer(sizer);
  SetSizer(lines, false);
  return lines;
}

wxSize Screen::least_at(int width) {
  if (FlowSizer* f = flow()) return f->least_at(width);
  // What its controls cover; a scrolled window's own best size is only its
  // scroll bars'.
  return wxPanel::DoGetBestSize();
}

wxSize Screen::natural_at(int width) {
  if (FlowSizer* f = flow()) return f->natural_at(width);
  return wxPanel::DoGetBestSize();
}

bool Screen::bar_fits(int orientation, int length) const {
  auto* scrolled = static_cast<GtkWidget*>(GetHandle());
  if (!scrolled || !GTK_IS_SCROLLED_WINDOW(scrolled)) return false;
  // Before the window has its size (a screen is first laid out at a few
  // pixels) a bar would be given less than GTK draws it at.
  int least = 0;
  if (orientation == wxVERTICAL) {
    gtk_widget_get_preferred_height(gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(scrolled)), &least, nullptr);
  } else {
    gtk_widget_get_preferred_width(gtk_scrolled_window_get_hscrollbar(GTK_SCROLLED_WINDOW(scrolled)), &least, nullptr);
  }
  return length >= least;
}

void Screen::size_within(const wxSize& room) {
  auto* scrolled = static_cast<GtkWidget*>(GetHandle());
  if (scrolled && GTK_IS_SCROLLED_WINDOW(scrolled)) {
    GtkPolicyType across = GTK_POLICY_NEVER, down = GTK_POLICY_NEVER;
    gtk_scrolled_window_get_policy(GTK_SCROLLED_WINDOW(scrolled), &across, &down);
    const bool across_fits = across == GTK_POLICY_NEVER || bar_fits(wxHORIZONTAL, room.x);
    const bool down_fits = down == GTK_POLICY_NEVER || bar_fits(wxVERTICAL, room.y);
    // Layout shows a bar again where the content needs it and it fits.
    auto kept = [](GtkPolicyType policy) {
      return policy == GTK_POLICY_NEVER ? wxSHOW_SB_NEVER
             : policy == GTK_POLICY_ALWAYS ? wxSHOW_SB_ALWAYS
                                           : wxSHOW_SB_DEFAULT;
    };
    if (!across_fits || !down_fits)
      ShowScrollbars(across_fits ? kept(across) : wxSHOW_SB_NEVER, down_fits ? kept(down) : wxSHOW_SB_NEVER);
  }
  SetSize(0, 0, room.x, room.y);
  Layout();
}

void Screen::ScrollWindow(int dx, int dy, const wxRect*) {
  // wxWidgets' own scroll on GTK moves the allocation of every control,
  // hidden ones too, which GTK refuses with a warning for each.
  for (wxWindow* child : GetChildren()) {
    if (!child->IsTopLevel()) child->Move(child->GetPosition() + wxPoint(dx, dy));
  }
  Refresh();
}

wxSize Screen::GetBestVirtualSize() const {
  wxSize size = GetClientSize();
  size.IncTo(const_cast<Screen*>(this)->least_at(size.x));
  return size;
}

bool Screen::Layout() {
  // Laid out in less than it needs, GTK would size its controls below their
  // own borders: what does not fit in the window scrolls.
  if (flow() && !laying_out_) {
    laying_out_ = true;
    const int width = GetClientSize().x;
    const wxSize need = least_at(width);
    // More than it needed in the same width: its content grew, and the
    // window grows with it where it can. A window the user made smaller
    // (its lines wrap anew) stays as they made it.
    const bool grew = width == laid_width_ && (need.x > laid_need_.x || need.y > laid_need_.y);
    laid_width_ = width;
    laid_need_ = need;
    if (grew && IsShown() && !growing_) {
      growing_ = true;
      // Up to the window that shows it, which fits itself anew.
      wxCommandEvent grown(EVT_SCREEN_GREW);
      grown.SetEventObject(this);
      ProcessWindowEvent(grown);
      growing_ = false;
    }
    const wxSize fits = GetBestVirtualSize();
    // A scroll bar only where the content goes past the view: GTK holds a
    // window that may show one no smaller than the bar, which is more than
    // a screen of one line needs.
    const wxSize view = GetClientSize();
    ShowScrollbars(fits.x > view.x && bar_fits(wxHORIZONTAL, view.x) ? wxSHOW_SB_DEFAULT : wxSHOW_SB_NEVER,
                   fits.y > view.y && bar_fits(wxVERTICAL, view.y) ? wxSHOW_SB_DEFAULT : wxSHOW_SB_NEVER);
    if (fits != GetVirtualSize()) SetVirtualSize(fits);  // lays it out again
    laying_out_ = false;
  }
  return wxScrolled<wxPanel>::Layout();
}

Navigator* Screen::navigator() const {
  auto* host = dynamic_cast<ScreenHost*>(GetParent());
  return host ? &host->navigator() : nullptr;
}

bool Screen::typed() const { return discard_guard_ && discard_guard_->typed(); }

bool Screen::may_discard() { return !discard_guard_ || discard_guard_->may_discard(); }

std::vector<std::string> Screen::typed_texts() const {
  return discard_guard_ ? discard_guard_->typed_texts() : std::vector<std::string>{};
}

wxWindow* Screen::first_focus() const {
  if (wxWindow* w = first_focus_.get()) return w;
  return first_focusable(const_cast<Screen*>(this));
}

void Screen::stop_loads() {
  token()->closed.store(true);
  for (auto& g : token()->generation) ++g;
}

int destroys_pending() { return pending; }

void destroy_later(wxWindow* window) {
  if (!window) return;
  // Its loads end now; the hidden screen only waits to be destroyed.
  if (auto* screen = dynamic_cast<Screen*>(window)) screen->stop_loads();
  window->Hide();
  wxWeakRef<wxWindow> ref(window);
  if (!wxTheApp) return;
  auto* timer = new wxTimer;
  ++pending;
  timer->Bind(wxEVT_TIMER, [ref, timer](wxTimerEvent&) {
    // A modal box opened from one of the window's own handlers runs a
    // loop of its own, with that handler still below it: wait it out.
    if (wxEventLoopBase::GetActive() != wxTheApp->GetMainLoop()) {
      timer->StartOnce(kKeepHiddenMs);
      return;
    }
    if (wxWindow* w = ref.get()) w->Destroy();
    --pending;
    // Not inside its own handler.
    wxTheApp->CallAfter([timer] { delete timer; });
  });
  timer->StartOnce(kKeepHiddenMs);
}

namespace {

void keep_caret(wxTextCtrl* box, bool at_end) {
  auto place = [at_end](wxTextCtrl* b) {
    if (at_end) {
      b->SetInsertionPointEnd();
    } else {
      b->SetInsertionPoint(0);
    }
  };
  place(box);
  // GTK selects the whole text each time the box is given the focus, and
  // a window manager may give it again when it activates the window, after
  // the box's first focus; so the caret goes back on every focus until the
  // user has pressed a key in the box.
  auto touched = std::make_shared<bool>(false);
  box->Bind(wxEVT_KEY_DOWN, [touched](wxKeyEvent& e) {
    *touched = true;
    e.Skip();
  });
  box->Bind(wxEVT_SET_FOCUS, [box, place, touched](wxFocusEvent& e) {
    e.Skip();
    if (*touched) return;
    wxWeakRef<wxTextCtrl> ref(box);
    box->CallAfter([ref, place, touched] {
      if (ref && !*touched) place(ref.get());
    });
  });
}

}  // namespace

void keep_caret_at_end(wxTextCtrl* box) { keep_caret(box, true); }
void keep_caret_at_start(wxTextCtrl* box) { keep_caret(box, false); }

void add_to_row(wxSizer* row, wxWindow* control, int proportion) {
  row->Add(control, proportion, wxEXPAND | wxALIGN_LEFT | wxALL, 5);
}

#include "program/toolkit/dialog_fit.h"

#include <gtk/gtk.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <vector>

namespace {

// A control's border in the dialogs' sizers, on both sides.
constexpr int kBorders = 10;
// The least a list or a text box keeps, in lines.
constexpr int kFewestLines = 3;
// A list is no wider than this many characters: a longer row scrolls
// sideways instead of making the dialog as wide as the row.
constexpr int kListColumns = 60;
const wxSize kLeastFrame(8, 40);

GtkWidget* widget_of(const wxWindow* window) { return static_cast<GtkWidget*>(window->GetHandle()); }

using fitting::scrolls;
using fitting::toolkit_least;

// The shown controls of `window`, depth first; other top-level windows (a
// dialog opened over it) are not its own.
void collect(wxWindow* window, std::vector<wxWindow*>& out) {
  for (wxWindow* child : window->GetChildren()) {
    if (child->IsTopLevel() || !child->IsShown()) continue;
    out.push_back(child);
    collect(child, out);
  }
}

// A label that wraps breaks a word longer than its line too. Its text
// stays as it is: the screen reader reads it whole.
void break_words(GtkLabel* label) {
  gtk_label_set_line_wrap_mode(label, PANGO_WRAP_WORD_CHAR);
  // The label keeps the layout it made with the old mode until its wrapping
  // is switched.
  gtk_label_set_line_wrap(label, FALSE);
  gtk_label_set_line_wrap(label, TRUE);
}

// A label wider than `width` wraps at that width (between words where it
// can, inside a word that is longer than the line); its text stays as it
// is, so the screen reader still reads it whole.
void wrap_label(wxStaticText* label, int width) {
  GtkWidget* widget = widget_of(label);
  if (!widget || !GTK_IS_LABEL(widget) || label->GetBestSize().x <= width) return;
  fitting::wrap_words(label);
  int least = 0, natural = 0;
  gtk_widget_get_preferred_height_for_width(widget, width, &least, &natural);
  label->SetMinSize(wxSize(width, std::max(least, natural)));
}

// A control that can give up height down to `floor`.
struct Shrinkable {
  wxWindow* window;
  int width;
  int from;
  int floor;
};

void set_heights(const std::vector<Shrinkable>& controls, double share) {
  for (const Shrinkable& c : controls)
    c.window->SetMinSize(wxSize(c.width, c.floor + static_cast<int>((c.from - c.floor) * share)));
}

// A message box (GTK's own) wraps its text between words only: a word
// longer than a line (an address, a string of letters Reddit sent) made it
// as wide as the word. It breaks such a word too; the text stays whole.
gboolean wrap_message_box(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
  auto* widget = static_cast<GtkWidget*>(g_value_get_object(&params[0]));
  if (!GTK_IS_MESSAGE_DIALOG(widget)) return TRUE;
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(widget));
  GList* children = area ? gtk_container_get_children(GTK_CONTAINER(area)) : nullptr;
  for (GList* c = children; c; c = c->next)
    if (GTK_IS_LABEL(c->data)) break_words(GTK_LABEL(c->data));
  g_list_free(children);
  return TRUE;  // stay hooked
}

class FitToScreen : public wxDialogLayoutAdapter {
 public:
  bool CanDoLayoutAdaptation(wxDialog* dialog) override { return dialog && dialog->GetSizer(); }
  bool DoLayoutAdaptation(wxDialog* dialog) override {
    fit_to_screen(*dialog);
    return true;
  }
};

}  // namespace

wxRect screen_room(const wxWindow* window) {
  int display = wxNOT_FOUND;
  const wxWindow* parent = window ? window->GetParent() : nullptr;
  if (parent && parent->IsShown()) display = wxDisplay::GetFromWindow(parent);
  if (display == wxNOT_FOUND && window) display = wxDisplay::GetFromWindow(window);
  if (display == wxNOT_FOUND) display = 0;
  return wxDisplay(static_cast<unsigned>(display)).GetClientArea();
}

void fit_to_screen(wxDialog& dialog) {
  wxSizer* sizer = dialog.GetSizer();
  if (!sizer) return;
  wxRect room = screen_room(&dialog);
  if (room.width <= 0 || room.height <= 0) return;
  const wxSize inside = fitting::room_inside(dialog, room);
  const int widest = inside.x - kBorders;

  std::vector<wxWindow*> controls;
  collect(&dialog, controls);
  for (wxWindow* w : controls)
    if (auto* label = dynamic_cast<wxStaticText*>(w)) wrap_label(label, widest);

  std::vector<Shrinkable> shrinkable;
  for (wxWindow* w : controls) {
    if (dynamic_cast<wxStaticText*>(w)) continue;
    wxSize least = toolkit_least(w);
    wxSize now = w->GetEffectiveMinSize();
    if (!scrolls(w)) {
      // wxWidgets sizes a text box a few pixels below the height GTK's
      // theme gives it.
      if (now.x < least.x || now.y < least.y) w->SetMinSize(wxSize(std::max(now.x, least.x), std::max(now.y, least.y)));
      continue;
    }
    int width = std::min(now.x, widest);
    // A list's width comes from its longest row unless it was given one.
    if (dynamic_cast<wxListBox*>(w) && w->GetMinSize().x < 0)
      width = std::min(width, kListColumns * w->GetCharWidth());
    width = std::max(width, least.x);
    int floor = std::max(least.y, kFewestLines * w->GetCharHeight() + kBorders);
    // Held at that: rows that come later scroll rather than grow the list.
    w->SetMinSize(wxSize(width, now.y));
    if (now.y > floor) shrinkable.push_back({w, width, now.y, floor});
  }

  // As much height as the screen has: every list and text box gives up the
  // same share of what it has above its least, the smallest share that is
  // enough.
  if (sizer->GetMinSize().y > inside.y && !shrinkable.empty()) {
    set_heights(shrinkable, 0.0);
    if (sizer->GetMinSize().y <= inside.y) {
      double low = 0.0, high = 1.0;
      for (int step = 0; step < 16; ++step) {
        double middle = (low + high) / 2;
        set_heights(shrinkable, middle);
        (sizer->GetMinSize().y <= inside.y ? low : high) = middle;
      }
      set_heights(shrinkable, low);
    }
  }

  // The dialog keeps the size it was given where the screen has room for
  // it, and is never smaller than its content needs.
  const wxSize least = sizer->GetMinSize();
  const wxSize now = dialog.GetClientSize();
  dialog.SetMinClientSize(least);
  dialog.SetClientSize(wxSize(std::max(least.x, std::min(now.x, inside.x)), std::max(least.y, std::min(now.y, inside.y))));
  dialog.Layout();
}

namespace fitting {

bool scrolls(const wxWindow* window) {
  GtkWidget* widget = widget_of(window);
  return widget && GTK_IS_SCROLLED_WINDOW(widget);
}

// wxWidgets holds each control at the size it laid it out at by a size
// request, which GTK counts in its least: the widget's own measure is
// asked instead, with its margins.
wxSize toolkit_least(const wxWindow* window) {
  GtkWidget* widget = widget_of(window);
  if (!widget) return wxSize(0, 0);
  GtkWidgetClass* klass = GTK_WIDGET_GET_CLASS(widget);
  int width = 0, natural_width = 0, height = 0, natural_height = 0;
  klass->get_preferred_width(widget, &width, &natural_width);
  klass->get_preferred_height(widget, &height, &natural_height);
  return wxSize(width + gtk_widget_get_margin_start(widget) + gtk_widget_get_margin_end(widget),
                height + gtk_widget_get_margin_top(widget) + gtk_widget_get_margin_bottom(widget));
}

void wrap_words(wxStaticText* label) {
  GtkWidget* widget = label ? widget_of(label) : nullptr;
  if (!widget || !GTK_IS_LABEL(widget)) return;
  GtkLabel* gtk_label = GTK_LABEL(widget);
  if (gtk_label_get_line_wrap(gtk_label) && gtk_label_get_line_wrap_mode(gtk_label) == PANGO_WRAP_WORD_CHAR) return;
  break_words(gtk_label);
}

wxSize room_inside(const wxTopLevelWindow& window, const wxRect& room) {
  // A frame with a resize handle is larger than a dialog's.
  const wxSize frame = room.GetSize() - window.WindowToClientSize(room.GetSize());
  return room.GetSize() - wxSize(std::max(frame.x, kLeastFrame.x), std::max(frame.y, kLeastFrame.y));
}

}  // namespace fitting

int share_of(const wxWindow* control) { return control && scrolls(control) ? 1 : 0; }

void install_dialog_fit() {
  static bool done = false;
  if (done) return;
  done = true;
  wxDialog::EnableLayoutAdaptation(true);
  // wxWidgets deletes the adapter in place at its end; the one it had is ours to delete.
  delete wxDialog::SetLayoutAdapter(new FitToScreen);
  // GTK realizes a window it shows, then sizes it, then maps it: the box
  // opens at the size its changed labels give it.
  g_signal_add_emission_hook(g_signal_lookup("realize", GTK_TYPE_WIDGET), 0, wrap_message_box, nullptr, nullptr);
}




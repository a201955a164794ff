#include "program/toolkit/input_holders.h"

#include <gtk/gtk.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace input_holders {
namespace {

// Numbered in the order they opened. A dialog's loop may run a while
// before GTK shows it (wxWidgets waits for the window manager's frame
// sizes), so GTK's grab alone does not tell that one is up.

HolderEvents events;
unsigned long holders_opened = 0;
unsigned long widgets_changed = 0;

struct OpenModal {
  wxWeakRef<wxDialog> dialog;
  unsigned long number;
};
std::vector<OpenModal>& open_modals() {
  static std::vector<OpenModal> open;
  return open;
}

struct OpenMenu {
  GtkWidget* menu;  // weak: null once destroyed
  unsigned long number;
  // Popped up: shown in its own shown window.
  bool up() const {
    return menu && gtk_widget_get_visible(menu) && gtk_widget_get_visible(gtk_widget_get_toplevel(menu));
  }
};
std::vector<OpenMenu*>& open_menus() {
  static std::vector<OpenMenu*> open;
  return open;
}

// The innermost modal dialog still up; null when none.
const OpenModal* innermost_modal() {
  const auto& open = open_modals();
  for (auto m = open.rbegin(); m != open.rend(); ++m)
    if (m->dialog) return &*m;
  return nullptr;
}

void opened(Holder kind, unsigned long number) {
  if (events.opened) events.opened(kind, number);
}

void closed(unsigned long number) {
  if (events.closed) events.closed(number);
}

class ModalWatch : public wxModalDialogHook {
 protected:
  int Enter(wxDialog* dialog) override {
    open_modals().push_back({dialog, ++holders_opened});
    opened(Holder::dialog, holders_opened);
    return wxID_NONE;
  }
  void Exit(wxDialog* dialog) override {
    std::erase_if(open_modals(), [dialog](const OpenModal& m) {
      if (m.dialog && m.dialog.get() != dialog) return false;
      closed(m.number);
      return true;
    });
  }
};

void forget_menu(GtkWidget* menu) {
  std::erase_if(open_menus(), [menu](OpenMenu* m) {
    if (m->menu && m->menu != menu) return false;
    if (m->menu) g_object_remove_weak_pointer(G_OBJECT(m->menu), reinterpret_cast<gpointer*>(&m->menu));
    closed(m->number);
    delete m;
    return true;
  });
}

gboolean on_shown(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
  ++widgets_changed;
  auto* widget = static_cast<GtkWidget*>(g_value_get_object(&params[0]));
  if (!GTK_IS_MENU(widget)) return TRUE;
  forget_menu(widget);
  auto* open = new OpenMenu{widget, ++holders_opened};
  g_object_add_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer*>(&open->menu));
  open_menus().push_back(open);
  opened(Holder::menu, open->number);
  return TRUE;  // stay hooked
}

gboolean on_hidden(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
  ++widgets_changed;
  auto* widget = static_cast<GtkWidget*>(g_value_get_object(&params[0]));
  if (GTK_IS_MENU(widget)) forget_menu(widget);
  return TRUE;
}

// The program's window whose widget is `top`; null for another (GTK's own
// message boxes, a menu's).
wxWindow* program_window(GtkWidget* top) {
  for (wxWindow* w : wxTopLevelWindows)
    if (static_cast<GtkWidget*>(w->GetHandle()) == top) return w;
  return nullptr;
}

}  // namespace
}  // namespace input_holders

void watch_input_holders(HolderEvents events) {
  namespace ih = input_holders;
  static bool done = false;
  if (done) return;
  done = true;
  ih::events = std::move(events);
  g_signal_add_emission_hook(g_signal_lookup("show", GTK_TYPE_WIDGET), 0, ih::on_shown, nullptr, nullptr);
  g_signal_add_emission_hook(g_signal_lookup("hide", GTK_TYPE_WIDGET), 0, ih::on_hidden, nullptr, nullptr);
  // A static, not a heap object: wx's list of hooks is gone before the
  // leak check looks at what is left.
  static ih::ModalWatch watch;
  watch.Register();
}

unsigned long innermost_holder() {
  namespace ih = input_holders;
  unsigned long n = ih::innermost_modal() ? ih::innermost_modal()->number : 0;
  for (const ih::OpenMenu* m : ih::open_menus())
    if (m->up()) n = std::max(n, m->number);
  return n;
}

unsigned long screen_changes() { return input_holders::widgets_changed; }

Holder held_off_by(GtkWidget* widget) {
  namespace ih = input_holders;
  if (!widget) return Holder::none;
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  bool menu_up = false, in_menu = false;
  for (const ih::OpenMenu* m : ih::open_menus()) {
    if (!m->up()) continue;
    menu_up = true;
    if (gtk_widget_get_toplevel(m->menu) == top) in_menu = true;
  }
  if (menu_up && !in_menu) return Holder::menu;
  if (const ih::OpenModal* modal = ih::innermost_modal())
    if (top != static_cast<GtkWidget*>(modal->dialog->GetHandle()) && ih::program_window(top)) return Holder::dialog;
  GtkWindowGroup* group = gtk_window_get_group(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr);
  GtkWidget* grab = group ? gtk_window_group_get_current_grab(group) : nullptr;
  if (!grab || !GTK_IS_WINDOW(grab) || !gtk_window_get_modal(GTK_WINDOW(grab))) return Holder::none;
  return widget != grab && !gtk_widget_is_ancestor(widget, grab) ? Holder::dialog : Holder::none;
}

bool widget_shown(GtkWidget* widget) {
  for (GtkWidget* w = widget; w; w = gtk_widget_get_parent(w)) {
    if (gtk_widget_get_parent(w) || !GTK_IS_WINDOW(w)) {
      if (!gtk_widget_get_visible(w)) return false;
      continue;
    }
    wxWindow* top = input_holders::program_window(w);
    return top ? top->IsShown() : gtk_widget_get_visible(w);
  }
  return false;  // in no window
}

#include "program/core/a11y.h"

#include <gtk/gtk.h>
#include <gtk/gtk-a11y.h>
#include <wx/window.h>

#include "program/core/screen.h"

namespace {

// The first widget below `container` that takes the focus; null when none.
GtkWidget* first_focusable(GtkWidget* container) {
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(container));
  for (GList* c = children; c && !found; c = c->next) {
    auto* child = GTK_WIDGET(c->data);
    if (gtk_widget_get_can_focus(child)) {
      found = child;
    } else if (GTK_IS_CONTAINER(child)) {
      found = first_focusable(child);
    }
  }
  g_list_free(children);
  return found;
}

GtkWidget* focus_widget(GtkWidget* outer) {
  // A slider with value labels is a box around the scale that takes the
  // focus.
  if (outer && GTK_IS_BOX(outer) && !gtk_widget_get_can_focus(outer)) {
    if (GtkWidget* inner = first_focusable(outer)) return inner;
  }
  if (outer && GTK_IS_SCROLLED_WINDOW(outer)) {
    if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(outer))) {
      // A text or tree view sits in the scrolled window directly; some
      // widgets get a viewport in between.
      if (GTK_IS_VIEWPORT(child)) {
        if (GtkWidget* inner = gtk_bin_get_child(GTK_BIN(child))) return inner;
      }
      return child;
    }
  }
  return outer;
}

void name_widget(GtkWidget* widget, const std::string& name) {
  if (!widget) return;
  if (AtkObject* acc = gtk_widget_get_accessible(widget)) atk_object_set_name(acc, name.c_str());
}

// GTK's own header-cell answers, kept to call through.
GPtrArray* (*gtk_row_headers)(AtkTableCell*) = nullptr;
GPtrArray* (*gtk_column_headers)(AtkTableCell*) = nullptr;

GPtrArray* never_null(GPtrArray* cells) { return cells ? cells : g_ptr_array_new_with_free_func(g_object_unref); }

GPtrArray* row_headers(AtkTableCell* cell) { return never_null(gtk_row_headers ? gtk_row_headers(cell) : nullptr); }
GPtrArray* column_headers(AtkTableCell* cell) {
  return never_null(gtk_column_headers ? gtk_column_headers(cell) : nullptr);
}

// A button, label or window whose widget is destroyed while its accessible
// lives on (a screen reader, or the accessibility bridge, still holds it)
// answers no state set at all where ATK asks for one, and a window no
// children; the bridge's walk of its objects then logs criticals. Such an
// object answers "defunct" and no children instead: one slot per class, so
// a class's own chain-up still reaches the answer it replaced.
template <int Slot>
struct DefunctSafe {
  static inline AtkStateSet* (*gtk_states)(AtkObject*) = nullptr;
  static inline gint (*gtk_count)(AtkObject*) = nullptr;
  static inline AtkObject* (*gtk_child)(AtkObject*, gint) = nullptr;

  static bool defunct(AtkObject* obj) {
    return GTK_IS_ACCESSIBLE(obj) && !gtk_accessible_get_widget(GTK_ACCESSIBLE(obj));
  }
  static AtkStateSet* states(AtkObject* obj) {
    if (AtkStateSet* set = gtk_states ? gtk_states(obj) : nullptr) return set;
    AtkStateSet* set = atk_state_set_new();
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  static gint count(AtkObject* obj) { return defunct(obj) || !gtk_count ? 0 : gtk_count(obj); }
  static AtkObject* child(AtkObject* obj, gint i) { return defunct(obj) || !gtk_child ? nullptr : gtk_child(obj, i); }
  static void mend(GType type) {
    // The class stays referenced for the life of the process.
    auto* klass = ATK_OBJECT_CLASS(g_type_class_ref(type));
    gtk_states = klass->ref_state_set;
    gtk_count = klass->get_n_children;
    gtk_child = klass->ref_child;
    klass->ref_state_set = states;
    klass->get_n_children = count;
    klass->ref_child = child;
  }
};

struct PendingName {
  std::string caption;
  int tries = 0;
};

// Polls from the box's own modal loop until the box is there.
gboolean name_message_box(gpointer data) {
  auto* pending = static_cast<PendingName*>(data);
  GList* windows = gtk_window_list_toplevels();
  bool named = false;
  for (GList* w = windows; w; w = w->next) {
    auto* widget = GTK_WIDGET(w->data);
    if (!GTK_IS_MESSAGE_DIALOG(widget) || !gtk_widget_get_visible(widget)) continue;
    name_widget(widget, pending->caption);
    named = true;
  }
  g_list_free(windows);
  if (named || ++pending->tries > 100) {
    delete pending;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

// GTK reports a plain top-level window as a frame even when it is a dialog, so a screen reader never says
// "dialog" for our own dialogs; message boxes keep their alert role.
gboolean dialog_role_on_realize(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
  auto* widget = static_cast<GtkWidget*>(g_value_get_object(&params[0]));
  if (GTK_IS_WINDOW(widget) && gtk_window_get_type_hint(GTK_WINDOW(widget)) == GDK_WINDOW_TYPE_HINT_DIALOG) {
    AtkObject* acc = gtk_widget_get_accessible(widget);
    if (acc && atk_object_get_role(acc) == ATK_ROLE_FRAME) atk_object_set_role(acc, ATK_ROLE_DIALOG);
  }
  return TRUE;  // stay hooked
}

}  // namespace

void name_next_message_box(const std::string& caption) {
  g_timeout_add(10, name_message_box, new PendingName{caption});
}

void install_accessibility_fixes() {
  static bool done = false;
  if (done) return;
  done = true;
  // Every list row and tree node a screen reader reads is one of these.
  auto* klass = g_type_class_ref(GTK_TYPE_CELL_ACCESSIBLE);
  auto* iface = static_cast<AtkTableCellIface*>(g_type_interface_peek(klass, ATK_TYPE_TABLE_CELL));
  if (iface) {
    gtk_row_headers = iface->get_row_header_cells;
    gtk_column_headers = iface->get_column_header_cells;
    iface->get_row_header_cells = row_headers;
    iface->get_column_header_cells = column_headers;
  }
  // The class stays referenced for the life of the process, as the table does.
  g_signal_add_emission_hook(g_signal_lookup("realize", GTK_TYPE_WIDGET), 0, dialog_role_on_realize, nullptr,
                             nullptr);
  DefunctSafe<0>::mend(GTK_TYPE_BUTTON_ACCESSIBLE);
  DefunctSafe<1>::mend(GTK_TYPE_LABEL_ACCESSIBLE);
  DefunctSafe<2>::mend(GTK_TYPE_WINDOW_ACCESSIBLE);
}

void set_accessible_name(wxWindow* window, const std::string& name) {
  if (!window) return;
  window->SetName(wxs(name));
  auto* outer = static_cast<GtkWidget*>(window->GetHandle());
  name_widget(outer, name);
  GtkWidget* inner = focus_widget(outer);
  if (inner != outer) name_widget(inner, name);
}

void set_dialog_role(wxWindow* window) {
  if (!window) return;
  if (auto* widget = static_cast<GtkWidget*>(window->GetHandle()))
    if (AtkObject* acc = gtk_widget_get_accessible(widget)) atk_object_set_role(acc, ATK_ROLE_DIALOG);
}

std::string accessible_name(wxWindow* window) {
  if (!window) return {};
  GtkWidget* inner = focus_widget(static_cast<GtkWidget*>(window->GetHandle()));
  if (!inner) return {};
  AtkObject* acc = gtk_widget_get_accessible(inner);
  const char* name = acc ? atk_object_get_name(acc) : nullptr;
  return name ? name : "";
}

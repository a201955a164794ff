#include "program/toolkit/a11y.h"

#include <gtk/gtk.h>
#include <gtk/gtk-a11y.h>
#include <wx/window.h>

#include <algorithm>
#include <vector>

#include "program/toolkit/action_requests.h"
#include "program/toolkit/own_labels.h"
#include "program/toolkit/wx_text.h"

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
  keep_own_name(widget, name);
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

// A button, label, window, entry or text view whose widget is destroyed while its accessible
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
gboolean on_window_realized(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
  auto* widget = static_cast<GtkWidget*>(g_value_get_object(&params[0]));
  if (GTK_IS_WINDOW(widget) && gtk_window_get_type_hint(GTK_WINDOW(widget)) == GDK_WINDOW_TYPE_HINT_DIALOG) {
    AtkObject* acc = gtk_widget_get_accessible(widget);
    if (acc && atk_object_get_role(acc) == ATK_ROLE_FRAME) atk_object_set_role(acc, ATK_ROLE_DIALOG);
  }
  return TRUE;  // stay hooked
}

// ---- what a screen reader walks through ----
//
// wxWidgets gives the frame a box around its client area, the client area
// a container of its own, and each screen another: four levels of "filler"
// and "panel" between the window and a list, walked on every event a
// screen reader handles, and the screens kept to go back to stay in them,
// hidden, with all their controls. Here the containers the program marks
// (flatten_for_screen_reader) hand their shown children to the level above,
// and hidden windows of wxWidgets' containers are left out, as a plain GTK
// window with a list shows it.

GQuark flattened_quark() {
  static GQuark q = g_quark_from_static_string("quorva-flattened");
  return q;
}

bool flattened(GtkWidget* w) { return w && g_object_get_qdata(G_OBJECT(w), flattened_quark()); }

// wxWidgets' own container of child windows; hidden children of it are
// hidden windows, not parts of a shown control.
bool wx_container(GtkWidget* w) {
  static GType type = 0;
  if (!type) type = g_type_from_name("wxPizza");
  return type && w && G_TYPE_CHECK_INSTANCE_TYPE(w, type);
}

// The children a screen reader is shown of `container`, in order; with
// `as_shown` counted as shown whatever it is now.
void shown_children(GtkWidget* container, std::vector<GtkWidget*>& out, GtkWidget* as_shown = nullptr) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(container));
  for (GList* c = children; c; c = c->next) {
    auto* child = GTK_WIDGET(c->data);
    if (wx_container(container) && child != as_shown && !gtk_widget_get_visible(child)) continue;
    if (flattened(child) && GTK_IS_CONTAINER(child)) {
      shown_children(child, out, as_shown);
    } else {
      out.push_back(child);
    }
  }
  g_list_free(children);
}

// Whether the generic answers need mending for `container`: it holds a
// flattened child or is one of wxWidgets' containers.
bool mended(GtkWidget* container) {
  if (!container || !GTK_IS_CONTAINER(container)) return false;
  if (wx_container(container) || flattened(container)) return true;
  bool any = false;
  GList* children = gtk_container_get_children(GTK_CONTAINER(container));
  for (GList* c = children; c && !any; c = c->next) any = flattened(GTK_WIDGET(c->data));
  g_list_free(children);
  return any;
}

GtkWidget* widget_of(AtkObject* acc) {
  return GTK_IS_ACCESSIBLE(acc) ? gtk_accessible_get_widget(GTK_ACCESSIBLE(acc)) : nullptr;
}

// The container a screen reader sees as `widget`'s parent.
GtkWidget* shown_parent(GtkWidget* widget) {
  GtkWidget* p = gtk_widget_get_parent(widget);
  while (p && flattened(p)) p = gtk_widget_get_parent(p);
  return p;
}

gint (*gtk_container_n_children)(AtkObject*) = nullptr;
AtkObject* (*gtk_container_ref_child)(AtkObject*, gint) = nullptr;
AtkObject* (*gtk_widget_parent)(AtkObject*) = nullptr;
gint (*gtk_widget_index_in_parent)(AtkObject*) = nullptr;

// A top-level window answers with its own (it adds its popovers, which
// this program has none of).
gint (*gtk_window_n_children)(AtkObject*) = nullptr;
AtkObject* (*gtk_window_ref_child)(AtkObject*, gint) = nullptr;

gint shown_count(AtkObject* acc, gint (*gtk_answer)(AtkObject*)) {
  GtkWidget* w = widget_of(acc);
  if (!mended(w)) return gtk_answer(acc);
  std::vector<GtkWidget*> children;
  shown_children(w, children);
  return static_cast<gint>(children.size());
}

AtkObject* shown_child(AtkObject* acc, gint i, AtkObject* (*gtk_answer)(AtkObject*, gint)) {
  GtkWidget* w = widget_of(acc);
  if (!mended(w)) return gtk_answer(acc, i);
  std::vector<GtkWidget*> children;
  shown_children(w, children);
  if (i < 0 || static_cast<std::size_t>(i) >= children.size()) return nullptr;
  AtkObject* child = gtk_widget_get_accessible(children[static_cast<std::size_t>(i)]);
  return child ? ATK_OBJECT(g_object_ref(child)) : nullptr;
}

gint container_n_children(AtkObject* acc) { return shown_count(acc, gtk_container_n_children); }
AtkObject* container_ref_child(AtkObject* acc, gint i) { return shown_child(acc, i, gtk_container_ref_child); }
gint window_n_children(AtkObject* acc) { return shown_count(acc, gtk_window_n_children); }
AtkObject* window_ref_child(AtkObject* acc, gint i) { return shown_child(acc, i, gtk_window_ref_child); }

AtkObject* widget_parent(AtkObject* acc) {
  GtkWidget* w = widget_of(acc);
  GtkWidget* real = w ? gtk_widget_get_parent(w) : nullptr;
  if (!real || !flattened(real)) return gtk_widget_parent(acc);
  GtkWidget* shown = shown_parent(w);
  return shown ? gtk_widget_get_accessible(shown) : gtk_widget_parent(acc);
}

gint widget_index_in_parent(AtkObject* acc) {
  GtkWidget* w = widget_of(acc);
  GtkWidget* parent = w ? shown_parent(w) : nullptr;
  if (!parent || !mended(parent) || acc->accessible_parent) return gtk_widget_index_in_parent(acc);
  std::vector<GtkWidget*> children;
  shown_children(parent, children);
  auto at = std::find(children.begin(), children.end(), w);
  return at == children.end() ? -1 : static_cast<gint>(at - children.begin());
}

// A window of wxWidgets' shown or hidden: the screen reader hears that it
// came or went from the container it is seen in, and each of a flattened
// one's shown children with it.
void announce(GtkWidget* widget, bool added) {
  GtkWidget* real = gtk_widget_get_parent(widget);
  if (!real || !wx_container(real)) return;
  GtkWidget* parent = shown_parent(widget);
  // What a screen reader cannot see is not told of (a screen made while
  // hidden): nor is an accessible object made for it before its time.
  if (!parent || !gtk_widget_is_visible(parent)) return;
  AtkObject* parent_acc = gtk_widget_get_accessible(parent);
  if (!parent_acc) return;
  std::vector<GtkWidget*> moved;
  if (flattened(widget) && GTK_IS_CONTAINER(widget)) {
    shown_children(widget, moved);
  } else {
    moved.push_back(widget);
  }
  // Indexes as the screen reader sees them with the window shown.
  std::vector<GtkWidget*> shown;
  shown_children(parent, shown, widget);
  const char* signal = added ? "children-changed::add" : "children-changed::remove";
  for (GtkWidget* m : moved) {
    auto at = std::find(shown.begin(), shown.end(), m);
    if (at == shown.end()) continue;
    g_signal_emit_by_name(parent_acc, signal, static_cast<gint>(at - shown.begin()), gtk_widget_get_accessible(m));
  }
}

gboolean on_show(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
  announce(static_cast<GtkWidget*>(g_value_get_object(&params[0])), true);
  return TRUE;
}

gboolean on_hide(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
  announce(static_cast<GtkWidget*>(g_value_get_object(&params[0])), false);
  return TRUE;
}

// Replaces `was` by `now` in `slot` of the class of `type`. A subclass made
// before (the accessibility bridge makes the window's as it loads) copied
// the answer it inherits, so each is mended where it still has GTK's.
template <class F>
void mend(GType type, F AtkObjectClass::*slot, F was, F now) {
  auto* klass = static_cast<AtkObjectClass*>(g_type_class_ref(type));
  if (klass->*slot == was) klass->*slot = now;
}

void mend_containers() {
  auto* container = static_cast<AtkObjectClass*>(g_type_class_ref(GTK_TYPE_CONTAINER_ACCESSIBLE));
  gtk_container_n_children = container->get_n_children;
  gtk_container_ref_child = container->ref_child;
  auto* widget = static_cast<AtkObjectClass*>(g_type_class_ref(GTK_TYPE_WIDGET_ACCESSIBLE));
  gtk_widget_parent = widget->get_parent;
  gtk_widget_index_in_parent = widget->get_index_in_parent;
  auto* window = static_cast<AtkObjectClass*>(g_type_class_ref(GTK_TYPE_WINDOW_ACCESSIBLE));
  if (window->get_n_children != gtk_container_n_children) {
    gtk_window_n_children = window->get_n_children;
    gtk_window_ref_child = window->ref_child;
    window->get_n_children = window_n_children;
    window->ref_child = window_ref_child;
  }
  for (GType type : {GTK_TYPE_WIDGET_ACCESSIBLE, GTK_TYPE_CONTAINER_ACCESSIBLE, GTK_TYPE_WINDOW_ACCESSIBLE}) {
    mend(type, &AtkObjectClass::get_n_children, gtk_container_n_children, container_n_children);
    mend(type, &AtkObjectClass::ref_child, gtk_container_ref_child, container_ref_child);
    mend(type, &AtkObjectClass::get_parent, gtk_widget_parent, widget_parent);
    mend(type, &AtkObjectClass::get_index_in_parent, gtk_widget_index_in_parent, widget_index_in_parent);
  }
  g_signal_add_emission_hook(g_signal_lookup("show", GTK_TYPE_WIDGET), 0, on_show, nullptr, nullptr);
  g_signal_add_emission_hook(g_signal_lookup("hide", GTK_TYPE_WIDGET), 0, on_hide, nullptr, nullptr);
}

}  // namespace

void flatten_for_screen_reader(wxWindow* window) {
  if (!window) return;
  auto* widget = static_cast<GtkWidget*>(window->GetHandle());
  // A window that scrolls keeps its controls in a container inside its
  // scrolled window (whose scroll bars GTK does not count as children).
  if (widget && GTK_IS_SCROLLED_WINDOW(widget))
    if (GtkWidget* inner = gtk_bin_get_child(GTK_BIN(widget)); inner && GTK_IS_CONTAINER(inner) && !flattened(inner))
      g_object_set_qdata(G_OBJECT(inner), flattened_quark(), GINT_TO_POINTER(1));
  // The window and each container above it up to the top-level one.
  for (GtkWidget* w = widget; w && !GTK_IS_WINDOW(w); w = gtk_widget_get_parent(w)) {
    if (!GTK_IS_CONTAINER(w) || flattened(w)) continue;
    g_object_set_qdata(G_OBJECT(w), flattened_quark(), GINT_TO_POINTER(1));
  }
}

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
  g_signal_add_emission_hook(g_signal_lookup("realize", GTK_TYPE_WIDGET), 0, on_window_realized, nullptr,
                             nullptr);
  mend_containers();
  // After the containers' mend, so a window's count chains to it.
  DefunctSafe<0>::mend(GTK_TYPE_BUTTON_ACCESSIBLE);
  DefunctSafe<1>::mend(GTK_TYPE_LABEL_ACCESSIBLE);
  DefunctSafe<2>::mend(GTK_TYPE_WINDOW_ACCESSIBLE);
  DefunctSafe<3>::mend(GTK_TYPE_ENTRY_ACCESSIBLE);
  DefunctSafe<4>::mend(GTK_TYPE_TEXT_VIEW_ACCESSIBLE);
  DefunctSafe<5>::mend(GTK_TYPE_TOGGLE_BUTTON_ACCESSIBLE);  // a check box's
  install_own_labels();
  install_action_requests();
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

void set_accessible_description(wxWindow* window, const std::string& description) {
  if (!window) return;
  auto describe = [&](GtkWidget* widget) {
    if (!widget) return;
    if (AtkObject* acc = gtk_widget_get_accessible(widget)) atk_object_set_description(acc, description.c_str());
  };
  auto* outer = static_cast<GtkWidget*>(window->GetHandle());
  describe(outer);
  GtkWidget* inner = focus_widget(outer);
  if (inner != outer) describe(inner);
}

std::string accessible_description(wxWindow* window) {
  if (!window) return {};
  GtkWidget* inner = focus_widget(static_cast<GtkWidget*>(window->GetHandle()));
  if (!inner) return {};
  AtkObject* acc = gtk_widget_get_accessible(inner);
  const char* description = acc ? atk_object_get_description(acc) : nullptr;
  return description ? description : "";
}

std::string accessible_name(wxWindow* window) {
  if (!window) return {};
  GtkWidget* inner = focus_widget(static_cast<GtkWidget*>(window->GetHandle()));
  if (!inner) return {};
  AtkObject* acc = gtk_widget_get_accessible(inner);
  const char* name = acc ? atk_object_get_name(acc) : nullptr;
  return name ? name : "";
}

#include "program/toolkit/a11y.h"

#include <gtk/gtk.h>
#include <gtk/gtk-a11y.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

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

// ---- what an assistive program asks a control to do ----
//
// The accessibility bridge runs a control's action (a button's "click", a
// row's "activate") while it still handles the request that asked for it,
// with that connection of the bus held. A button whose handler runs a modal
// dialog or a menu held it for as long as they were open, and the next key
// the bridge passed on to the screen reader waited for it forever: while it
// waits for the screen reader's answer to a key, the bridge handles the
// bus's messages, the held connection's too. So an action asked for
// through ATK is only taken there; it runs from the program's own loop once
// the request is over, as a key or a click does.
//
// And as a key or a click does, it runs once and where it was asked: a
// second request for an object whose action is still waiting or running
// (a dialog it opened is still up) is answered and dropped; a request never
// runs inside a modal dialog's or a menu's loop that opened after it; a
// control that a modal dialog shuts off from input is refused, as a click
// on it would be; and a row's action first puts the cursor and the focus on
// that row, so that it acts on the row asked for and the screen reader
// reads that row.

using DoAction = gboolean (*)(AtkAction*, gint);

// GTK's action of each class whose table the program took, by class. UI thread.
std::map<GType, DoAction>& gtk_actions() {
  static std::map<GType, DoAction> actions;
  return actions;
}

// GTK's action for `type`: its own or the nearest class above it that has one.
std::pair<GType, DoAction> gtk_action_of(GType type) {
  for (GType t = type; t; t = g_type_parent(t))
    if (auto found = gtk_actions().find(t); found != gtk_actions().end()) return *found;
  return {0, nullptr};
}

// The objects whose GTK action runs now, innermost last, each with the
// class it runs at and the dispatch depth it runs in: GTK's action of a
// subclass may chain to its parent's, which is the program's again, at the
// same depth; a request made from a loop the action opened is deeper.
struct RunningAction {
  AtkAction* action = nullptr;
  GType type = 0;
  int depth = 0;
};
std::vector<RunningAction>& running_actions() {
  static std::vector<RunningAction> running;
  return running;
}

gboolean run_gtk_action(AtkAction* action, gint i, GType type, DoAction gtk) {
  running_actions().push_back({action, type, g_main_depth()});
  const gboolean done = gtk(action, i);
  running_actions().pop_back();
  return done;
}

// Objects with a request taken whose action has not yet returned. UI thread.
std::vector<AtkAction*>& busy_actions() {
  static std::vector<AtkAction*> busy;
  return busy;
}

bool busy(AtkAction* action) {
  const auto& b = busy_actions();
  return std::find(b.begin(), b.end(), action) != b.end();
}

void set_idle(AtkAction* action) {
  auto& b = busy_actions();
  if (auto at = std::find(b.begin(), b.end(), action); at != b.end()) b.erase(at);
}

// The modal dialogs whose loops run now, innermost last, each numbered in
// the order they opened. A dialog's loop may run a while before GTK shows
// it (wxWidgets waits for the window manager's frame sizes first) and
// takes the input, so GTK's grab alone does not tell that one is up.
struct OpenModal {
  wxWeakRef<wxDialog> dialog;
  unsigned long number;
};
std::vector<OpenModal>& open_modals() {
  static std::vector<OpenModal> open;
  return open;
}
unsigned long modals_opened = 0;

class ModalWatch : public wxModalDialogHook {
 protected:
  int Enter(wxDialog* dialog) override {
    open_modals().push_back({dialog, ++modals_opened});
    return wxID_NONE;
  }
  void Exit(wxDialog* dialog) override {
    std::erase_if(open_modals(), [dialog](const OpenModal& m) { return !m.dialog || m.dialog.get() == dialog; });
  }
};

// The innermost modal dialog still up; null when none.
const OpenModal* innermost_modal() {
  const auto& open = open_modals();
  for (auto m = open.rbegin(); m != open.rend(); ++m)
    if (m->dialog) return &*m;
  return nullptr;
}

GtkWidget* widget_of_action(AtkAction* action) {
  return GTK_IS_ACCESSIBLE(action) ? gtk_accessible_get_widget(GTK_ACCESSIBLE(action)) : nullptr;
}

bool program_window(GtkWidget* top) {
  for (wxWindow* w : wxTopLevelWindows)
    if (static_cast<GtkWidget*>(w->GetHandle()) == top) return true;
  return false;
}

// Whether a modal dialog holds the input that `action`'s control would get
// from a key or a click, and the control is outside it: in another of the
// program's windows while one is up, or outside GTK's modal grab.
bool shut_off(AtkAction* action) {
  GtkWidget* widget = widget_of_action(action);
  if (!widget) return false;
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  if (const OpenModal* modal = innermost_modal())
    if (top != static_cast<GtkWidget*>(modal->dialog->GetHandle()) && program_window(top)) return true;
  GtkWindowGroup* group = gtk_window_get_group(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr);
  GtkWidget* grab = group ? gtk_window_group_get_current_grab(group) : nullptr;
  if (!grab || !GTK_IS_WINDOW(grab) || !gtk_window_get_modal(GTK_WINDOW(grab))) return false;
  return widget != grab && !gtk_widget_is_ancestor(widget, grab);
}

// Whether the control is there to act on: its widget lives and, for a
// row, its list is shown and takes input.
bool reachable(AtkAction* action) {
  if (!GTK_IS_ACCESSIBLE(action)) return true;
  GtkWidget* widget = widget_of_action(action);
  if (!widget) return false;
  return !GTK_IS_CELL_ACCESSIBLE(action) || (gtk_widget_is_visible(widget) && gtk_widget_is_sensitive(widget));
}

// A row's action acts on the row its cell is in, wherever the cursor is:
// the cursor and the focus go there first (GTK's own answer to an
// assistive program's "focus this cell"), so that what the list tells the
// program and what the screen reader says is that row. False when the row
// is gone or its list is hidden.
bool put_cursor_on_row(AtkAction* action) {
  if (!GTK_IS_CELL_ACCESSIBLE(action)) return true;
  if (!reachable(action)) return false;
  AtkObject* parent = gtk_widget_get_accessible(widget_of_action(action));
  if (!parent || !GTK_IS_CELL_ACCESSIBLE_PARENT(parent)) return false;
  return gtk_cell_accessible_parent_grab_focus(GTK_CELL_ACCESSIBLE_PARENT(parent), GTK_CELL_ACCESSIBLE(action));
}

void run_request(AtkAction* action, gint index) {
  // Asked before a dialog opened that holds the input now: the control
  // would not get a key or a click either.
  if (shut_off(action)) return;
  if (!put_cursor_on_row(action)) return;
  const auto [type, gtk] = gtk_action_of(G_OBJECT_TYPE(action));
  if (gtk) run_gtk_action(action, index, type, gtk);
}

// One request: never ready while a modal dialog that opened after it is
// up; otherwise ready in the loop it was made in or one outside it (GLib
// counts nested dispatches: a loop opened by what ran after the request is
// deeper), or in a deeper loop while the same grab holds the input as when
// it was asked (a wait that opens no menu or dialog); never in the loop of
// a menu that opened after it.
struct RequestSource {
  GSource source;
  AtkAction* action;  // held
  gint index;
  int depth;               // the dispatch depth of the request
  GtkWidget* grab;         // what held the input then; null when none, or gone since
  unsigned long modals;    // the modal dialogs opened before it
  bool finished;
};

// `depth` is the dispatch depth of the loop that would run it, one more
// than where GLib asks a source whether it is ready.
bool may_run(const RequestSource* request, int depth) {
  if (const OpenModal* modal = innermost_modal(); modal && modal->number > request->modals) return false;
  return depth <= request->depth || gtk_grab_get_current() == request->grab;
}

gboolean request_ready(GSource* source, gint* timeout) {
  if (timeout) *timeout = -1;
  return may_run(reinterpret_cast<RequestSource*>(source), g_main_depth() + 1);
}

gboolean request_check(GSource* source) { return request_ready(source, nullptr); }

gboolean request_dispatch(GSource* source, GSourceFunc, gpointer) {
  auto* request = reinterpret_cast<RequestSource*>(source);
  // Found ready with others in one pass of a loop, it is dispatched even
  // when one before it opened a dialog: it waits again.
  if (!may_run(request, g_main_depth())) return G_SOURCE_CONTINUE;
  run_request(request->action, request->index);
  request->finished = true;
  set_idle(request->action);
  return G_SOURCE_REMOVE;
}

void request_finalize(GSource* source) {
  auto* request = reinterpret_cast<RequestSource*>(source);
  if (!request->finished) set_idle(request->action);  // destroyed unrun, at the end
  if (request->grab) g_object_remove_weak_pointer(G_OBJECT(request->grab), reinterpret_cast<gpointer*>(&request->grab));
  g_object_unref(request->action);
}

GSourceFuncs request_funcs = {request_ready, request_check, request_dispatch, request_finalize, nullptr, nullptr};

gboolean take_action(AtkAction* action, gint i) {
  const auto& running = running_actions();
  if (!running.empty() && running.back().action == action && running.back().depth == g_main_depth()) {
    // A chain-up from GTK's action of a subclass: its parent's, now.
    const auto [type, gtk] = gtk_action_of(g_type_parent(running.back().type));
    return gtk ? run_gtk_action(action, i, type, gtk) : FALSE;
  }
  if (i < 0 || i >= atk_action_get_n_actions(action)) return FALSE;
  // Asked again before the first has finished: that one is the answer.
  if (busy(action)) return TRUE;
  // Gone, hidden or behind a modal dialog: refused, as GTK refuses what it
  // cannot do.
  if (!reachable(action) || shut_off(action)) return FALSE;
  auto* request = reinterpret_cast<RequestSource*>(g_source_new(&request_funcs, sizeof(RequestSource)));
  request->action = ATK_ACTION(g_object_ref(action));
  request->index = i;
  // A call from outside any dispatch runs in the outermost loop.
  request->depth = std::max(g_main_depth(), 1);
  request->grab = gtk_grab_get_current();
  if (request->grab) g_object_add_weak_pointer(G_OBJECT(request->grab), reinterpret_cast<gpointer*>(&request->grab));
  request->modals = modals_opened;
  request->finished = false;
  g_source_set_name(&request->source, "assistive action");
  busy_actions().push_back(action);
  g_source_attach(&request->source, nullptr);
  g_source_unref(&request->source);
  return TRUE;
}

// Takes the action of every accessible class GTK has registered so far, and
// of every kind of control this program shows (whose classes GTK makes only
// when a first one is read).
void take_actions_of(GType type) {
  guint n = 0;
  GType* children = g_type_children(type, &n);
  for (guint c = 0; c < n; ++c) {
    if (g_type_is_a(children[c], ATK_TYPE_ACTION)) {
      // The class stays referenced for the life of the process.
      auto* iface = static_cast<AtkActionIface*>(g_type_interface_peek(g_type_class_ref(children[c]), ATK_TYPE_ACTION));
      if (iface && iface->do_action && iface->do_action != take_action) {
        gtk_actions()[children[c]] = iface->do_action;
        iface->do_action = take_action;
      }
    }
    take_actions_of(children[c]);
  }
  g_free(children);
}

void take_actions() {
  for (GType type : {GTK_TYPE_BUTTON_ACCESSIBLE, GTK_TYPE_TOGGLE_BUTTON_ACCESSIBLE, GTK_TYPE_RADIO_BUTTON_ACCESSIBLE,
                     GTK_TYPE_LINK_BUTTON_ACCESSIBLE, GTK_TYPE_MENU_BUTTON_ACCESSIBLE, GTK_TYPE_SCALE_BUTTON_ACCESSIBLE,
                     GTK_TYPE_COMBO_BOX_ACCESSIBLE, GTK_TYPE_ENTRY_ACCESSIBLE, GTK_TYPE_EXPANDER_ACCESSIBLE,
                     GTK_TYPE_SWITCH_ACCESSIBLE, GTK_TYPE_MENU_ITEM_ACCESSIBLE, GTK_TYPE_CHECK_MENU_ITEM_ACCESSIBLE,
                     GTK_TYPE_RADIO_MENU_ITEM_ACCESSIBLE, GTK_TYPE_CELL_ACCESSIBLE, GTK_TYPE_RENDERER_CELL_ACCESSIBLE,
                     GTK_TYPE_TEXT_CELL_ACCESSIBLE, GTK_TYPE_BOOLEAN_CELL_ACCESSIBLE, GTK_TYPE_IMAGE_CELL_ACCESSIBLE,
                     GTK_TYPE_CONTAINER_CELL_ACCESSIBLE, GTK_TYPE_LIST_BOX_ROW_ACCESSIBLE,
                     GTK_TYPE_FLOW_BOX_CHILD_ACCESSIBLE})
    g_type_class_ref(type);
  take_actions_of(ATK_TYPE_OBJECT);
}

// GTK reports a plain top-level window as a frame even when it is a dialog, so a screen reader never says
// "dialog" for our own dialogs; message boxes keep their alert role.
gboolean on_window_realized(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
  auto* widget = static_cast<GtkWidget*>(g_value_get_object(&params[0]));
  // Classes GTK registered since (its own dialogs' controls) have their
  // actions taken before a new window can be read.
  if (GTK_IS_WINDOW(widget)) take_actions();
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
  AtkObject* parent_acc = parent ? gtk_widget_get_accessible(parent) : nullptr;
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
  take_actions();
  // Lives as long as the process, once however often this runs; wxWidgets
  // calls it for every modal dialog. A static, not a heap object: wx's list
  // of hooks is gone before the leak check looks at what is left.
  static const bool watching = [] {
    static ModalWatch watch;
    watch.Register();
    return true;
  }();
  (void)watching;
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

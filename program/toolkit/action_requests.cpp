#include "program/toolkit/action_requests.h"

#include <gtk/gtk.h>
#include <gtk/gtk-a11y.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace action_requests {
namespace {

// ---- whose action it is ----
//
// Run where the bridge hands it over, a handler that ran a modal dialog or
// a menu held the bridge's connection while they were open, and the next
// key the bridge passed on to the screen reader waited for it forever.

using DoAction = gboolean (*)(AtkAction*, gint);

// GTK's action of each class whose table the program took, by class.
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

// ---- pending: taken and not yet over ----

// The holds on each object's request: its own until it has run or been
// dropped, and each hold_asked_action. Each holds a reference, so that no
// other object takes its address meanwhile.
std::map<AtkAction*, int>& holds() {
  static std::map<AtkAction*, int> held;
  return held;
}

bool busy(AtkAction* action) { return holds().count(action) != 0; }

void hold(AtkAction* action) {
  g_object_ref(action);
  ++holds()[action];
}

void let_go(AtkAction* action) {
  if (auto at = holds().find(action); at != holds().end() && --at->second == 0) holds().erase(at);
  g_object_unref(action);
}

std::function<void(const std::string&)> teller;  // how a refusal is told

// ---- what holds the input: modal dialogs and popup menus ----
//
// Numbered in the order they opened. A dialog's loop may run a while
// before GTK shows it (wxWidgets waits for the window manager's frame
// sizes), so GTK's grab alone does not tell that one is up.

unsigned long holders_opened = 0;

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

// The number of the dialog or menu that opened last and is still up; 0
// when none is.
unsigned long innermost_holder() {
  unsigned long n = innermost_modal() ? innermost_modal()->number : 0;
  for (const OpenMenu* m : open_menus())
    if (m->up()) n = std::max(n, m->number);
  return n;
}

// The refusals told, by the dialog or menu up then (0: none) and control:
// asked again behind the same one, it is refused in silence.
std::set<std::pair<unsigned long, AtkAction*>>& told() {
  static std::set<std::pair<unsigned long, AtkAction*>> t;
  return t;
}

void tell_once(AtkAction* action, const char* why) {
  if (told().size() > 256) told().clear();
  if (told().insert({innermost_holder(), action}).second && teller) teller(why);
}

// A dialog or menu closed: what was refused behind it is told again.
void closed(unsigned long holder) {
  std::erase_if(told(), [holder](const auto& t) { return t.first == holder; });
}

void drop_waiting(const char* why);

class ModalWatch : public wxModalDialogHook {
 protected:
  int Enter(wxDialog* dialog) override {
    open_modals().push_back({dialog, ++holders_opened});
    drop_waiting(kBehindDialog);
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

gboolean on_menu_shown(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
  auto* widget = static_cast<GtkWidget*>(g_value_get_object(&params[0]));
  if (!GTK_IS_MENU(widget)) return TRUE;
  forget_menu(widget);
  auto* open = new OpenMenu{widget, ++holders_opened};
  g_object_add_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer*>(&open->menu));
  open_menus().push_back(open);
  drop_waiting(kBehindMenu);
  return TRUE;  // stay hooked
}

gboolean on_menu_hidden(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
  auto* widget = static_cast<GtkWidget*>(g_value_get_object(&params[0]));
  if (GTK_IS_MENU(widget)) forget_menu(widget);
  return TRUE;
}

GtkWidget* widget_of_action(AtkAction* action) {
  return GTK_IS_ACCESSIBLE(action) ? gtk_accessible_get_widget(GTK_ACCESSIBLE(action)) : nullptr;
}

bool program_window(GtkWidget* top) {
  for (wxWindow* w : wxTopLevelWindows)
    if (static_cast<GtkWidget*>(w->GetHandle()) == top) return true;
  return false;
}

// Why the control would get no key or click now: a popup menu is up and
// it is not in it; a modal dialog holds the input and it is outside it (in
// another of the program's windows while one is up, or outside GTK's modal
// grab). Null when nothing shuts it off.
const char* shut_off(AtkAction* action) {
  GtkWidget* widget = widget_of_action(action);
  if (!widget) return nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  bool menu_up = false, in_menu = false;
  for (const OpenMenu* m : open_menus()) {
    if (!m->up()) continue;
    menu_up = true;
    if (gtk_widget_get_toplevel(m->menu) == top) in_menu = true;
  }
  if (menu_up && !in_menu) return kBehindMenu;
  if (const OpenModal* modal = innermost_modal())
    if (top != static_cast<GtkWidget*>(modal->dialog->GetHandle()) && program_window(top)) return kBehindDialog;
  GtkWindowGroup* group = gtk_window_get_group(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr);
  GtkWidget* grab = group ? gtk_window_group_get_current_grab(group) : nullptr;
  if (!grab || !GTK_IS_WINDOW(grab) || !gtk_window_get_modal(GTK_WINDOW(grab))) return nullptr;
  return widget != grab && !gtk_widget_is_ancestor(widget, grab) ? kBehindDialog : nullptr;
}

// Whether the control is there: its widget lives, a row's list is shown
// and takes input.
bool reachable(AtkAction* action) {
  if (!GTK_IS_ACCESSIBLE(action)) return true;
  GtkWidget* widget = widget_of_action(action);
  if (!widget) return false;
  return !GTK_IS_CELL_ACCESSIBLE(action) || (gtk_widget_is_visible(widget) && gtk_widget_is_sensitive(widget));
}

// A row's action acts on its row wherever the cursor is: the cursor and
// the focus go there first (GTK's answer to "focus this cell"), so that
// the list and the screen reader tell that row. False when it is gone.
bool put_cursor_on_row(AtkAction* action) {
  if (!GTK_IS_CELL_ACCESSIBLE(action)) return true;
  if (!reachable(action)) return false;
  AtkObject* parent = gtk_widget_get_accessible(widget_of_action(action));
  if (!parent || !GTK_IS_CELL_ACCESSIBLE_PARENT(parent)) return false;
  return gtk_cell_accessible_parent_grab_focus(GTK_CELL_ACCESSIBLE_PARENT(parent), GTK_CELL_ACCESSIBLE(action));
}

// ---- a request waiting for its turn ----
//
// Ready in the loop it was made in or one outside it (GLib counts nested
// dispatches: a loop opened by what ran after the request is deeper), or in
// a deeper loop while the same grab holds the input as when it was asked
// (a wait that opens no menu or dialog). A dialog or a menu that opens
// meanwhile drops it, never to run after it has closed.

struct RequestSource {
  GSource source;
  AtkAction* action;  // held
  gint index;
  int depth;        // the dispatch depth of the request
  GtkWidget* grab;  // what held the input then; null when none, or gone since
  bool over;        // run or dropped
};

std::vector<RequestSource*>& waiting() {
  static std::vector<RequestSource*> w;
  return w;
}

void finish(RequestSource* request) {
  if (request->over) return;
  request->over = true;
  std::erase(waiting(), request);
  let_go(request->action);
}

void drop_waiting(const char* why) {
  // A copy: destroying a source finishes it.
  std::vector<RequestSource*> dropped = waiting();
  for (RequestSource* request : dropped) {
    finish(request);
    g_source_destroy(&request->source);
  }
  if (!dropped.empty() && teller) teller(why);
}

// `depth` is the dispatch depth of the loop that would run it, one more
// than where GLib asks a source whether it is ready.
bool may_run(const RequestSource* request, int depth) {
  return depth <= request->depth || gtk_grab_get_current() == request->grab;
}

gboolean request_ready(GSource* source, gint* timeout) {
  if (timeout) *timeout = -1;
  return may_run(reinterpret_cast<RequestSource*>(source), g_main_depth() + 1);
}

void run_request(AtkAction* action, gint index) {
  if (!put_cursor_on_row(action)) {
    tell_once(action, kNotThere);
    return;
  }
  const auto [type, gtk] = gtk_action_of(G_OBJECT_TYPE(action));
  if (gtk) run_gtk_action(action, index, type, gtk);
}

gboolean request_dispatch(GSource* source, GSourceFunc, gpointer) {
  auto* request = reinterpret_cast<RequestSource*>(source);
  // Found ready with others in one pass of a loop, it is dispatched even
  // when one before it opened a loop of its own: it waits again.
  if (!may_run(request, g_main_depth())) return G_SOURCE_CONTINUE;
  std::erase(waiting(), request);
  // Gone or shut off since it was asked: as a key or a click would be.
  if (const char* why = shut_off(request->action)) {
    tell_once(request->action, why);
    finish(request);
    return G_SOURCE_REMOVE;
  }
  // Pending while it runs: asked again meanwhile, it is dropped.
  run_request(request->action, request->index);
  finish(request);
  return G_SOURCE_REMOVE;
}

void request_finalize(GSource* source) {
  auto* request = reinterpret_cast<RequestSource*>(source);
  finish(request);  // destroyed unrun, at the end
  if (request->grab) g_object_remove_weak_pointer(G_OBJECT(request->grab), reinterpret_cast<gpointer*>(&request->grab));
  g_object_unref(request->action);
}

GSourceFuncs request_funcs = {request_ready, [](GSource* s) { return request_ready(s, nullptr); }, request_dispatch,
                              request_finalize, nullptr, nullptr};

// ---- taking a request ----

gboolean take_action(AtkAction* action, gint i) {
  const auto& running = running_actions();
  if (!running.empty() && running.back().action == action && running.back().depth == g_main_depth()) {
    // A chain-up from GTK's action of a subclass: its parent's, now.
    const auto [type, gtk] = gtk_action_of(g_type_parent(running.back().type));
    return gtk ? run_gtk_action(action, i, type, gtk) : FALSE;
  }
  if (i < 0 || i >= atk_action_get_n_actions(action)) return FALSE;
  // Asked again before the first is over: that one is the answer.
  if (busy(action)) return TRUE;
  if (!reachable(action)) {
    tell_once(action, kNotThere);
    return FALSE;
  }
  if (const char* why = shut_off(action)) {
    tell_once(action, why);
    return FALSE;
  }
  auto* request = reinterpret_cast<RequestSource*>(g_source_new(&request_funcs, sizeof(RequestSource)));
  request->action = ATK_ACTION(g_object_ref(action));
  request->index = i;
  // A call from outside any dispatch runs in the outermost loop.
  request->depth = std::max(g_main_depth(), 1);
  request->grab = gtk_grab_get_current();
  if (request->grab) g_object_add_weak_pointer(G_OBJECT(request->grab), reinterpret_cast<gpointer*>(&request->grab));
  request->over = false;
  g_source_set_name(&request->source, "assistive action");
  hold(action);
  waiting().push_back(request);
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

// Classes GTK registered since (its own dialogs' controls) have their
// actions taken before a new window can be read.
gboolean on_realized(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
  if (GTK_IS_WINDOW(g_value_get_object(&params[0]))) take_actions();
  return TRUE;  // stay hooked
}

}  // namespace
}  // namespace action_requests

void install_action_requests() {
  namespace ar = action_requests;
  static bool done = false;
  if (done) return;
  done = true;
  ar::take_actions();
  g_signal_add_emission_hook(g_signal_lookup("realize", GTK_TYPE_WIDGET), 0, ar::on_realized, nullptr, nullptr);
  g_signal_add_emission_hook(g_signal_lookup("show", GTK_TYPE_WIDGET), 0, ar::on_menu_shown, nullptr, nullptr);
  g_signal_add_emission_hook(g_signal_lookup("hide", GTK_TYPE_WIDGET), 0, ar::on_menu_hidden, nullptr, nullptr);
  // A static, not a heap object: wx's list of hooks is gone before the
  // leak check looks at what is left.
  static ar::ModalWatch watch;
  watch.Register();
}

void tell_refusals_through(std::function<void(const std::string&)> say) { action_requests::teller = std::move(say); }

std::shared_ptr<void> hold_asked_action() {
  namespace ar = action_requests;
  // The innermost: a chain-up of GTK's acts on the same object.
  if (ar::running_actions().empty()) return nullptr;
  AtkAction* action = ar::running_actions().back().action;
  ar::hold(action);
  return std::shared_ptr<void>(static_cast<void*>(action),
                               [](void* held) { ar::let_go(static_cast<AtkAction*>(held)); });
}

bool takes_requests(AtkObject* object) {
  return ATK_IS_ACTION(object) && ATK_ACTION_GET_IFACE(object)->do_action == action_requests::take_action;
}

int action_requests_waiting() { return static_cast<int>(action_requests::waiting().size()); }

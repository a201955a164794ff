#include "program/toolkit/action_requests.h"

#include <gtk/gtk.h>
#include <gtk/gtk-a11y.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "program/toolkit/input_holders.h"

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
  int waits = 0;  // how many waits of their own were open when it began
};
std::vector<RunningAction>& running_actions() {
  static std::vector<RunningAction> running;
  return running;
}

// ---- on whose behalf the program acts now ----
//
// Innermost last: a request's action, the delivery of a read a request
// started, or a wait in a loop of its own, which is no request's: what
// opens inside it belongs to whatever acts inside it, or to no request.
enum class Acting { action, delivery, wait };
struct Actor {
  Acting kind;
  AtkAction* action;  // null for a wait
};
std::vector<Actor>& actors() {
  static std::vector<Actor> a;
  return a;
}
int open_waits = 0;  // the waits among them

// The request the program acts for now, if any (not a menu item's).
AtkAction* acting_for() {
  return actors().empty() || actors().back().kind == Acting::wait ? nullptr : actors().back().action;
}

bool still_acting_for(AtkAction* action) {
  return std::any_of(actors().begin(), actors().end(), [action](const Actor& a) { return a.action == action; });
}

// Ends the actor pushed last for `action` of `kind`; scopes end in the
// order they began, but one left alive by mistake must not end another.
void pop_actor(Acting kind, AtkAction* action) {
  auto& all = actors();
  for (auto at = all.rbegin(); at != all.rend(); ++at)
    if (at->kind == kind && at->action == action) {
      all.erase(std::next(at).base());
      return;
    }
}

gboolean run_gtk_action(AtkAction* action, gint i, GType type, DoAction gtk) {
  running_actions().push_back({action, type, g_main_depth(), open_waits});
  actors().push_back({Acting::action, action});
  const gboolean done = gtk(action, i);
  pop_actor(Acting::action, action);
  running_actions().pop_back();
  return done;
}

// ---- pending: taken and not yet over ----

// Each object's request until it is over: held by the request itself until
// it has run or been dropped, and by each hold_asked_action; answered once,
// with the answers of the repeats asked meanwhile. Each hold holds a
// reference, so that no other object takes its address meanwhile.
struct Pending {
  std::uint64_t serial = 0;  // which request, for its bound
  int holds = 0;
  std::optional<bool> outcome;         // once answered
  std::vector<RequestAnswer> answers;  // waiting for it
  // Its action ran and left what it asked for to come later: a read (a
  // hold_asked_action still held), or, for a menu item, what the menu's
  // caller does with the item once the menu has closed.
  bool waits = false;
  // A menu item's: the dispatch depth it ran at (the menu's loop), 0 once
  // the menu's caller is over; and whether GTK has activated the item
  // since (inside the action, or from an idle of GTK's after it).
  int item_depth = 0;
  bool activated = false;
  // How many actors there were when it ran: its menu's caller acts on it
  // with as many, unless something it started acts inside.
  std::size_t actors = 0;
  // A menu or dialog of its own opened since it began to wait: answered
  // from its loop.
  bool opened = false;
};
std::map<AtkAction*, Pending>& pending() {
  static std::map<AtkAction*, Pending> p;
  return p;
}

bool busy(AtkAction* action) { return pending().count(action) != 0; }

void hold(AtkAction* action) {
  g_object_ref(action);
  ++pending()[action].holds;
}

// Answers whoever waits on `action`'s request, once: true when it ran.
void answer(AtkAction* action, bool done) {
  auto at = pending().find(action);
  if (at == pending().end() || at->second.outcome) return;
  at->second.outcome = done;
  std::vector<RequestAnswer> waiting = std::move(at->second.answers);
  for (RequestAnswer& a : waiting) a(done);
}

// A request joins the one pending for the same object: answered as it is.
void join(AtkAction* action, RequestAnswer asked) {
  if (!asked) return;
  Pending& p = pending()[action];
  if (p.outcome)
    asked(*p.outcome);
  else
    p.answers.push_back(std::move(asked));
}

void let_go(AtkAction* action) {
  if (auto at = pending().find(action); at != pending().end() && --at->second.holds == 0) {
    // Over and still unanswered: its read went stale before its delivery
    // could run, or the process ends before it ran.
    answer(action, false);
    pending().erase(at);
  }
  g_object_unref(action);
}

// ---- the bound ----

std::chrono::milliseconds bound = kAnswerBound;
std::uint64_t last_serial = 0;

struct BoundOf {
  AtkAction* action;
  std::uint64_t serial;
};

// Still unanswered at its bound, it has begun: its action runs or waits for
// a read, whose outcome is said as ever. Asked for again since, another
// request of the same object has a bound of its own.
gboolean bound_passed(gpointer data) {
  const auto* of = static_cast<const BoundOf*>(data);
  if (auto at = pending().find(of->action); at != pending().end() && at->second.serial == of->serial)
    answer(of->action, true);
  return G_SOURCE_REMOVE;
}

void start_bound(AtkAction* action) {
  Pending& p = pending()[action];
  p.serial = ++last_serial;
  // In whichever loop runs then; just below a request's turn, so that one
  // held up with its bound (a stalled machine) runs first, and is answered
  // by what it does.
  g_timeout_add_full(G_PRIORITY_DEFAULT + 1, static_cast<guint>(bound.count()), bound_passed,
                     new BoundOf{action, p.serial}, [](gpointer data) { delete static_cast<BoundOf*>(data); });
}

std::function<void(const std::string&)> teller;  // how a refusal is told

// The refusals told, each with when: behind a dialog or menu, by its
// number and the control, until it closes; a control that is not there, by
// the screen's changes then and the control; a control not available, by
// the control. Asked again with nothing changed, it is refused in silence
// unless its words have long been said: a new gesture then hears them
// again, a burst of requests once.
using Told = std::tuple<const char*, unsigned long, AtkAction*>;
std::map<Told, std::chrono::steady_clock::time_point>& told() {
  static std::map<Told, std::chrono::steady_clock::time_point> t;
  return t;
}

// Whether the refusal of `action` for `why` is to be told now. Behind
// `holder`, the dialog or menu up.
bool untold(AtkAction* action, const char* why, unsigned long holder = innermost_holder()) {
  const unsigned long scope = why == kNotThere ? screen_changes() : why == kNotAvailable ? 0 : holder;
  auto& all = told();
  if (all.size() > 256) all.clear();
  const auto now = std::chrono::steady_clock::now();
  auto [at, added] = all.try_emplace({why, scope, action}, now);
  if (added) return true;
  if (now - at->second < told_again_after(why)) return false;
  at->second = now;
  return true;
}

void tell_once(AtkAction* action, const char* why) {
  if (untold(action, why) && teller) teller(why);
}

// A dialog or menu closed: what was refused behind it is told again.
void closed(unsigned long holder) {
  std::erase_if(told(), [holder](const auto& t) {
    const char* why = std::get<0>(t.first);
    return why != kNotThere && why != kNotAvailable && std::get<1>(t.first) == holder;
  });
}

void drop_waiting(const char* why, unsigned long holder);

GtkWidget* widget_of_action(AtkAction* action) {
  return GTK_IS_ACCESSIBLE(action) ? gtk_accessible_get_widget(GTK_ACCESSIBLE(action)) : nullptr;
}

const char* sentence(Holder kind) {
  return kind == Holder::menu ? kBehindMenu : kind == Holder::dialog ? kBehindDialog : nullptr;
}

// Whether the control is there: its widget lives and is shown (GTK clicks
// a button whose screen another covers).
bool reachable(AtkAction* action) {
  if (!GTK_IS_ACCESSIBLE(action)) return true;
  GtkWidget* widget = widget_of_action(action);
  return widget && widget_shown(widget);
}

// Whether the control takes input: GTK does nothing for one that is
// disabled (a row, for a disabled list), and says nothing either.
bool available(AtkAction* action) {
  GtkWidget* widget = widget_of_action(action);
  return !widget || gtk_widget_is_sensitive(widget);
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

// What `holder` opening drops: told once, as a refusal behind it is.
void drop_waiting(const char* why, unsigned long holder) {
  // A copy: destroying a source finishes it.
  std::vector<RequestSource*> dropped = waiting();
  bool told = false;
  for (RequestSource* request : dropped) {
    // Asked again behind it, it is refused in silence.
    told = untold(request->action, why, holder) || told;
    answer(request->action, false);
    finish(request);
    g_source_destroy(&request->source);
  }
  if (told && teller) teller(why);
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

// Whether the request's action ran.
bool run_request(AtkAction* action, gint index) {
  if (!put_cursor_on_row(action)) {
    tell_once(action, kNotThere);
    return false;
  }
  const auto [type, gtk] = gtk_action_of(G_OBJECT_TYPE(action));
  return gtk && run_gtk_action(action, index, type, gtk);
}

// Why the control would get no key or click now, as take_action refuses;
// null when it would.
const char* refusal(AtkAction* action) {
  if (!reachable(action)) return kNotThere;
  if (const char* behind = sentence(held_off_by(widget_of_action(action)))) return behind;
  return available(action) ? nullptr : kNotAvailable;
}

bool is_menu_item(AtkAction* action) {
  GtkWidget* widget = widget_of_action(action);
  return widget && GTK_IS_MENU_ITEM(widget);
}

// After its action ran: answered now, or left to wait for what it started.
void settle(AtkAction* action, bool ran) {
  Pending& p = pending()[action];
  if (p.outcome) return;  // from the loop of what it opened
  if (ran && is_menu_item(action)) {
    // Done once the menu's caller has acted on the item; held meanwhile.
    hold(action);
    p.waits = true;
    p.item_depth = g_main_depth();
    p.actors = actors().size();
    return;
  }
  // Its own hold and a read's: done once what the read's delivery opens is
  // up, or once that has run.
  if (ran && p.holds > 1) {
    p.waits = true;
    return;
  }
  answer(action, ran);
}

gboolean request_dispatch(GSource* source, GSourceFunc, gpointer) {
  auto* request = reinterpret_cast<RequestSource*>(source);
  // Found ready with others in one pass of a loop, it is dispatched even
  // when one before it opened a loop of its own: it waits again.
  if (!may_run(request, g_main_depth())) return G_SOURCE_CONTINUE;
  std::erase(waiting(), request);
  // Gone, covered or shut off since it was asked: as a key or a click
  // would be.
  if (const char* why = refusal(request->action)) {
    tell_once(request->action, why);
    answer(request->action, false);
  } else {
    // Pending while it runs: asked again meanwhile, it joins this one.
    settle(request->action, run_request(request->action, request->index));
  }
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

// Takes a request, answered by `asked` (when set) once it is over, or at
// its bound; the answer to the toolkit's caller is whether it was taken.
gboolean take(AtkAction* action, gint i, RequestAnswer asked) {
  auto refused = [&asked] {
    if (asked) asked(false);
    return FALSE;
  };
  if (i < 0 || i >= atk_action_get_n_actions(action)) return refused();
  // Before whether it is pending: asked again while the dialog or menu it
  // opened is up, it is behind that as any other control is.
  if (const char* why = refusal(action)) {
    tell_once(action, why);
    return refused();
  }
  // Asked again before the first is over: that one is the answer.
  if (busy(action)) {
    join(action, std::move(asked));
    return TRUE;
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
  start_bound(action);
  join(action, std::move(asked));
  waiting().push_back(request);
  g_source_attach(&request->source, nullptr);
  g_source_unref(&request->source);
  return TRUE;
}

gboolean take_action(AtkAction* action, gint i) {
  const auto& running = running_actions();
  if (!running.empty() && running.back().action == action && running.back().depth == g_main_depth()) {
    // A chain-up from GTK's action of a subclass: its parent's, now.
    const auto [type, gtk] = gtk_action_of(g_type_parent(running.back().type));
    return gtk ? run_gtk_action(action, i, type, gtk) : FALSE;
  }
  return take(action, i, nullptr);
}

// ---- answering a request whose action opened a loop of its own ----
//
// A dialog or a menu it opened runs its loop inside the action: the action
// has run by then, and its asker is answered from that loop, not once the
// dialog or menu has closed.

// A loop opened inside a running action answers it, but for a wait of its
// own (and what opens inside that).
bool answered_by_loops(const RunningAction& r) { return open_waits == r.waits; }

bool unanswered_running() {
  for (const RunningAction& r : running_actions())
    if (auto at = pending().find(r.action);
        at != pending().end() && !at->second.outcome && answered_by_loops(r))
      return true;
  return false;
}

// Whether a waiting request is over in a loop whose dispatch depth is
// `depth`: what it opened is up, or, for a menu item, the loop is outside
// the menu's caller (the item ran in the menu's loop, one deeper than it).
bool due(const Pending& p, int depth) {
  return !p.outcome && (p.opened || (p.waits && p.item_depth > 0 && depth + 1 <= p.item_depth));
}

bool any_due(int depth) {
  return std::any_of(pending().begin(), pending().end(), [depth](const auto& p) { return due(p.second, depth); });
}

gboolean loop_ready(GSource*, gint* timeout) {
  if (timeout) *timeout = -1;
  return unanswered_running() || any_due(g_main_depth() + 1);
}

void settle_due() {
  std::vector<AtkAction*> over;
  for (auto& [action, p] : pending())
    if (due(p, g_main_depth())) over.push_back(action);
  for (AtkAction* action : over) {
    Pending& p = pending()[action];
    const bool carried = p.item_depth > 0;
    p.item_depth = 0;
    if (p.opened) {
      answer(action, true);
    } else if (!(carried && p.activated && p.holds > 1)) {
      // Nothing opened: done when GTK activated the item (the menu closed
      // before it could, otherwise).
      answer(action, carried && p.activated);
    }
    // Else what the item ran reads before it opens anything: the read's
    // delivery decides, as for a control's.
    if (carried) let_go(action);  // the item's own hold; `p` may be gone
  }
}

gboolean loop_dispatch(GSource*, GSourceFunc, gpointer) {
  // A copy: an answer runs nothing of the program, but the list is GLib's
  // to change between two loops.
  std::vector<RunningAction> running = running_actions();
  for (const RunningAction& r : running)
    if (answered_by_loops(r)) answer(r.action, true);
  settle_due();
  return G_SOURCE_CONTINUE;
}

// A menu item asked for whose menu's caller acts on it now: GTK has
// activated it, the menu's loop is over or about to be, and nothing has
// begun to act inside that caller since.
AtkAction* item_acted_on() {
  for (const auto& [action, p] : pending())
    if (!p.outcome && p.waits && p.activated && p.item_depth > 0 && actors().size() <= p.actors) return action;
  return nullptr;
}

// A menu or dialog opened: the request whose read's delivery opens it,
// or the menu item whose menu's caller does, is answered from its loop; a
// running action is answered by the loop itself; a wait's is no one's.
void holder_opened() {
  AtkAction* own = item_acted_on();
  if (!own && !actors().empty() && actors().back().kind == Acting::delivery) own = actors().back().action;
  if (!own) return;
  if (auto at = pending().find(own); at != pending().end() && !at->second.outcome) at->second.opened = true;
}

class DialogWatch : public wxModalDialogHook {
 protected:
  int Enter(wxDialog* dialog) override {
    // A message box tells, of a failure or of what was done: it opens
    // nothing asked for.
    if (!dynamic_cast<wxMessageDialogBase*>(dialog)) holder_opened();
    return wxID_NONE;
  }
  void Exit(wxDialog*) override {}
};

gboolean on_item_activated(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
  if (pending().empty()) return TRUE;  // no request asked: nothing to read
  auto* item = static_cast<GtkWidget*>(g_value_get_object(&params[0]));
  AtkObject* accessible = item ? gtk_widget_get_accessible(item) : nullptr;
  // Inside its request's action, or from an idle of GTK's after it.
  if (auto at = pending().find(reinterpret_cast<AtkAction*>(accessible)); at != pending().end())
    at->second.activated = true;
  return TRUE;  // stay hooked
}

GSourceFuncs loop_funcs = {loop_ready, [](GSource* s) { return loop_ready(s, nullptr); }, loop_dispatch, nullptr,
                           nullptr, nullptr};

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
  g_signal_add_emission_hook(g_signal_lookup("activate", GTK_TYPE_MENU_ITEM), 0, ar::on_item_activated, nullptr,
                             nullptr);
  watch_input_holders({.opened =
                           [](Holder kind, unsigned long number) {
                             ar::drop_waiting(ar::sentence(kind), number);
                             if (kind == Holder::menu) ar::holder_opened();
                           },
                       .closed = [](unsigned long number) { ar::closed(number); }});
  // A static, not a heap object: wx's list of hooks is gone before the
  // leak check looks at what is left.
  static ar::DialogWatch dialogs;
  dialogs.Register();
  // Lives as long as the process, in every loop.
  GSource* loops = g_source_new(&ar::loop_funcs, sizeof(GSource));
  g_source_set_name(loops, "assistive action's loop");
  g_source_set_priority(loops, G_PRIORITY_HIGH);
  g_source_attach(loops, nullptr);
  g_source_unref(loops);
}

void tell_refusals_through(std::function<void(const std::string&)> say) { action_requests::teller = std::move(say); }

std::shared_ptr<void> hold_asked_action() {
  namespace ar = action_requests;
  // A menu item whose menu's caller acts on it now; else the innermost
  // actor: its action (a chain-up of GTK's acts on the same object), or
  // its read's delivery.
  AtkAction* action = ar::item_acted_on();
  if (!action) action = ar::acting_for();
  if (!action) return nullptr;
  ar::hold(action);
  return std::shared_ptr<void>(static_cast<void*>(action),
                               [](void* held) { ar::let_go(static_cast<AtkAction*>(held)); });
}

std::shared_ptr<void> delivering_for(std::shared_ptr<void> hold) {
  namespace ar = action_requests;
  if (!hold) return nullptr;
  auto* action = static_cast<AtkAction*>(hold.get());
  ar::actors().push_back({ar::Acting::delivery, action});
  // The hold goes with the scope, after its answer.
  return std::shared_ptr<void>(static_cast<void*>(action), [hold = std::move(hold)](void* delivered) {
    auto* action = static_cast<AtkAction*>(delivered);
    ar::pop_actor(ar::Acting::delivery, action);
    // Its action, or an outer delivery of its own, still runs (a wait of
    // its own inside them ran this one): what they do decides.
    if (!ar::still_acting_for(action)) ar::answer(action, true);
  });
}

void asked_read_failed(const std::shared_ptr<void>& hold) {
  if (hold) action_requests::answer(static_cast<AtkAction*>(hold.get()), false);
}

std::shared_ptr<void> wait_of_its_own() {
  namespace ar = action_requests;
  ar::actors().push_back({ar::Acting::wait, nullptr});
  ++ar::open_waits;
  static int token = 0;
  return std::shared_ptr<void>(&token, [](void*) {
    ar::pop_actor(ar::Acting::wait, nullptr);
    --ar::open_waits;
  });
}

std::chrono::milliseconds answer_bound() { return action_requests::bound; }

void answer_requests_within(std::chrono::milliseconds bound) { action_requests::bound = bound; }

void take_request(AtkObject* object, int index, RequestAnswer answer) {
  if (!takes_requests(object)) {
    if (answer) answer(false);
    return;
  }
  action_requests::take(ATK_ACTION(object), index, std::move(answer));
}

bool takes_requests(AtkObject* object) {
  return ATK_IS_ACTION(object) && ATK_ACTION_GET_IFACE(object)->do_action == action_requests::take_action;
}

int action_requests_waiting() { return static_cast<int>(action_requests::waiting().size()); }

int action_requests_unanswered() {
  int n = 0;
  for (const auto& [action, p] : action_requests::pending()) n += static_cast<int>(p.answers.size());
  return n;
}

namespace {
bool ending = false;
}  // namespace

bool requests_end_with_the_process() { return ending; }

void answer_requests_at_the_end() {
  namespace ar = action_requests;
  ending = true;
  // Those whose action ends the process ran; nothing else will.
  std::vector<AtkAction*> ran, not_run;
  for (const ar::RunningAction& r : ar::running_actions()) ran.push_back(r.action);
  for (const auto& [action, p] : ar::pending())
    if (!p.outcome) (p.activated ? ran : not_run).push_back(action);
  for (AtkAction* action : ran) ar::answer(action, true);
  for (AtkAction* action : not_run) ar::answer(action, false);
}

std::chrono::milliseconds told_again_after(const std::string& why) {
  // About how long a screen reader takes to say it, and a pause after.
  const auto words = std::count(why.begin(), why.end(), ' ') + 1;
  return std::chrono::milliseconds(500 + 240 * words) + std::chrono::seconds(3);
}

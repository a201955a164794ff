#include "program/toolkit/action_requests.h"

#include <gtk/gtk.h>
#include <gtk/gtk-a11y.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "program/toolkit/input_holders.h"

namespace action_requests {
namespace {

using Clock = std::chrono::steady_clock;

// ---- a request's state, and the events that move it ----

enum class State { waiting, begun, answered };
enum class Event { began, ran, opened, refused, failed, dropped, bound_reached, program_ending };

// An object's request and the repeats that joined it, until it is over.
// Its state is shared with the bound's thread (written under the lock,
// read without it); the rest is the UI thread's.
struct Request {
  std::atomic<State> state{State::waiting};
  bool value = false;
  Clock::time_point due;
  std::vector<RequestAnswer> answers;  // waiting for its value
  // Its own until it has run or been dropped, and each hold_asked_action's,
  // each with a reference, so that no other object takes its address.
  int holds = 0;
  // A menu item's: the dispatch depth it ran at (the menu's loop), 0 once
  // the menu's caller is over; whether GTK activated it since (in the
  // action or an idle of GTK's); the actors when it ran (its menu's caller
  // acts on it with as many, unless something it started acts inside).
  int item_depth = 0;
  bool activated = false;
  std::size_t actors = 0;
  bool opened = false;  // a menu or dialog of its own opened since it began
};

// The lock, and what the bound's thread waits on: never destroyed, as that
// thread waits to the end.
struct Bounds {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::shared_ptr<Request>> unanswered;
};
Bounds& bounds = *new Bounds;

// Moves `request` by `event`. Answered now, whoever waits hears its value,
// on this thread, once the lock is let go.
void move(Request& request, Event event) {
  const bool value = event == Event::ran || event == Event::opened || event == Event::bound_reached;
  std::vector<RequestAnswer> answers;
  {
    std::lock_guard held(bounds.lock);
    if (request.state == State::answered) return;
    request.state = event == Event::began ? State::begun : State::answered;
    request.value = value;
    if (event != Event::began) answers.swap(request.answers);
  }
  for (RequestAnswer& a : answers) a(value);
}

// A repeat joins `request`: answered at once when it has been.
void join(Request& request, RequestAnswer answer) {
  if (!answer) return;
  {
    std::lock_guard held(bounds.lock);
    if (request.state != State::answered) return request.answers.push_back(std::move(answer));
  }
  answer(request.value);
}

// The bound's thread: whatever the UI thread does, a request still
// unanswered at its bound has begun, or waits its turn: True.
void keep_bounds() {
  Bounds& b = bounds;
  std::unique_lock held(b.lock);
  for (;;) {
    std::erase_if(b.unanswered, [](const auto& r) { return r->state == State::answered; });
    auto first = std::min_element(b.unanswered.begin(), b.unanswered.end(),
                                  [](const auto& x, const auto& y) { return x->due < y->due; });
    if (first == b.unanswered.end() || Clock::now() < (*first)->due) {
      b.changed.wait_until(held, first == b.unanswered.end() ? Clock::now() + std::chrono::hours(1) : (*first)->due);
      continue;
    }
    std::shared_ptr<Request> due = *first;
    held.unlock();
    move(*due, Event::bound_reached);
    held.lock();
  }
}

std::chrono::milliseconds bound = kAnswerBound;

std::shared_ptr<Request> newly_asked() {
  static std::once_flag started;
  std::call_once(started, [] { std::thread(keep_bounds).detach(); });
  auto request = std::make_shared<Request>();
  request->due = Clock::now() + bound;
  std::lock_guard held(bounds.lock);
  bounds.unanswered.push_back(request);
  bounds.changed.notify_one();
  return request;
}

// ---- whose action it is ----
//
// Run where the bridge hands it over, a handler that ran a modal dialog or
// a menu held the bridge's connection while they were open, and the next
// key the bridge passed on to the screen reader waited for it forever.

using DoAction = gboolean (*)(AtkAction*, gint);

// GTK's action of each class whose table the program took, by class.
std::map<GType, DoAction> gtk_actions;

// GTK's action for `type`: its own or the nearest class above it that has one.
std::pair<GType, DoAction> gtk_action_of(GType type) {
  for (GType t = type; t; t = g_type_parent(t))
    if (auto found = gtk_actions.find(t); found != gtk_actions.end()) return *found;
  return {0, nullptr};
}

// ---- on whose behalf the program acts now ----
//
// Innermost last: a request's action (GTK's action of a subclass may chain
// to its parent's, the program's again, at the same class and dispatch
// depth), the delivery of a read a request started, or a wait in a loop of
// its own, which is no request's (what opens in it is what acts in it's).
enum class Acting { action, delivery, wait };
struct Actor {
  Acting kind;
  AtkAction* action;  // null for a wait
  GType type = 0;
  int depth = 0;
};
std::vector<Actor> actors;

// The innermost actor of `kind` (for `action`, unless null); null for none.
const Actor* innermost(Acting kind, AtkAction* action = nullptr) {
  auto at = std::find_if(actors.rbegin(), actors.rend(),
                         [&](const Actor& a) { return a.kind == kind && (!action || a.action == action); });
  return at == actors.rend() ? nullptr : &*at;
}

// Ends the actor pushed last for `action` of `kind`; scopes end in the
// order they began, but one left alive by mistake must not end another.
void pop_actor(Acting kind, AtkAction* action) {
  if (const Actor* last = innermost(kind, action)) actors.erase(actors.begin() + (last - actors.data()));
}

gboolean run_gtk_action(AtkAction* action, gint i, GType type, DoAction gtk) {
  actors.push_back({Acting::action, action, type, g_main_depth()});
  const gboolean done = gtk(action, i);
  pop_actor(Acting::action, action);
  return done;
}

// ---- pending: taken and not yet over ----

std::map<AtkAction*, std::shared_ptr<Request>> pending;

bool answered(const Request& r) { return r.state == State::answered; }

void on(AtkAction* action, Event event) {
  if (auto at = pending.find(action); at != pending.end()) move(*at->second, event);
}

void hold(AtkAction* action) {
  g_object_ref(action);
  ++pending[action]->holds;
}

void let_go(AtkAction* action) {
  if (auto at = pending.find(action); at != pending.end() && --at->second->holds == 0) {
    // Over and unanswered: its read went stale before it could deliver.
    move(*at->second, Event::dropped);
    pending.erase(at);
  }
  g_object_unref(action);
}

// ---- telling a refusal ----

std::function<void(const std::string&)> teller;  // how a refusal is told

// The refusals told, each with when: behind a dialog or menu, by its number
// and the control, until it closes; one not there, by the screen's changes
// then and the control; one not available, by the control. Asked again with
// nothing changed, it is refused in silence unless its words have long been
// said: a new gesture then hears them again, a burst of requests once.
using Told = std::tuple<const char*, unsigned long, AtkAction*>;
std::map<Told, Clock::time_point> told;

// Whether the refusal of `action` for `why` is to be told now. Behind
// `holder`, the dialog or menu up.
bool untold(AtkAction* action, const char* why, unsigned long holder = innermost_holder()) {
  const unsigned long scope = why == kNotThere ? screen_changes() : why == kNotAvailable ? 0 : holder;
  if (told.size() > 256) told.clear();
  const auto now = Clock::now();
  auto [at, added] = told.try_emplace({why, scope, action}, now);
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
  std::erase_if(told, [holder](const auto& t) {
    const char* why = std::get<0>(t.first);
    return why != kNotThere && why != kNotAvailable && std::get<1>(t.first) == holder;
  });
}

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

// Why the control would get no key or click now; null when it would. GTK
// does nothing for one that is disabled (a row, for a disabled list), and
// says nothing either.
const char* refusal(AtkAction* action) {
  if (!reachable(action)) return kNotThere;
  if (const char* behind = sentence(held_off_by(widget_of_action(action)))) return behind;
  GtkWidget* widget = widget_of_action(action);
  return !widget || gtk_widget_is_sensitive(widget) ? nullptr : kNotAvailable;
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
// Its turn comes in the loop it was made in or one outside it (GLib counts
// nested dispatches: a loop opened by what ran after the request is
// deeper), or in a deeper loop while the same grab holds the input as when
// it was asked (a wait that opens no menu or dialog); in the order asked,
// one a pass of the loop, below the bridge's own work, so that whatever the
// bridge holds is taken between two. A dialog or a menu that opens
// meanwhile drops it, never to run after it has closed.

struct Turn {
  AtkAction* action;  // held by the request's own hold
  gint index;
  int depth;        // the dispatch depth of the request
  GtkWidget* grab;  // what held the input then; null when none, or gone since
};
std::list<Turn>& turns = *new std::list<Turn>;  // never destroyed: GTK's weak pointers point in

// The first whose turn comes in a loop of dispatch depth `depth`.
std::list<Turn>::iterator next_turn(int depth) {
  return std::find_if(turns.begin(), turns.end(),
                      [depth](const Turn& t) { return depth <= t.depth || gtk_grab_get_current() == t.grab; });
}

// Out of the line; its own hold is the caller's to let go.
AtkAction* leave(std::list<Turn>::iterator turn) {
  AtkAction* action = turn->action;
  if (turn->grab) g_object_remove_weak_pointer(G_OBJECT(turn->grab), reinterpret_cast<gpointer*>(&turn->grab));
  turns.erase(turn);
  return action;
}

// What `holder` opening drops: told once, as a refusal behind it is.
void drop_waiting(const char* why, unsigned long holder) {
  bool tell = false;
  while (!turns.empty()) {
    // Asked again behind it, it is refused in silence.
    tell = untold(turns.front().action, why, holder) || tell;
    AtkAction* action = leave(turns.begin());
    on(action, Event::dropped);
    let_go(action);
  }
  if (tell && teller) teller(why);
}

// Its action, as a key or a click runs it; answered now, or left to wait
// for what it started.
void run(AtkAction* action, gint index) {
  const auto [type, gtk] = gtk_action_of(G_OBJECT_TYPE(action));
  const bool on_row = put_cursor_on_row(action);
  if (!on_row) tell_once(action, kNotThere);
  const bool ran = on_row && gtk && run_gtk_action(action, index, type, gtk);
  Request& r = *pending[action];
  if (GtkWidget* item = widget_of_action(action); ran && item && GTK_IS_MENU_ITEM(item) && !answered(r)) {
    // Done once the menu's caller has acted on the item; held meanwhile.
    hold(action);
    r.item_depth = g_main_depth();
    r.actors = actors.size();
  }
  // A read's hold, or the item's own: what the read's delivery or the
  // menu's caller does decides.
  move(r, !ran ? Event::refused : r.holds > 1 ? Event::began : Event::ran);
}

// The next turn, in a loop of dispatch depth `depth`: none when there is
// none (what ran before in a pass of a loop opened a loop of its own).
void take_turn(int depth) {
  auto turn = next_turn(depth);
  if (turn == turns.end()) return;
  const gint index = turn->index;
  AtkAction* action = leave(turn);
  // Gone, covered or shut off since it was asked: as a key or a click
  // would be. Pending while it runs: asked again meanwhile, it joins.
  if (const char* why = refusal(action)) {
    tell_once(action, why);
    on(action, Event::refused);
  } else {
    run(action, index);
  }
  let_go(action);
}

// ---- taking a request ----

bool ending = false;  // the process ends: nothing more runs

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
  if (auto at = pending.find(action); at != pending.end()) {
    join(*at->second, std::move(asked));
    return TRUE;
  }
  if (ending) return refused();
  join(*(pending[action] = newly_asked()), std::move(asked));
  hold(action);
  // A call from outside any dispatch runs in the outermost loop.
  Turn& turn = turns.emplace_back(Turn{action, i, std::max(g_main_depth(), 1), gtk_grab_get_current()});
  if (turn.grab) g_object_add_weak_pointer(G_OBJECT(turn.grab), reinterpret_cast<gpointer*>(&turn.grab));
  return TRUE;
}

gboolean take_action(AtkAction* action, gint i) {
  if (const Actor* r = innermost(Acting::action); r && r->action == action && r->depth == g_main_depth()) {
    // A chain-up from GTK's action of a subclass: its parent's, now.
    const auto [type, gtk] = gtk_action_of(g_type_parent(r->type));
    return gtk ? run_gtk_action(action, i, type, gtk) : FALSE;
  }
  return take(action, i, nullptr);
}

// ---- answering a request whose action opened a loop of its own ----
//
// Whether a request is over in a loop of dispatch depth `depth`: a dialog
// or menu of its own is up (it runs its loop inside the action or its
// read's delivery, answered there, not once it has closed), or, for a menu
// item, the loop is outside the menu's caller (the item ran in the menu's
// loop, one deeper), whose own hold then goes, answered or not.
bool due(const Request& r, int depth) {
  return (r.opened && !answered(r)) || (r.item_depth > 0 && depth + 1 <= r.item_depth);
}

// What the loop does for requests: those over are answered, then the next
// turn is taken.
gboolean loop_ready(GSource*, gint* timeout) {
  if (timeout) *timeout = -1;
  const int depth = g_main_depth() + 1;
  return std::any_of(pending.begin(), pending.end(), [depth](const auto& p) { return due(*p.second, depth); }) ||
         next_turn(depth) != turns.end();
}

gboolean loop_dispatch(GSource*, GSourceFunc, gpointer) {
  std::vector<AtkAction*> over;
  for (auto& [action, r] : pending)
    if (due(*r, g_main_depth())) over.push_back(action);
  for (AtkAction* action : over) {
    Request& r = *pending[action];
    const bool carried = std::exchange(r.item_depth, 0) > 0;
    if (r.opened) {
      move(r, Event::opened);
    } else if (!(carried && r.activated && r.holds > 1)) {
      // Nothing opened: done when GTK activated the item (the menu closed
      // before it could, otherwise).
      move(r, carried && r.activated ? Event::ran : Event::dropped);
    }
    // Else what the item ran reads before it opens anything: the read's
    // delivery decides, as for a control's.
    if (carried) let_go(action);  // the item's own hold; `r` may be gone
  }
  take_turn(g_main_depth());
  return G_SOURCE_CONTINUE;
}

// A menu item asked for whose menu's caller acts on it now: GTK has
// activated it, the menu's loop is over or about to be, and nothing has
// begun to act inside that caller since.
AtkAction* item_acted_on() {
  for (const auto& [action, r] : pending)
    if (r->activated && r->item_depth > 0 && actors.size() <= r->actors) return action;
  return nullptr;
}

// The request the program acts for now: a menu item whose menu's caller
// acts on it, else the innermost actor (its action, or its read's
// delivery), but for a wait of its own; null when none.
AtkAction* acting_now() {
  if (AtkAction* item = item_acted_on()) return item;
  return actors.empty() || actors.back().kind == Acting::wait ? nullptr : actors.back().action;
}

// A menu or dialog opened (a message box too, which a refusal in it has
// answered first): the request it opens for is answered from its loop.
void holder_opened() {
  if (auto at = pending.find(acting_now()); at != pending.end() && !answered(*at->second)) at->second->opened = true;
}

gboolean on_item_activated(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
  if (pending.empty()) return TRUE;  // no request asked: nothing to read
  auto* item = static_cast<GtkWidget*>(g_value_get_object(&params[0]));
  AtkObject* accessible = item ? gtk_widget_get_accessible(item) : nullptr;
  // Inside its request's action, or from an idle of GTK's after it.
  if (auto at = pending.find(reinterpret_cast<AtkAction*>(accessible)); at != pending.end())
    at->second->activated = true;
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
        gtk_actions[children[c]] = iface->do_action;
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

using namespace action_requests;

void install_action_requests() {
  static bool done = false;
  if (done) return;
  done = true;
  take_actions();
  g_signal_add_emission_hook(g_signal_lookup("realize", GTK_TYPE_WIDGET), 0, on_realized, nullptr, nullptr);
  g_signal_add_emission_hook(g_signal_lookup("activate", GTK_TYPE_MENU_ITEM), 0, on_item_activated, nullptr, nullptr);
  watch_input_holders({.opened =
                           [](Holder kind, unsigned long number) {
                             drop_waiting(sentence(kind), number);
                             holder_opened();
                           },
                       .closed = [](unsigned long number) { closed(number); }});
  // Lives as long as the process, in every loop, those a turn opens too.
  GSource* loops = g_source_new(&loop_funcs, sizeof(GSource));
  g_source_set_priority(loops, G_PRIORITY_DEFAULT + 1);
  g_source_set_can_recurse(loops, TRUE);
  g_source_attach(loops, nullptr);
  g_source_unref(loops);
}

void tell_refusals_through(std::function<void(const std::string&)> say) { teller = std::move(say); }

std::shared_ptr<void> hold_asked_action() {
  AtkAction* action = acting_now();
  if (!action) return nullptr;
  hold(action);
  return std::shared_ptr<void>(static_cast<void*>(action), [](void* held) { let_go(static_cast<AtkAction*>(held)); });
}

std::shared_ptr<void> delivering_for(std::shared_ptr<void> hold) {
  if (!hold) return nullptr;
  auto* action = static_cast<AtkAction*>(hold.get());
  actors.push_back({Acting::delivery, action});
  // The hold goes with the scope, after its answer.
  return std::shared_ptr<void>(static_cast<void*>(action), [hold = std::move(hold)](void* delivered) {
    auto* action = static_cast<AtkAction*>(delivered);
    pop_actor(Acting::delivery, action);
    // Its action, or an outer delivery of its own, still runs (a wait of
    // its own inside them ran this one): what they do decides.
    if (std::none_of(actors.begin(), actors.end(), [action](const Actor& a) { return a.action == action; }))
      on(action, Event::ran);
  });
}

void asked_read_failed(const std::shared_ptr<void>& hold) { on(static_cast<AtkAction*>(hold.get()), Event::failed); }

void asked_read_dropped(const std::shared_ptr<void>& hold) { on(static_cast<AtkAction*>(hold.get()), Event::dropped); }

std::string asked_control_name(const std::shared_ptr<void>& hold) {
  const char* name = hold ? atk_object_get_name(ATK_OBJECT(hold.get())) : nullptr;
  return name ? name : "";
}

std::shared_ptr<void> wait_of_its_own() {
  actors.push_back({Acting::wait, nullptr});
  static int token = 0;
  return std::shared_ptr<void>(&token, [](void*) { pop_actor(Acting::wait, nullptr); });
}

void refused_aloud() { on(acting_now(), Event::refused); }

void answer_requests_within(std::chrono::milliseconds within) { bound = within; }

void take_request(AtkObject* object, int index, RequestAnswer answer) {
  if (takes_requests(object)) {
    take(ATK_ACTION(object), index, std::move(answer));
  } else if (answer) {
    answer(false);
  }
}

bool takes_requests(AtkObject* object) {
  return ATK_IS_ACTION(object) && ATK_ACTION_GET_IFACE(object)->do_action == take_action;
}

int action_requests_waiting() { return static_cast<int>(turns.size()); }

int action_requests_unanswered() {
  std::lock_guard held(bounds.lock);
  int n = 0;
  for (const auto& [action, r] : pending) n += static_cast<int>(r->answers.size());
  return n;
}

void answer_requests_at_the_end() {
  ending = true;
  // Those whose action ends the process ran; nothing else will.
  for (const Actor& a : actors)
    if (a.kind == Acting::action) on(a.action, Event::ran);
  for (const auto& [action, r] : pending) move(*r, r->activated ? Event::ran : Event::program_ending);
}

std::chrono::milliseconds told_again_after(const std::string& why) {
  // About how long a screen reader takes to say it, and a pause after.
  const auto words = std::count(why.begin(), why.end(), ' ') + 1;
  return std::chrono::milliseconds(500 + 240 * words) + std::chrono::seconds(3);
}

#pragma once
// What an assistive program asks a control to do (a button's "click", a
// row's "activate", a menu item's), taken over from GTK. A request is
// taken where the accessibility bridge hands it over; its action runs from
// the program's own loop, as a key or a click does: one request a pass of
// the loop, once the bridge has handed over what it holds, so that none
// waits to be taken behind another's work. With a key's rules:
//
// - once: asked again while it waits, runs or waits for what the menu or
//   dialog it opens needs (hold_asked_action), the request joins the first
//   and is answered as it is;
// - one menu or dialog at a time: while a modal dialog or a popup menu is
//   up, a control outside it is refused, as a click on it would be (the
//   control that opened it too), and a request still waiting when one
//   opens is dropped, never run after it; a control that is gone, or whose
//   screen is hidden (another covers it), is refused, asked or about to
//   run;
// - never in silence: a refused or dropped request is told, once, with
//   why (once a dialog or menu, for what it shuts off; once until the
//   screen changes, for what is not there; a disabled control is not
//   available); asked again once its words have long been said, it is told
//   again (a burst of requests hears them once). A read dropped for
//   another, or whose screen is covered, is told where it is dropped
//   (loader.h);
// - on the row asked for: a row's action first puts the cursor and the
//   focus on that row.
//
// The answer. Each request has one state, held in one place: waiting (taken,
// its action not run yet), begun (its action ran and left something to
// come: a read, a wait of its own, what a menu's caller does with the item
// asked for), or answered, with its value. Named events move it, and the
// first that answers it is its answer:
//   ran             its action ran, or its read's delivery did        True
//   opened          a dialog or menu of its own is up (from its loop)  True
//   refused         refused at its turn, or its action told the user
//                   No in a box or aloud (refused_aloud)               False
//   failed          its read failed                                    False
//   dropped         a dialog or menu dropped it while it waited; its
//                   read went stale, was replaced or its screen
//                   covered (asked_read_dropped)                       False
//   bound reached   answer_requests_within after it was taken, still
//                   unanswered: it has begun, or waits its turn        True
//   program ending  it will never run; one whose action ends the
//                   program ran                                        False
// The bound is kept by a thread of its own, whatever the UI thread does
// then (building what another request opens, a burst's work): well inside
// the time an assistive program's library waits for a reply. What becomes
// of a request after its answer is said as ever. Only its own action, or
// its own read's delivery, moves it: a dialog or menu something else opens
// meanwhile, another read's failure or a wait of its own (wait_of_its_own)
// move nothing. A request refused as it is asked (a control behind a
// dialog, gone or disabled, an action it does not have, the program
// ending) is answered False at once; a repeat joins the first.
//
//   install_action_requests();     // once, by install_accessibility_fixes
//   tell_refusals_through([](const std::string& words) { speak_outcome(words); });
//   std::shared_ptr<void> hold = hold_asked_action();   // null when none acts
//   ... on the read's delivery: auto scope = delivering_for(hold);
//   take_request(object, 0, [](bool done) { reply(done); });
//
// UI thread, but for the answers, which the bound's thread may give.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

typedef struct _AtkObject AtkObject;

// Why a request did nothing, as told.
inline constexpr const char* kBehindDialog = "Close the dialog first.";
inline constexpr const char* kBehindMenu = "Close the menu first.";
inline constexpr const char* kNotThere = "That is no longer on the screen.";
inline constexpr const char* kNotAvailable = "That is not available now.";

// How long after a refusal was told the same refusal, asked again with
// nothing changed, is told again: about the time its words take, and a
// few seconds more.
std::chrono::milliseconds told_again_after(const std::string& why);

// Takes the actions of every control GTK makes, now and as new kinds come,
// and watches modal dialogs and popup menus open and close.
void install_action_requests();

// How a refused or dropped request is told; nothing is said until set.
void tell_refusals_through(std::function<void(const std::string&)> say);

// How long after it was taken a request still unanswered is answered: a
// bound well inside the 800 ms an assistive program's library waits for a
// reply.
inline constexpr std::chrono::milliseconds kAnswerBound{500};
// Sets the bound for requests taken from now on (tests).
void answer_requests_within(std::chrono::milliseconds bound);

// For what the current request's action starts (a read whose delivery
// opens a menu, a dialog or a screen): the request stays pending for as
// long as the returned hold lives, and a delivery run under it
// (delivering_for) is the request's own. Null when no request acts now:
// neither its action, nor a delivery of its own, nor the menu's caller
// acting on a menu item asked for. When the last hold goes with the
// request unanswered (its read went stale), it is dropped.
std::shared_ptr<void> hold_asked_action();
// While the returned scope lives, the delivery of the read `hold` stands
// for runs: a menu or dialog that opens meanwhile is that request's, and
// once the scope ends, with nothing else of the request running, it ran.
// Null for a null `hold`.
std::shared_ptr<void> delivering_for(std::shared_ptr<void> hold);
// The read `hold` stands for has failed (its failure is said as ever), or
// will not be delivered (the loader says why). Nothing for a null `hold`.
void asked_read_failed(const std::shared_ptr<void>& hold);
void asked_read_dropped(const std::shared_ptr<void>& hold);
// The name of the control whose request `hold` stands for; "" for none.
std::string asked_control_name(const std::shared_ptr<void>& hold);
// While the returned scope lives, a loop of its own waits for a read
// (compose's wait): it neither answers the request whose action runs
// around it, nor is what opens inside it that request's.
std::shared_ptr<void> wait_of_its_own();
// The user has just been told, in a box or aloud, that what they asked for
// is refused or has failed: the request the program acts for now, if any,
// is refused. UI thread.
void refused_aloud();

// How a request is answered: once, true when its action ran or has begun;
// from the program's loop, or from the bound's thread.
using RequestAnswer = std::function<void(bool done)>;

// Takes a request for `object`'s action `index` as the toolkit's would be
// (atk_action_do_action), and answers it once it is over, or has begun by
// the bound: at once when it is refused, `object`'s requests not the
// program's included.
void take_request(AtkObject* object, int index, RequestAnswer answer);

// Whether the requests of `object` are the program's: one is decided at
// once, and its action never runs inside the asking.
bool takes_requests(AtkObject* object);

// The process ends: a request whose action ends it is answered True (it
// ran), any other still unanswered False, and so is one asked from now on
// (but a repeat of one that ran), as those on their way come in
// (answer_requests_on_their_way, action_answer.h). UI thread, before the
// end.
void answer_requests_at_the_end();

// Requests taken that have neither run nor been dropped (tests).
int action_requests_waiting();

// Requests asked and not answered yet, repeats included (tests).
int action_requests_unanswered();

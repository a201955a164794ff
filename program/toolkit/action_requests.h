#pragma once
// What an assistive program asks a control to do (a button's "click", a
// row's "activate", a menu item's), taken over from GTK. A request is
// taken and answered where the accessibility bridge hands it over; its
// action runs from the program's own loop once the request is over, as a
// key or a click does, and with a key's rules:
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
//   available), and answered False; asked again once its words have long
//   been said, it is told again (a burst of requests hears them once);
// - answered in time, and for itself (take_request, for action_answer.h):
//   within answer_bound() of being taken, well inside the time an
//   assistive program waits for a reply: False once it is refused or
//   dropped, or once a read it started has failed; True once its action
//   has run, or has opened the loop of its own dialog or menu, or, for
//   one whose action reads first (hold_asked_action), once what the read's
//   delivery opens is up or the delivery has run; a menu item's once what
//   the menu's caller did with it has run, or from the loop of the dialog
//   or prompt it opened. Still waiting at the bound (a read on its way, a
//   wait of compose's), it has begun: True, and its outcome is said as
//   ever. Only its own action, or its own read's delivery, answers it: a
//   dialog or menu something else opens meanwhile, another read's failure
//   or a wait of its own (wait_of_its_own) answer nothing. A read that
//   goes stale before the bound is False; at the end of the process, one
//   that has not run is False;
// - on the row asked for: a row's action first puts the cursor and the
//   focus on that row.
//
//   install_action_requests();     // once, by install_accessibility_fixes
//   tell_refusals_through([](const std::string& words) { speak_outcome(words); });
//   std::shared_ptr<void> hold = hold_asked_action();   // null when none acts
//   ... on the read's delivery: auto scope = delivering_for(hold);
//   take_request(object, 0, [](bool done) { reply(done); });
//
// UI thread.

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

// How long a request may wait for its answer: a bound well inside the
// 800 ms an assistive program's library waits for a reply.
inline constexpr std::chrono::milliseconds kAnswerBound{500};
std::chrono::milliseconds answer_bound();
// Sets the bound for requests taken from now on (tests).
void answer_requests_within(std::chrono::milliseconds bound);

// For what the current request's action starts (a read whose delivery
// opens a menu, a dialog or a screen): the request stays pending for as
// long as the returned hold lives, and a delivery run under it
// (delivering_for) is the request's own. Null when no request acts now:
// neither its action, nor a delivery of its own, nor the menu's caller
// acting on a menu item asked for. When the last hold goes with the
// request unanswered (its read went stale), it is answered False.
std::shared_ptr<void> hold_asked_action();
// While the returned scope lives, the delivery of the read `hold` stands
// for runs: a menu or dialog that opens meanwhile is that request's, and
// once the scope ends, with nothing else of the request running, the
// request has done what it was asked. Null for a null `hold`.
std::shared_ptr<void> delivering_for(std::shared_ptr<void> hold);
// The read `hold` stands for has failed (its failure is said as ever): that
// request did nothing. Nothing for a null `hold`.
void asked_read_failed(const std::shared_ptr<void>& hold);
// While the returned scope lives, a loop of its own waits for a read
// (compose's wait): it neither answers the request whose action runs
// around it, nor is what opens inside it that request's.
std::shared_ptr<void> wait_of_its_own();

// How a request is answered: once, from the program's loop; true when its
// action ran or has begun.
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
// ran), any other still unanswered False. UI thread, before the end.
void answer_requests_at_the_end();
// Whether that has begun: answers are written out at once.
bool requests_end_with_the_process();

// Requests taken that have neither run nor been dropped (tests).
int action_requests_waiting();

// Requests asked and not answered yet, repeats included (tests).
int action_requests_unanswered();

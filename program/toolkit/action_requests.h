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
// - answered when it is over (take_request, for action_answer.h): True
//   once its action has run, or has opened the loop of its dialog or menu;
//   one whose action reads first (hold_asked_action) once the menu or
//   dialog the read opens is up, False when the read fails; a
//   menu item's once what the menu's caller did with it has run, or from
//   the loop of the dialog or prompt it opened; False once it is refused
//   or dropped, or when the process ends before it has run;
// - on the row asked for: a row's action first puts the cursor and the
//   focus on that row.
//
//   install_action_requests();     // once, by install_accessibility_fixes
//   tell_refusals_through([](const std::string& words) { speak_outcome(words); });
//   std::shared_ptr<void> hold = hold_asked_action();   // null when none runs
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

// While a request's action runs, or what the menu's caller does with a
// menu item asked for: the request stays pending for as long as the
// returned hold lives (a read whose answer opens a menu or a dialog takes
// one), answered True once a menu or dialog opens meanwhile (a message box
// is none); when the last hold goes without one, True only when the screen
// changed meanwhile (a screen opened) and no message box came (a failure
// told), otherwise False. Null when no request's action runs.
std::shared_ptr<void> hold_asked_action();
// The read a waiting request's hold stands for has failed: that request
// did nothing, whatever else was shown or hidden meanwhile.
void asked_read_failed();

// How a request is answered: once, from the program's loop; true when its
// action ran.
using RequestAnswer = std::function<void(bool done)>;

// Takes a request for `object`'s action `index` as the toolkit's would be
// (atk_action_do_action), and answers it once it is over: at once when it
// is refused, `object`'s requests not the program's included.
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

#pragma once
// What the user wrote is never thrown away by one key. In a dialog whose
// boxes hold text the user typed, Escape, its cancel buttons and the close
// box (Alt+F4, the window manager's) first ask "Discard what you wrote?",
// No by default: No leaves the dialog as it was, the focus, the caret and
// the selection included; Yes ends it as they always did. With nothing
// typed they end it at once. What a box held when it was watched (an edit,
// a draft, a quote) is not typed: it asks once changed. Spaces and blank
// lines at either end are nothing typed.
//
//   auto guard = DiscardGuard::install(*this, [this] { EndModal(wxID_CANCEL); },   // what cancelling does
//                                      [this] { return refuse_while_busy(); });   // stays, having said why
//   ... make the boxes and fill them ...
//   guard->watch({subject, body});   // their text now is where they start; again after a later fill
//   guard->cancels(cancel_button);   // the button cancels as Escape does
//
// On a screen (a panel of the main window) the guard binds no key: the
// screen's back keys and cancel buttons go through `cancel` or
// `may_discard`, and the screen answers `Screen::typed` from it, which
// closing the main window and logging out ask through the navigator
// (Navigator::may_discard), once for every screen. A send under way is
// refused first (`refused`), so its dialog stays for the outcome and
// nothing is asked. The question is always shown, never spoken in its
// place: it needs an answer. UI thread only.
//
// What the watched boxes hold is the journal's too (journal.h): a box
// tells it its typed text once typing pauses (at the latest every few
// seconds while it goes on), at every send, and when the box goes; Yes to
// the question ends it there. A key only notes that the box changed, and
// the box is read from the copy its edits keep (box_text.h), so that the
// read costs a copy of the text, never a walk of the toolkit's buffer.

#include <wx/textctrl.h>
#include <wx/weakref.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "program/core/box_text.h"
#include "program/core/journal.h"

class wxTimer;
class wxWindow;

class DiscardGuard : public std::enable_shared_from_this<DiscardGuard> {
 public:
  // The question and its caption, as the user hears them.
  static constexpr const char* kQuestion = "Discard what you wrote?";
  static constexpr const char* kCaption = "Confirmation.";

  // Installs the guard on `owner` (a dialog: Escape and the close box; a
  // screen: its `typed`, and nothing else until `cancels`). `cancel` ends
  // the owner as cancelling always did; `refused`, when given, answers
  // true (having said why) while the owner must stay.
  static std::shared_ptr<DiscardGuard> install(wxWindow& owner, std::function<void()> cancel,
                                               std::function<bool()> refused = {});

  DiscardGuard();
  // The boxes go with their owner: what they hold goes to the journal a
  // last time, a typed text handed on to the send it goes into.
  ~DiscardGuard();
  DiscardGuard(const DiscardGuard&) = delete;
  DiscardGuard& operator=(const DiscardGuard&) = delete;

  // The boxes the user writes in; each starts from the text it holds now.
  // A box watched again starts anew (a box filled after it was watched).
  void watch(std::initializer_list<wxTextCtrl*> boxes);
  // `button` cancels as Escape does: `how` once allowed, by default the
  // owner's `cancel`.
  void cancels(wxWindow* button, std::function<void()> how = {});

  // Whether a watched box holds text the user typed.
  bool typed() const;
  // What each watched box holds that the user typed (none for a box
  // holding nothing typed): what must be kept when the owner goes without
  // the question.
  std::vector<std::string> typed_texts() const;
  // True when the text may go: nothing typed, or Yes to the question.
  // After No the focus, caret and selection are where they were.
  bool may_discard();
  // What Escape does: stays while refused or after No, else runs `how`,
  // by default the owner's `cancel`.
  void cancel(const std::function<void()>& how = {});

  // Asks the question for the screens, whatever was typed: true on Yes,
  // which ends what their boxes hold. After No the focus, caret and
  // selection are where they were.
  static bool confirm();

  // Every box of every guard tells the journal what it holds now: a send
  // starts, an answer came, the process ends.
  static void record_all();

  // Every watched box, and every box watched from now on, carries `words`
  // as its accessible description until this is called with "": what a
  // screen reader reads again of the warning that what is typed there is
  // not kept on disk.
  static void describe_boxes(const std::string& words);

  // How long typing must pause before the journal hears of it, and how
  // long it goes unheard at most while typing goes on.
  static constexpr std::chrono::milliseconds kPause{700};
  static constexpr std::chrono::milliseconds kAtMost{5000};

 private:
  struct Box {
    wxWeakRef<wxTextCtrl> box;
    std::string start;  // its written part when watched, UTF-8
    journal::Id entry = 0;
    std::string told;  // what the journal last heard of it
    // With the journal on: what the box holds, and the version of it the
    // journal last looked at.
    std::unique_ptr<BoxText> copy;
    std::uint64_t looked = 0;
  };

  static bool ask();
  // What `b` holds now, UTF-8.
  static std::string now(const Box& b);
  // What `b` holds for the journal: its text when typed, else "".
  std::string typed_text(const Box& b) const;
  void typing();
  void paused();
  void record_now();
  void discard_boxes();
  static void describe(wxTextCtrl* box);

  std::vector<Box> boxes_;
  std::function<void()> cancel_;
  std::function<bool()> refused_;
  bool on_screen_ = false;
  std::unique_ptr<wxTimer> pause_;
  std::chrono::steady_clock::time_point first_change_{}, last_change_{};
};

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
// seconds while it goes on), at every send, and when the box goes. Yes to
// the question is an agreement to let that text go with its owner: the
// journal lets it go when the owner closes, and a close that does not
// come (refused, failed) leaves it typed, kept and asked about as before
// (`stays`). A key only notes that the box changed, and the box is read
// from the copy its edits keep (box_text.h), so that the read costs a copy
// of the text, never a walk of the toolkit's buffer.
//
// While an answer that can close the owner is awaited (a send of what the
// boxes hold, a leave), the boxes are held (`hold`): they take no edits,
// stay focusable and readable, and a key that would change them says
// kHeld. What the user sees when the answer closes the owner is then what
// was sent, or what they agreed to let go.

#include <wx/textctrl.h>
#include <wx/weakref.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "program/toolkit/box_text.h"
#include "program/keeping/journal.h"

class wxTimer;
class wxWindow;

class DiscardGuard : public std::enable_shared_from_this<DiscardGuard> {
 public:
  // The question and its caption, as the user hears them.
  static constexpr const char* kQuestion = "Discard what you wrote?";
  static constexpr const char* kCaption = "Confirmation.";
  // Said for a key that would change a held box.
  static constexpr const char* kHeld = "Please wait: what you wrote cannot change until the answer comes.";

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
  // Boxes of a name, an address or a password that a send carries too:
  // held with the watched ones, never asked about, never in the journal.
  void holds_too(std::initializer_list<wxTextCtrl*> boxes);
  // The program puts `text` back into the watched `box` (a failed send's
  // line), the caret at its end: it is typed text, which the journal
  // holds from now on and a close keeps or asks about, held or not.
  void put_back(wxTextCtrl* box, const std::string& text);
  // `button` cancels as Escape does: `how` once allowed, by default the
  // owner's `cancel`.
  void cancels(wxWindow* button, std::function<void()> how = {});

  // Whether a watched box holds text the user typed.
  bool typed() const;
  // What each watched box holds that the user typed (none for a box
  // holding nothing typed): what must be kept when the owner goes without
  // the question.
  std::vector<std::string> typed_texts() const;
  // What a send of the watched boxes carries for the journal to keep
  // until its answer (ActOptions::keeping): each box's text, in the order
  // watched, a blank line between, those holding nothing left out; "" when
  // none holds text the user typed.
  std::string typed_joined() const;
  // The journal's entries of the watched boxes: a send of typed_joined
  // holds their texts while it waits, as one (journal::send_started).
  std::vector<journal::Id> entries() const;
  // Whether the user agreed to let go of everything typed in the boxes as
  // they are now (a word typed since is news); false with nothing typed.
  bool agreed() const;
  // True when the text may go: nothing typed, agreed already, or Yes to
  // the question. Yes is an agreement: the text goes when the owner
  // closes (`closing`), or stays after all (`stays`). After No the focus,
  // caret and selection are where they were.
  bool may_discard();
  // What Escape does: stays while refused or after No, else runs `how`,
  // by default the owner's `cancel`; what was agreed goes once the owner
  // has closed, and is asked about again if it has not.
  void cancel(const std::function<void()>& how = {});

  // What the boxes hold now went where it was sent (the send whose answer
  // closes the owner was delivered): it ends in the journal and is where
  // the boxes start from, so that the close neither asks nor hands it on.
  void delivered();
  // The owner closes: what the user agreed to let go ends in the journal.
  // A box typed in since its agreement keeps what it holds.
  void closing();
  // The close agreed to did not come: what the boxes hold is asked about
  // again, and the journal goes on keeping it.
  void stays();

  // While held (counted: as many releases as holds), the boxes take no
  // edits and a key that would make one says kHeld.
  void hold();
  void release();
  bool held() const { return holds_ > 0; }

  // Agreed and let go at once: for a close that always follows (the
  // window's, a logout's), which asked `confirm` for every screen.
  void discard_now();

  // Asks the question, whatever was typed: true on Yes. After No the
  // focus, caret and selection are where they were.
  static bool confirm();

  // The guard installed on `owner`, else null.
  static DiscardGuard* of(const wxWindow* owner);

  // Every box of every guard tells the journal what it holds now: a send
  // starts, an answer came, the process ends.
  static void record_all();

  // Every watched box, and every box watched from now on, carries `words`
  // as its accessible description until this is called with "": what a
  // screen reader reads again of the warning that what is typed there is
  // not kept on disk, when the user comes to the box (box_description.h:
  // the box that holds the focus takes them once the focus leaves it).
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
    // What the user agreed to let go, while agreed; whether the journal
    // has let it go.
    std::optional<std::string> agreed;
    bool let_go = false;
    // Held: whether the box took edits before, and whether its key
    // handler is bound.
    bool was_editable = true;
    bool keys_bound = false;
  };

  static bool ask();
  // What `b` holds now, UTF-8.
  static std::string now(const Box& b);
  // What `b` holds for the journal: its text when typed, else "".
  std::string typed_text(const Box& b) const;
  void typing();
  void paused();
  void record_now();
  void agree();
  // Whether the owner has closed (a dialog no longer shown, a screen the
  // navigator took away) or is going.
  bool owner_gone() const;
  // After a close was tried: let go when it came, else asked again.
  void settle();
  void hold_box(Box& b);
  // What `b` holds that the user typed, or what it held last once gone.
  std::string last_text(const Box& b) const;

  std::vector<Box> boxes_;
  std::vector<Box> held_too_;  // holds_too's: only their holding is used
  std::function<void()> cancel_;
  std::function<bool()> refused_;
  wxWeakRef<wxWindow> owner_;
  int holds_ = 0;
  std::unique_ptr<wxTimer> pause_;
  std::chrono::steady_clock::time_point first_change_{}, last_change_{};
};

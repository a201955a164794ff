#pragma once
// What the composers' modal dialogs share: Escape and the close box end
// them with their cancelled value (asking first when the boxes the dialog
// watches hold typed text, discard_guard.h), F1 speaks their help, and
// their Reddit calls run on the worker pool while the dialog stays
// responsive.
//
//   class message_dlg : public ComposeDialog {
//     void send() {
//       run_action<message_dlg, bool>(*this,
//           [session, to, subject, text] { session->redditor(to)->message(subject, text); return true; },
//           [](message_dlg* d, bool) {                                                   // UI
//             return Outcome::shown("Message sent.", "Great!").then(on_window(d, [](message_dlg& m) { m.EndModal(1); }));
//           },
//           [](message_dlg*, std::exception_ptr e) { return Outcome::failed(e, "..."); },  // UI; the text stays
//           "Sending your message.");
//     }
//     void cancel_dialog() override { EndModal(1); }
//   };
//   // in its constructor, once the boxes are made and filled:
//   discard_guard().watch({subject, body});
//   discard_guard().cancels(cancel_button);
//
// What the user sends is an action (action.h): while it runs the dialog's
// action buttons are disabled (all but the one with the focus, which
// refuses), the boxes the discard guard watches take no edits (each says
// so to a key that would make one, discard_guard.h `hold`), Escape and the
// close box are refused with a spoken word, so the dialog is still there
// for its outcome, a delivery that closes it closes what was sent, and a
// failed send leaves the text in it; the waiting text is spoken if it
// takes longer than a second.
// What the dialog needs to show (flairs, a search) is a load of the dialog
// (`run_load`, loader.h). UI thread only.

#include <wx/dialog.h>
#include <wx/timer.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "program/core/action.h"
#include "program/core/discard_guard.h"
#include "program/frame/loader.h"
#include "program/frame/prompt.h"

class wxTextCtrl;

namespace compose {

class ComposeDialog : public wxDialog, public ComposeHost, public HasToken {
 public:
  ComposeDialog(wxWindow* parent, const std::string& title, const std::string& name,
                long style = wxDEFAULT_DIALOG_STYLE);
  ~ComposeDialog() override;

  // Whether an action of the dialog is running.
  bool busy() const { return busy_ > 0; }

 protected:
  // Escape and the close box, when no call runs and nothing typed is to
  // be kept: end with the cancelled value.
  virtual void cancel_dialog() = 0;

  // The boxes whose typed text Escape, the close box and the cancel
  // buttons given ask about before they end the dialog.
  DiscardGuard& discard_guard() { return *discard_; }

  // Spoken by F1; none: F1 does nothing special.
  std::optional<std::string> help_text;
  // The controls disabled while a call runs.
  std::vector<wxWindow*> busy_controls;

  // An action of the dialog, as above: `done(dialog, result)` and
  // `failed(dialog, error)` return its outcome; the dialog is null only
  // when it is gone after all (the program closing). A send of what the
  // boxes hold (Carries::the_boxes) is kept as one text should the program
  // close before Reddit answers (ActOptions::keeping).
  template <class D, class R, class Done, class Failed>
  void run_action(D& self, std::function<R()> work, Done done, Failed failed, const std::string& waiting,
                  Carries carries = Carries::nothing_typed) {
    begin_busy(waiting, true);
    ::act(
        self, std::move(work),
        [done = std::move(done)](D* d, R result) mutable {
          if (d) static_cast<ComposeDialog*>(d)->end_busy(true);
          return done(d, std::move(result));
        },
        [failed = std::move(failed)](D* d, std::exception_ptr error) mutable {
          if (d) static_cast<ComposeDialog*>(d)->end_busy(true);
          return failed(d, error);
        },
        carries == Carries::the_boxes ? ActOptions{}.keeping(*discard_) : ActOptions{});
  }

  // A load of the dialog: `done(dialog, result)` or `failed(dialog, error)`
  // run only while it lives. Fetches run side by side; each caller keeps
  // only the answer it still wants. `waiting` as above.
  template <class D, class R>
  void run_load(D& self, std::function<R()> work, std::function<void(D&, R)> done,
                std::function<void(D&, std::exception_ptr)> failed, const std::string& waiting) {
    begin_busy(waiting, false);
    LoadOptions side_by_side;
    side_by_side.replaces = false;
    load_async(
        self, std::move(work),
        [done = std::move(done)](D& d, R result) {
          static_cast<ComposeDialog&>(d).end_busy(false);
          done(d, std::move(result));
        },
        [failed = std::move(failed)](D& d, std::exception_ptr error) {
          static_cast<ComposeDialog&>(d).end_busy(false);
          failed(d, error);
        },
        side_by_side);
  }

  // True, with a spoken word, while an action runs: what a button's
  // handler asks first.
  bool refuse_while_busy();

  // The compose-text aids on `entry`, which becomes `body` (and `input`);
  // the markdown menu only when `menu`.
  void attach_aids(wxTextCtrl* entry, bool menu);

 private:
  void begin_busy(const std::string& waiting, bool blocking);
  void end_busy(bool blocking);
  void on_char_hook(wxKeyEvent& event);

  int busy_ = 0;     // blocking calls running
  int pending_ = 0;  // calls of either kind running
  wxTimer waiting_timer_;
  std::string waiting_;
  std::vector<wxWindow*> disabled_;  // by the running call
  std::shared_ptr<DiscardGuard> discard_;
};

}  // namespace compose

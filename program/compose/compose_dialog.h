#pragma once
// What the composers' modal dialogs share: Escape and the close box end
// them with their cancelled value, F1 speaks their help, and their Reddit
// calls run on a worker while the dialog stays responsive.
//
//   class message_dlg : public ComposeDialog {
//     void send() {
//       run_busy<bool>(
//           [session, to, subject, text] { session->redditor(to)->message(subject, text); return true; },
//           [this](bool) { show_dialog("Message sent.", "Great!", ...); EndModal(1); },    // UI, if alive
//           [this](std::exception_ptr e) { send_error2(e, "..."); },                  // UI, if alive
//           "Sending your message.");
//     }
//     void cancel_dialog() override { EndModal(1); }
//   };
//
// While a call runs the dialog's action buttons are disabled (all but the
// one with the focus, which refuses), Escape and the close box are refused
// with a spoken word, and the waiting text is spoken if it takes longer
// than a second. UI thread only.

#include <wx/dialog.h>
#include <wx/timer.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "program/core/app.h"
#include "program/core/prompt.h"

class wxTextCtrl;

class ComposeDialog : public wxDialog, public ComposeHost {
 public:
  ComposeDialog(wxWindow* parent, const std::string& title, const std::string& name,
                long style = wxDEFAULT_DIALOG_STYLE);
  ~ComposeDialog() override;

  // Whether a Reddit call of the dialog is running.
  bool busy() const { return busy_ > 0; }

 protected:
  // Escape and the close box, when no call runs: end with the cancelled value.
  virtual void cancel_dialog() = 0;
  // Whether Escape cancels; a dialog that says no keeps what was typed and
  // leaves closing to its own button and the close box.
  virtual bool escape_cancels() const { return true; }

  // Spoken by F1; none: F1 does nothing special.
  std::optional<std::string> help_text;
  // The controls disabled while a call runs.
  std::vector<wxWindow*> busy_controls;

  // Runs `work` on a worker thread; then `done` with its result or
  // `failed` with its failure, on the UI thread and only if the dialog
  // still exists. `waiting` is spoken after a second without an answer.
  // A `blocking` call (one that changes something on Reddit) keeps the
  // dialog open and its action buttons disabled until it has answered.
  template <class R>
  void run_busy(std::function<R()> work, std::function<void(R)> done,
                std::function<void(std::exception_ptr)> failed, const std::string& waiting, bool blocking = true) {
    begin_busy(waiting, blocking);
    UiTarget target(this);
    std::thread([target, work = std::move(work), done = std::move(done), failed = std::move(failed), blocking] {
      std::shared_ptr<R> result;
      std::exception_ptr error;
      try {
        result = std::make_shared<R>(work());
      } catch (...) {
        error = std::current_exception();
      }
      target.post([result, error, done, failed, blocking](wxWindow& w) {
        static_cast<ComposeDialog&>(w).end_busy(blocking);
        if (error) {
          failed(error);
        } else {
          done(std::move(*result));
        }
      });
    }).detach();
  }

  // True, with a spoken word, while a blocking call runs: what a button's
  // handler asks first.
  bool refuse_while_busy();

  // The compose-text aids on `entry`, which becomes `body` (and `input`);
  // the markdown menu only when `menu`.
  void attach_aids(wxTextCtrl* entry, bool menu);

 private:
  void begin_busy(const std::string& waiting, bool blocking);
  void end_busy(bool blocking);
  void on_char_hook(wxKeyEvent& event);
  void on_close(wxCloseEvent& event);

  int busy_ = 0;     // blocking calls running
  int pending_ = 0;  // calls of either kind running
  wxTimer waiting_timer_;
  std::string waiting_;
  std::vector<wxWindow*> disabled_;  // by the running call
};

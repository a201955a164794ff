/*
 * Writes and sends a private message from a modal dialog that stays open until the message has
 * gone out or the user cancels. The recipient is typed, prefilled by the caller or taken from the
 * redditor lookup. Sending copies the fields on the UI thread, and the worker uses just those
 * copies, so the dialog may be gone when the answer arrives; the handlers then get a null pointer
 * and must test it. Success closes the dialog after a notice, while failure leaves it open for
 * another try.
 */
#include "program/compose/message_dialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/redditor.h"
#include "platform/reddit/subreddit.h"
#include "program/compose/find_redditor.h"
#include "program/toolkit/a11y.h"
#include "program/frame/app_window.h"
#include "program/toolkit/desktop.h"
#include "program/toolkit/dialog_fit.h"
#include "program/core/feedback.h"
#include "program/frame/screen.h"

namespace compose {

using appglobals::g;

message_dlg::message_dlg(wxWindow* parent, reddit::SubredditPtr func, const std::string& author)
    : ComposeDialog(parent, "New Message.", "New Message."), func(std::move(func)) {
  auto* label = new wxStaticText(this, wxID_ANY, "recipient:");
  recip = new FocusText(this, wxID_ANY, "");
  if (!author.empty()) recip->WriteText(wxs(author));
  keep_caret_at_end(recip);
  search_button = new wxButton(this, wxID_ANY, "Search for Redditor.");
  // The lookup rewrites the recipient, so it is refused while an action of this dialog runs.
  search_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (!refuse_while_busy()) search();
  });
  subject = new wxTextCtrl(this, wxID_ANY, "");
  auto* text = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxSize(500, 300), wxTE_MULTILINE);
  set_accessible_name(subject, "Subject.");
  set_accessible_name(text, "body.");
  set_accessible_name(recip, "Recipient.");
  send_button = new wxButton(this, wxID_ANY, "Send.");
  send_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { send(); });
  cancel_button = new wxButton(this, wxID_ANY, "Cancel.");
  // The recipient is a name to look up again, not writing; it is sent
  // all the same, so it is held with the others while the message goes.
  discard_guard().watch({subject, text});
  discard_guard().holds_too({recip});
  discard_guard().cancels(cancel_button);

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(label, 0, wxALL, 5);
  for (wxWindow* w : std::initializer_list<wxWindow*>{recip, search_button, subject, text, send_button, cancel_button})
    sizer->Add(w, share_of(w), wxEXPAND | wxALL, 5);
  SetSizerAndFit(sizer);
  busy_controls = {search_button, send_button, cancel_button};
  recip->SetFocus();
  attach_aids(text, true);
}

void message_dlg::search() {
  find_redditor lookup(this);
  lookup.ShowModal();
  // Cancelling the lookup leaves the recipient as it was.
  if (lookup.GetValue().empty()) return;
  // Cleared first because WriteText inserts at the caret: "bob" chosen over "alice" would
  // otherwise give "alicebob".
  recip->Clear();
  recip->WriteText(wxs(lookup.GetValue()));
  Refresh();
}

void message_dlg::send() {
  if (refuse_while_busy()) return;
  std::string to = u8(recip->GetValue());
  std::string title = u8(subject->GetValue());
  std::string text = u8(body->GetValue());
  // The subject is tested before the recipient, so with both empty the user is told of the subject
  // first. An empty body is not refused here.
  if (title.empty()) {
    subject->SetFocus();
    show_dialog("Subject is required.", "Uh oh!", wxOK | wxICON_INFORMATION);
    return;
  }
  if (to.empty()) {
    show_dialog("Recipient is required.", "Uh oh!", wxOK | wxICON_INFORMATION);
    return;
  }
  reddit::RedditPtr session = g.reddit.get();
  reddit::SubredditPtr from = func;
  // Taken now, while the dialog surely exists: the failure handler needs it in the very case where
  // the dialog is gone.
  const std::string typed = discard_guard().typed_joined();
  run_action<message_dlg, bool>(
      *this,
      [session, from, to, title, text] {
        if (!session) throw std::runtime_error("not logged in");
        // An empty name stands for sending as the user, matching a null `func`.
        std::string from_name = from ? from->display_name() : "";
        session->redditor(to)->message(title, text, from_name);
        return true;
      },
      [](message_dlg* d, bool) {
        if (d) d->discard_guard().delivered();
        // Closing is chained behind the notice and bound to the window, not done directly, since
        // `d` may be null here.
        return Outcome::shown("Message sent.", "Great!").then(on_window(d, [](message_dlg& m) { m.end(); }));
      },
      // Nothing typed is lost: the dialog stays open, and the body is on
      // the clipboard as well; gone, what it sent is kept.
      [text, typed](message_dlg* d, std::exception_ptr error) {
        if (!d) return Outcome::failed_keeping(error, "The message did not send.", typed);
        return Outcome::failed_keeping(
            error, "The message did not send. I've copied the body to your clipboard ready for the next attempt.",
            text, "");
      },
      "Sending your message.", Carries::the_boxes);
}

void message_dlg::end() {
  // EndModal may be called only while the modal loop runs, so a second call after closing must do
  // nothing.
  if (IsModal()) EndModal(1);
}

void new_message(const reddit::SubredditPtr& func, const std::string& author) {
  message_dlg dialog(app_window_ptr(), func, author);
  dialog.ShowModal();
}

}  // namespace compose

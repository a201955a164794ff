#pragma once
// The new-message dialog: recipient (with "Search for Redditor."), subject
// and body, "Send." and "Cancel.". It sends by itself, as the user or from
// a subreddit; a message that fails to send keeps the dialog open with
// everything typed (and the body on the clipboard).
//
//   new_message(nullptr, "alice");   // to alice, as the user
//   new_message(subreddit, "");      // from the subreddit's moderators
//
// UI thread only; the message goes out on a worker.

#include <string>

#include "platform/reddit/fwd.h"
#include "program/compose/compose_dialog.h"

class wxButton;

namespace compose {

class message_dlg : public ComposeDialog {
 public:
  // `func` null sends as the user; `author` prefills the recipient.
  message_dlg(wxWindow* parent, reddit::SubredditPtr func, const std::string& author);

  // "Search for Redditor.": the name chosen there becomes the recipient.
  void search();
  // "Send.".
  void send();
  // "Cancel.", Escape, the close box.
  void end();

  reddit::SubredditPtr func;
  wxTextCtrl* recip;    // "Recipient."
  wxTextCtrl* subject;  // "Subject."
  // `body` ("body.") is the ComposeHost's.
  wxButton* search_button;
  wxButton* send_button;
  wxButton* cancel_button;

 protected:
  void cancel_dialog() override { end(); }
};

// Runs the dialog modally; returns once it has closed.
void new_message(const reddit::SubredditPtr& func, const std::string& author);

}  // namespace compose

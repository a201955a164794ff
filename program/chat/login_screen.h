#pragma once
// The chat login screen: the user name (the Reddit account's, to check)
// and the password, "Login." and "Close.". Signing in runs on a worker,
// the fields taking no edits until its answer (discard_guard.h `hold`);
// while the client gets ready the fields stay disabled and the screen
// waits for the chat screen to take its place.

#include <memory>

#include "program/frame/screen.h"

class wxButton;
class DiscardGuard;

namespace chat_ui {

class ChatOpener;

class ChatLoginScreen : public Screen {
 public:
  ChatLoginScreen(wxWindow* parent, ChatOpener& chat);

  wxTextCtrl* name_field() const { return t2_; }
  wxTextCtrl* password_field() const { return t1_; }

  // "Login." and Enter in the password field.
  void loginchat();
  // Signed in: nothing more to type; the password is cleared.
  void wait_for_ready();

  void on_close() override;

 private:
  void set_signing_in(bool on);

  ChatOpener& chat_;
  wxTextCtrl* t2_;
  wxTextCtrl* t1_;
  wxButton* login_;
  wxButton* close_;
  std::shared_ptr<DiscardGuard> guard_;  // holds the fields, asks nothing
  bool signing_in_ = false;
};

}  // namespace chat_ui

// The chat login screen.

#include "program/chat/login_screen.h"

#include <wx/button.h>
#include <wx/timer.h>

#include "appglobals/appglobals.h"
#include "platform/chat/client.h"
#include "program/chat/chat_screen.h"
#include "program/chat/chat_opener.h"
#include "program/toolkit/a11y.h"
#include "program/core/action.h"
#include "program/core/discard_guard.h"
#include "program/core/feedback.h"
#include "program/core/settings.h"

namespace chat_ui {

using appglobals::g;

namespace {

constexpr const char* kLoginHelp =
    "Enter your Reddit chat Password into the text box provided, then tab to the login button and press enter on "
    "it. Quorva will take a few moments while it loads your chat data.";

}  // namespace

ChatLoginScreen::ChatLoginScreen(wxWindow* parent, ChatOpener& chat) : Screen(parent, kLoginHelp), chat_(chat) {
  t2_ = new wxTextCtrl(this, wxID_ANY, wxs(g.accountname.get().value_or("")));
  set_accessible_name(t2_, "Please enter your username.");
  t1_ = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD | wxTE_PROCESS_ENTER);
  set_accessible_name(t1_, "Please enter your password to log in to Reddit Chat.");
  t1_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { loginchat(); });
  login_ = new wxButton(this, wxID_ANY, "Login.");
  login_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { loginchat(); });
  close_ = new wxButton(this, wxID_ANY, "Close.");
  close_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { chat_.closechat(); });
  lay_out_chat_screen(*this, {t2_, t1_, login_, close_});
  set_first_focus(t2_);
  // A name and a password are never asked about or kept, but what the
  // sign-in sends is what the fields show until its answer.
  guard_ = DiscardGuard::install(*this, [this] { chat_.closechat(); });
  guard_->holds_too({t2_, t1_});
}

void ChatLoginScreen::set_signing_in(bool on) {
  if (on == signing_in_) return;
  signing_in_ = on;
  on ? guard_->hold() : guard_->release();
}

void ChatLoginScreen::loginchat() {
  // One sign-in at a time: a second Enter must not make a second session.
  if (signing_in_ || !t1_->IsEnabled() || !t1_->IsEditable()) return;
  chat::Options options;
  options.server = settings::get().chat_server;
  options.user_agent = g.user_agent.get();
  std::string user = u8(t2_->GetValue());
  // The password lives in this one string until the worker has sent it.
  auto password = std::make_shared<std::string>(u8(t1_->GetValue()));
  set_signing_in(true);
  // The session is kept even if the user has left this screen meanwhile:
  // the chat screen opens once it is ready.
  ChatOpener* chat = &chat_;
  act(
      *this, [options, user, password] { return chat::Client::login(options, user, *password); },
      [chat](ChatLoginScreen* s, chat::ClientPtr client) {
        if (s) s->set_signing_in(false);
        if (!action_account_current()) {
          // The account it was for has logged out meanwhile.
          act([client] { client->logout(); }, [] { return Outcome::none(); },
              [](std::exception_ptr) { return Outcome::none(); });
          return Outcome::none();
        }
        chat->loginchat(std::move(client));
        return Outcome::none();
      },
      [](ChatLoginScreen* s, std::exception_ptr error) {
        if (s) s->set_signing_in(false);
        try {
          std::rethrow_exception(error);
        } catch (const chat::WrongCredentials&) {
          return Outcome::shown("That doesn't look like the correct password!", "Did you miss type?");
        } catch (...) {
          return Outcome::failed(error, "I could not log in to chat. did you type your password correctly?");
        }
      },
      "Logging in to chat.");
}

void ChatLoginScreen::wait_for_ready() {
  t1_->ChangeValue("");
  // Nothing more to type. The focus stays where the user pressed Enter: a
  // disabled control would lose it, and the screen reader would announce
  // wherever GTK put it. The rest is put out of reach.
  t1_->SetEditable(false);
  wxWindow* focus = wxWindow::FindFocus();
  for (wxWindow* control : std::initializer_list<wxWindow*>{t2_, t1_, login_})
    if (control != focus) control->Disable();
}

void ChatLoginScreen::on_close() {
  // Closed before the client was ready: the chat button opens the chat
  // screen from now on, so the poll has nothing left to open.
  if (chat_.ctimer) chat_.ctimer->Stop();
}

}  // namespace chat_ui

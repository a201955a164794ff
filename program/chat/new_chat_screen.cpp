// The new conversation screen.

#include "program/chat/new_chat_screen.h"

#include <wx/button.h>
#include <wx/checkbox.h>

#include "appglobals/appglobals.h"
#include "program/chat/chat_model.h"
#include "program/chat/chat_screen.h"
#include "program/chat/chat_opener.h"
#include "program/toolkit/a11y.h"
#include "program/frame/navigator.h"
#include "program/core/action.h"
#include "program/core/discard_guard.h"
#include "program/core/feedback.h"
#include "program/frame/prompt.h"

namespace chat_ui {

using appglobals::g;

namespace {

constexpr const char* kNewChatHelp =
    "This is the new conversation screen. Please use your tab and shift tab key to navigate through the elements "
    "of this screen, then press enter to activate a button, or simply type into the text fields.";

}  // namespace

NewChatScreen::NewChatScreen(wxWindow* parent, ChatOpener& chat) : Screen(parent, kNewChatHelp), chat_(chat) {
  t1_ = new wxTextCtrl(this, wxID_ANY, "");
  set_accessible_name(
      t1_, "Please enter a list of usernames that you want to create a chat with. Separate each one with commas.");
  group_ = new wxCheckBox(this, wxID_ANY, "Create this as a group.");
  set_accessible_name(group_, "Create this as a group.");
  auto* create = new wxButton(this, wxID_ANY, "Create.");
  create->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { createchatt(); });
  auto* close = new wxButton(this, wxID_ANY, "Close");
  close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { closecreatechat(); });
  lay_out_chat_screen(*this, {t1_, group_, create, close});
  set_first_focus(t1_);
  // Names typed are not thrown away by one button; a create under way
  // keeps the screen for its answer.
  guard_ = DiscardGuard::install(
      *this,
      [this] {
        if (Navigator* nav = navigator()) nav->close(this);
      },
      [this] { return refused_while_creating(); });
  guard_->watch({t1_});
}

bool NewChatScreen::refused_while_creating() const {
  if (!creating_) return false;
  speak(kCreating);
  return true;
}

void NewChatScreen::set_creating(bool creating) {
  if (creating == creating_) return;
  creating_ = creating;
  creating ? guard_->hold() : guard_->release();
}

void NewChatScreen::createchatt() {
  // One at a time: a second press would make a second chat.
  if (refused_while_creating()) return;
  chat::ClientPtr client = g.chatbot.get();
  std::string typed = u8(t1_->GetValue());
  if (!client) {
    chat_.offer_login(typed, this);
    return;
  }
  std::string group_name;
  if (group_->GetValue()) {
    group_name = ask("Please enter a name for the group.");
    if (group_name.empty()) return;
  }
  // The channel exists on the server now: it is listed and opened even if
  // the user has left this screen meanwhile; this screen closes with the
  // names it sent, asking nothing.
  ChatOpener* chat = &chat_;
  auto created = [chat](NewChatScreen* s, chat::Channel channel) {
    if (s) {
      s->set_creating(false);
      s->guard_->delivered();
      if (Navigator* nav = s->navigator()) nav->close_answered(s);
    }
    // After a logout the channel list is another account's.
    if (action_account_current()) chat->created(channel);
    return Outcome::none();
  };
  // The names stay in their field while the screen does; else they wait
  // on the clipboard.
  const std::string sent = guard_->typed_joined();
  auto failed = [sent](const char* text) {
    return [sent, text](NewChatScreen* s, std::exception_ptr e) {
      if (!s) return Outcome::failed_keeping(e, text, sent);
      s->set_creating(false);
      return Outcome::failed(e, text);
    };
  };
  set_creating(true);
  if (!group_name.empty()) {
    std::vector<std::string> names = chat_ui::split_group_names(typed);
    act(*this, [client, names, group_name] { return client->create_group(names, group_name); }, created,
        failed("Your group could not be created. Did you enter everyone's name correctly?"),
        ActOptions{}.keeping(*guard_));
    return;
  }
  act(*this, [client, typed] { return client->create_direct(typed); }, created,
      failed("Your chat could not be created. Did you enter everyone's name correctly?"),
      ActOptions{}.keeping(*guard_));
}

void NewChatScreen::closecreatechat() { guard_->cancel(); }

}  // namespace chat_ui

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
#include "program/core/feedback.h"
#include "program/core/action.h"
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
}

void NewChatScreen::createchatt() {
  chat::ClientPtr client = g.chatbot.get();
  std::string typed = u8(t1_->GetValue());
  if (!client) {
    chat_.offer_login(typed, this);
    return;
  }
  // The channel exists on the server now: it is listed and opened even if
  // the user has left this screen meanwhile.
  ChatOpener* chat = &chat_;
  auto created = [chat](NewChatScreen*, chat::Channel channel) {
    // After a logout the channel list is another account's.
    if (action_account_current()) chat->created(channel);
    return Outcome::none();
  };
  // The names stay in their field while the screen does; else they wait
  // on the clipboard.
  auto kept = [typed](NewChatScreen* s, std::exception_ptr e, const char* text) {
    return s ? Outcome::failed(e, text) : Outcome::failed_keeping(e, text, typed);
  };
  if (group_->GetValue()) {
    std::string group_name = ask("Please enter a name for the group.");
    if (group_name.empty()) return;
    std::vector<std::string> names = chat_ui::split_group_names(typed);
    act(
        *this, [client, names, group_name] { return client->create_group(names, group_name); }, created,
        [kept](NewChatScreen* s, std::exception_ptr e) {
          return kept(s, e, "Your group could not be created. Did you enter everyone's name correctly?");
        },
        ActOptions{}.keeping(typed));
    return;
  }
  act(
      *this, [client, typed] { return client->create_direct(typed); }, created,
      [kept](NewChatScreen* s, std::exception_ptr e) {
        return kept(s, e, "Your chat could not be created. Did you enter everyone's name correctly?");
      },
      ActOptions{}.keeping(typed));
}

void NewChatScreen::closecreatechat() {
  if (Navigator* nav = navigator()) nav->close(this);
}

}  // namespace chat_ui

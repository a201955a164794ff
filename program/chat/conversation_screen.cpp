// The conversation screen and the emoji picker.

#include "program/chat/conversation_screen.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include <chrono>

#include "appglobals/appglobals.h"
#include "platform/chat/client.h"
#include "platform/chat/emoji.h"
#include "program/chat/chat_screen.h"
#include "program/chat/chat_opener.h"
#include "program/toolkit/a11y.h"
#include "program/frame/navigator.h"
#include "program/core/discard_guard.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/core/action.h"
#include "program/frame/prompt.h"

namespace chat_ui {

using appglobals::g;

namespace {

constexpr const char* kConversationHelp =
    "This is the conversation screen. Use your tab key to navigate between the history of the conversation and the "
    "entry field, as well as the back button. Simply type into the entry field and hit enter on it to send a a "
    "message. Escape goes back to the channels.";

constexpr const char* kSendFailed = "Your chat message did not send.";
constexpr const char* kSendFailedKept = "Your chat message did not send. It is back in the message field.";
constexpr const char* kEmojiFailed = "Your emoji did not send.";
constexpr const char* kLeaveFailed = "I couldn't leave the chat.";
constexpr const char* kLeft = "You have left the chat.";
constexpr const char* kInvited = "Invitation sent.";

double now_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

ConversationScreen::ConversationScreen(wxWindow* parent, ChatOpener& chat, std::string channel_url,
                                       const std::vector<chat::Message>& messages)
    : Screen(parent, kConversationHelp), chat_(chat), url_(std::move(channel_url)) {
  convo_ = new ListView(this, "Screen Selection.");
  for (const chat::Message& m : messages) convo_->AppendItem(chat_ui::conversation_row(m));
  if (convo_->GetItemCount() > 0) convo_->Focus(0);
  set_accessible_name(convo_, "Conversation.");
  t1_ = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
  set_accessible_name(t1_, "Write a message.");
  t1_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { send_chat(); });
  t1_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { send_typing(); });
  auto button = [this](const char* label, void (ConversationScreen::*action)()) {
    auto* b = new wxButton(this, wxID_ANY, label);
    b->Bind(wxEVT_BUTTON, [this, action](wxCommandEvent&) { (this->*action)(); });
    return b;
  };
  lay_out_chat_screen(*this, {convo_, t1_, button("Emoji.", &ConversationScreen::emoji),
                              button("Leave.", &ConversationScreen::leavechat),
                              button("Invite a person.", &ConversationScreen::invitetochat),
                              button("Back.", &ConversationScreen::backchat)});
  set_first_focus(convo_);
  // A line typed and not sent is not thrown away by one key: Escape,
  // "Back.", closing the window and logging out ask first.
  guard_ = DiscardGuard::install(*this, [this] {
    if (Navigator* nav = navigator()) nav->close(this);
  });
  guard_->watch({t1_});
  set_keys({{wxACCEL_NORMAL, WXK_ESCAPE, "conversation.back", [this](wxCommandEvent&) { backchat(); }}});
  typing_timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { is_still_typing(); });
}

void ConversationScreen::post_typing(bool on) {
  chat::ClientPtr client = g.chatbot.get();
  indicator_on_ = on;
  if (!client) return;
  chat_.outbox().post([client, url = url_, on] {
    if (on)
      client->start_typing(url);
    else
      client->stop_typing(url);
  });
}

void ConversationScreen::send_chat() {
  typing_.sent();
  chat::ClientPtr client = g.chatbot.get();
  std::string text = u8(t1_->GetValue());
  // Chat has stopped: the text stays in the field.
  if (!client) {
    chat_.offer_login(text, this);
    return;
  }
  // Cleared without a change event: sending is not typing.
  t1_->ChangeValue("");
  // In the outbox's order, after the typing indicator it follows.
  act(
      *this, [client, url = url_, text] { client->send_message(text, url); },
      // The message comes back through the sync loop like any other.
      [](ConversationScreen*) { return Outcome::none(); },
      [text](ConversationScreen* s, std::exception_ptr e) {
        // The text goes back where it was, unless the user wrote on;
        // otherwise it waits on the clipboard. Put back, it is the user's
        // line again: kept, and asked about, as typed.
        if (s && s->t1_->IsEmpty()) {
          s->guard_->put_back(s->t1_, text);
          return Outcome::failed(e, kSendFailedKept);
        }
        return Outcome::failed_keeping(e, kSendFailed, text);
      },
      ActOptions::in_order(chat_.outbox().serial()).keeping(text));
}

void ConversationScreen::send_typing() {
  if (typing_.changed(now_seconds())) {
    typing_timer_.Start(500);
    post_typing(true);
  }
}

void ConversationScreen::is_still_typing() {
  if (!typing_.tick(now_seconds())) return;
  typing_timer_.Stop();
  post_typing(false);
}

void ConversationScreen::emoji() {
  if (!g.chatbot.get()) {
    chat_.offer_login();
    return;
  }
  std::optional<std::string> id = pick_emoji();
  if (!id) return;
  std::optional<chat::Emoji> e = chat::emoji_named(*id);
  chat::ClientPtr client = g.chatbot.get();
  if (!e) return;
  if (!client) {
    chat_.offer_login();
    return;
  }
  act(
      *this, [client, url = url_, e] { client->send_emoji(*e, url); },
      [](ConversationScreen*) { return Outcome::none(); },
      [](ConversationScreen*, std::exception_ptr error) { return Outcome::failed(error, kEmojiFailed); },
      ActOptions::in_order(chat_.outbox().serial()));
}

void ConversationScreen::leavechat() {
  if (!g.chatbot.get()) {
    chat_.offer_login();
    return;
  }
  std::optional<int> answer = show_dialog("Are you sure you wish to leave the chat?", "Confirmation.", wxYES_NO);
  if (answer != wxYES) return;
  // Leaving closes the conversation, and a line typed in it with it: the
  // line goes once the conversation does.
  Navigator* nav = navigator();
  if (!nav || !nav->may_close(this)) return;
  chat::ClientPtr client = g.chatbot.get();
  if (!client) {
    wxWeakRef<Screen> self(this);
    chat_.offer_login();
    if (self) nav->stays(this);
    return;
  }
  ChatOpener* chat = &chat_;
  std::string url = url_;
  // The line the conversation closes with is the one agreed to.
  guard_->hold();
  act(
      *this, [client, url] { client->leave(url); },
      // Its entry and row go, and the conversation with them, wherever the
      // user is by now, asking nothing: a line put back in its field
      // meanwhile (a send that failed) is kept. The conversation closing
      // is the answer, and once it is gone the answer is said.
      [chat, url](ConversationScreen* s) {
        chat->remove_channel(url);
        if (!s) return Outcome::said(kLeft);
        s->guard_->release();
        if (Navigator* nav = s->navigator()) nav->close_answered(s);
        return Outcome::none();
      },
      // The conversation, its entry and its row stay, and its line is
      // typed, kept and asked about as before.
      [](ConversationScreen* s, std::exception_ptr e) {
        if (s) {
          s->guard_->release();
          if (Navigator* nav = s->navigator()) nav->stays(s);
        }
        return Outcome::failed(e, kLeaveFailed);
      });
}

void ConversationScreen::invitetochat() {
  if (!g.chatbot.get()) {
    chat_.offer_login();
    return;
  }
  std::string names = ask("Who would you like to invite? Separate people by commas.");
  if (names.empty()) return;
  chat::ClientPtr client = g.chatbot.get();
  if (!client) {
    chat_.offer_login(names);
    return;
  }
  act(
      *this, [client, url = url_, names] { client->invite(url, names); },
      // The conversation says nothing of it; once it is gone, speech does.
      [](ConversationScreen* s) { return s ? Outcome::none() : Outcome::said(kInvited); },
      [names](ConversationScreen*, std::exception_ptr e) {
        return Outcome::failed_keeping(e, "I could not send the invite. did you enter the usernames correctly?",
                                       names);
      },
      ActOptions{}.keeping(names));
}

void ConversationScreen::backchat() { guard_->cancel(); }

void ConversationScreen::on_close() {
  chat_.conversation_closed(url_);
  typing_timer_.Stop();
  if (indicator_on_) post_typing(false);
}

// ---- the emoji picker ----

emoji_l::emoji_l() : wxDialog(nullptr, wxID_ANY, "") {
  // No title bar text, but the screen reader names the dialog.
  set_accessible_name(this, "Emoji.");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  menu = new ListView(this, "Emoji's.");
  for (const chat::EmojiInfo& e : chat::emoji_table()) menu->AppendItem(std::string(e.label));
  menu->Focus(0);
  menu->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { endit2(e.GetIndex()); });
  set_accessible_name(menu, "Emoji's.");
  sizer->Add(menu, 1, wxEXPAND | wxALL, 5);
  SetSizerAndFit(sizer);
  // Escape closes the picker like its close box: nothing chosen.
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_ESCAPE && e.GetModifiers() == wxMOD_NONE) {
      EndModal(wxID_CANCEL);
      return;
    }
    e.Skip();
  });
  menu->SetFocus();
}

void emoji_l::endit2(long row) {
  const auto& table = chat::emoji_table();
  if (row < 0 || static_cast<std::size_t>(row) >= table.size()) return;
  v = std::string(table[static_cast<std::size_t>(row)].name);
  EndModal(1);
}

std::optional<std::string> pick_emoji() {
  auto* dialog = new emoji_l();
  int code = dialog->ShowModal();
  std::optional<std::string> result;
  if (code != wxID_CANCEL && !dialog->GetValue().empty()) result = dialog->GetValue();
  dialog->Destroy();
  return result;
}

}  // namespace chat_ui

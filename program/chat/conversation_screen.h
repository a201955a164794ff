#pragma once
// The conversation screen: one channel's messages, newest on top, the
// entry field that sends on Enter and tells the channel while the user
// types, and "Emoji.", "Leave.", "Invite a person." and "Back.". Arriving
// messages are put on top by the opener's callbacks while this channel
// is the chat opener's `channelurl`. A line typed and not sent asks
// before "Back.", Escape, "Leave.", closing the window, logging out or
// logging into chat again throws it away (discard_guard.h); after "Leave."
// the line is held until the chat server answers, and goes only with the
// conversation. A line whose send failed is put back in an empty field,
// the user's again: a leave that closes the conversation keeps it.

#include <wx/timer.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/chat/types.h"
#include "program/chat/chat_model.h"
#include "program/frame/screen.h"

class DiscardGuard;
class ListView;

namespace chat_ui {

class ChatOpener;

class ConversationScreen : public Screen {
 public:
  ConversationScreen(wxWindow* parent, ChatOpener& chat, std::string channel_url,
                     const std::vector<chat::Message>& messages);

  const std::string& channel_url() const { return url_; }
  ListView* list() const { return convo_; }
  wxTextCtrl* entry() const { return t1_; }
  const chat_ui::TypingState& typing() const { return typing_; }

  // Enter in the entry field.
  void send_chat();
  // Every change of the entry field's text.
  void send_typing();
  // Every tick of the typing timer.
  void is_still_typing();
  // "Emoji.", "Leave.", "Invite a person.", "Back." (also Escape).
  void emoji();
  void leavechat();
  void invitetochat();
  void backchat();

  // No longer the open channel; an indicator still on is withdrawn.
  void on_close() override;

 private:
  void post_typing(bool on);

  ChatOpener& chat_;
  std::string url_;
  ListView* convo_;
  wxTextCtrl* t1_;
  wxTimer typing_timer_;
  chat_ui::TypingState typing_;
  bool indicator_on_ = false;  // the server was told the user types
  std::shared_ptr<DiscardGuard> guard_;  // the entry field's unsent line
};

// The emoji picker: a modal list of the 40 emoji. Enter on a row chooses
// it; closing the dialog chooses nothing.
class emoji_l : public wxDialog {
 public:
  emoji_l();
  ListView* menu;
  // Enter on a row: keeps its identifier and ends the dialog with 1.
  void endit2(long row);
  const std::string& GetValue() const { return v; }

 private:
  std::string v;
};

// Shows the picker; the chosen emoji's identifier, or nothing.
std::optional<std::string> pick_emoji();

}  // namespace chat_ui

#pragma once
// The chat screen: the user's chat channels, unanswered invitations first
// (row i is entry i of `chatchannels`), with "Refresh channel list.",
// "New Chat." and "Close.". Enter on a row opens that channel.

#include <vector>

#include "program/frame/screen.h"

class ListView;

namespace chat_ui {

class ChatOpener;

// How every chat screen stands: white, keys to the screen, its controls
// side by side in one row, each an equal share with a 5-pixel border, in
// tab order.
void lay_out_chat_screen(Screen& screen, const std::vector<wxWindow*>& controls);

class ChatScreen : public Screen {
 public:
  ChatScreen(wxWindow* parent, ChatOpener& chat);
  ListView* list() const { return channels_; }

  // Back from a conversation or the new conversation screen: the rows as
  // they were, the focus on the list.
  void on_return() override;

 private:
  ChatOpener& chat_;
  ListView* channels_;
};

}  // namespace chat_ui

#pragma once
// The new conversation screen: user names, "Create this as a group.",
// "Create." and "Close". Creating runs on a worker; on success the screen
// closes and the new channel opens.

#include "program/frame/screen.h"

class wxCheckBox;

namespace chat_ui {

class ChatOpener;

class NewChatScreen : public Screen {
 public:
  NewChatScreen(wxWindow* parent, ChatOpener& chat);
  wxTextCtrl* names_field() const { return t1_; }
  wxCheckBox* group_box() const { return group_; }

  // "Create.".
  void createchatt();
  // "Close": back to the chat screen.
  void closecreatechat();

 private:
  ChatOpener& chat_;
  wxTextCtrl* t1_;
  wxCheckBox* group_;
};

}  // namespace chat_ui

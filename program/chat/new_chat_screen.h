#pragma once
// The new conversation screen: user names, "Create this as a group.",
// "Create." and "Close". Creating runs on a worker; on success the screen
// closes and the new channel opens. The names are typed text as any
// other (discard_guard.h): kept by the journal, asked about before "Close"
// or another screen throws them away, and held while the create runs,
// which refuses a second "Create." and "Close" until its answer; the
// answer that makes the channel closes the screen without asking.

#include <memory>

#include "program/frame/screen.h"

class wxCheckBox;
class DiscardGuard;

namespace chat_ui {

class ChatOpener;

class NewChatScreen : public Screen {
 public:
  // Said for a second "Create." or "Close" while a create runs.
  static constexpr const char* kCreating = "Please wait: the chat is being created.";

  NewChatScreen(wxWindow* parent, ChatOpener& chat);
  wxTextCtrl* names_field() const { return t1_; }
  wxCheckBox* group_box() const { return group_; }

  // "Create.".
  void createchatt();
  // "Close": back to the chat screen, asking first about names typed.
  void closecreatechat();

 private:
  // True, having said why, while a create runs.
  bool refused_while_creating() const;
  void set_creating(bool creating);

  ChatOpener& chat_;
  wxTextCtrl* t1_;
  wxCheckBox* group_;
  std::shared_ptr<DiscardGuard> guard_;  // the names
  bool creating_ = false;
};

}  // namespace chat_ui

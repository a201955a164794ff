#pragma once
// The modmail conversation screen: one conversation as a read-only text
// (subject, then each message's author, body and a separator line), with
// "Reply.", "Archive." and "Close.". Opened over the moderation screen with
// the text already read (modmail_text.h), so the focus lands on it whole.
// Replying and archiving run off the UI thread; a reply that fails is put
// on the clipboard, so nothing typed is lost.

#include <string>

#include "platform/reddit/fwd.h"
#include "program/frame/screen.h"

namespace moderation {

class ModmailScreen : public Screen {
 public:
  ModmailScreen(wxWindow* parent, reddit::ModmailConversationPtr conversation, const std::string& text);

  FocusText* text() const { return tt1_; }
  const reddit::ModmailConversationPtr& conversation() const { return conversation_; }

  // "Reply.": asks for the answer and sends it; once sent, back to the
  // moderation screen.
  void replymod();
  // "Archive.": archives the conversation; then back.
  void archivemod();
  // "Close.": back to the moderation screen, focus on its item list.
  void endmod2();

 private:
  reddit::ModmailConversationPtr conversation_;
  FocusText* tt1_;
  bool sending_ = false;  // a reply or the archiving has not been answered yet
};

}  // namespace moderation

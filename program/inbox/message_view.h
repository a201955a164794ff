#pragma once
// The message view: one inbox item as a read-only text with what it
// refers to, its options list and "Close.". Built from what a worker
// gathered (inbox_fetch.h: the item is already marked read); every action
// that asks Reddit runs off the UI thread, votes through the scheduler's
// queue.

#include <string>

#include "platform/reddit/mixins.h"
#include "program/frame/screen.h"
#include "program/inbox/inbox_model.h"

class ListView;

namespace inbox {

class InboxOpener;

class MessageView : public Screen {
 public:
  MessageView(wxWindow* parent, InboxOpener& opener, inbox::MessageFacts facts);

  FocusText* text() const { return mt1_; }
  ListView* options() const { return messageoptions_; }
  const inbox::MessageFacts& facts() const { return facts_; }

  // Enter on an option row.
  void messageopt(inbox::MessageOption option);
  // "Reply." and Ctrl+R: asks for the answer over the whole text, sends it.
  void reply();
  // "View sender." and "View Submission.": the profile or the post, over this view.
  void viewsender();
  void viewfromsub();
  // Escape and "Close.": back to the inbox screen.
  void backmessages();
  // Ctrl+Up, Ctrl+Down, Ctrl+Backspace. Only replies to the user's posts
  // and comments take a vote.
  void vote(reddit::VoteDirection direction);

  // Back from a post or a profile: the focus goes to the text.
  void on_return() override;

 private:
  void step(bool forward);
  void remove_row(inbox::MessageOption option);

  InboxOpener& opener_;
  inbox::MessageFacts facts_;
  FocusText* mt1_;
  ListView* messageoptions_;
};

}  // namespace inbox

#pragma once
// The comment screen: one comment of the post screen's tree on a screen of
// its own: its facts ("Comment Information.", Enter on a row opens the
// comment menu), its text with the awards line in front, "Save."/"Unsave.",
// "Moderator Actions." for a moderator of its subreddit, and "Close.".
// Escape closes it back to the post screen, whose tree kept its nodes, its
// open branches and its cursor; Ctrl+1 to Ctrl+7 describe the comment.
//
//   auto* s = new CommentScreen(&window, opener, thread, comment);
//   s->open();   // pushed over the post screen once the facts are read
//
// Every Reddit call runs off the UI thread.

#include "platform/reddit/fwd.h"
#include "program/frame/screen.h"
#include "program/items/comment_model.h"
#include "program/thread/thread_opener.h"

class ListView;
class wxButton;

namespace items {

class ItemOpener;

class CommentScreen : public Screen {
 public:
  CommentScreen(wxWindow* parent, ItemOpener& opener, thread::ThreadOpener& thread, reddit::CommentPtr comment);

  // Reads the comment's facts on a worker and shows the screen when they
  // are in; then asks whether it is saved and whether the user moderates
  // its subreddit. UI thread.
  void open();
  bool opened() const { return opened_; }
  const reddit::CommentPtr& comment() const { return comment_; }

  // "Save."/"Unsave.": asks Reddit whether the comment is saved and does
  // the other; the label tells the outcome, or speech once the screen is
  // gone; a failure is said.
  void togglecommentsave();
  // "Close." and Escape.
  void closetext();

  ListView* commentinfo() const { return commentinfo_; }
  FocusText* t1() const { return t1_; }
  wxButton* savedbutton() const { return savedbutton_; }
  wxButton* modbutton() const { return modbutton_; }
  wxButton* closebutton() const { return closebutton_; }

  // Filled by the load, on the UI thread.
  void arrive(const items::Facts& facts);
  void show_saved(bool saved);
  void show_moderator_actions();

  void on_return() override;
  void on_close() override;

 private:
  ItemOpener& opener_;
  thread::ThreadOpener& thread_;
  reddit::CommentPtr comment_;
  bool opened_ = false;
  bool toggling_ = false;
  bool saved_shown_ = false;  // the button offers "Unsave."

  ListView* commentinfo_;
  FocusText* t1_;
  wxButton* savedbutton_;
  wxButton* modbutton_;
  wxButton* closebutton_;
};

}  // namespace items

#pragma once
// The post screen: the post's facts, its body (awards line in front,
// distinction line behind), the buttons that act on the post, and its
// comment tree, which a worker fills and which grows one level at a time
// as the user expands it. Keys: votes, reply, new comment, report, delete,
// refresh, save, the fact keys, Escape; the tree has its own Alt commands
// and plays a cue for replies and votes as the cursor lands on a comment.
//
//   auto* screen = new PostScreen(&window, opener, 0);
//   screen->open(post, true);      // shown over the current screen once the post arrives
//
// Every Reddit call runs off the UI thread; what comes back touches the
// screen only while it lives and, for the tree, only the rows still there.

#include <wx/event.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/reddit/fwd.h"
#include "platform/reddit/mixins.h"
#include "program/frame/screen.h"
#include "program/toolkit/treeview.h"

class ListView;
class wxButton;
class LoadTicket;

namespace thread {

class ThreadOpener;

struct Opening;
struct TopRow;

class PostScreen : public Screen {
 public:
  PostScreen(wxWindow* parent, ThreadOpener& opener, int actual);

  // The return code: who opened the screen (0 a post list, 1 the home
  // list, 2 a message, 4 the home stream).
  int actual;

  // Loads `post` and shows the screen over the one shown now when it has
  // arrived; `ask_crosspost`: a crosspost asks whether to load its
  // original instead. UI thread.
  void open(reddit::SubmissionPtr post, bool ask_crosspost);
  // Whether the screen has been shown (its post arrived).
  bool opened() const { return opened_; }
  const reddit::SubmissionPtr& post() const { return post_; }

  ListView* postinfo() const { return postinfo_; }
  FocusText* t1() const { return t1_; }
  TreeView* comments() const { return comments_; }
  wxButton* savebutton() const { return savebutton_; }
  wxButton* threadbutton() const { return threadbutton_; }
  wxButton* refreshbutton() const { return refreshbutton_; }
  wxButton* modbutton() const { return modbutton_; }
  wxButton* closebutton() const { return closebutton_; }

  // ---- buttons and keys ----
  void refresh_post();
  void endpost();
  void unsave();
  void togglethread();
  void upvote_comment();
  void downvote_comment();
  void clear_vote_comment();
  void reply_comment();
  void new_comment();
  void report_comment();
  void delete_comment();
  void gettweet2();

  // ---- the comment tree ----
  // Alt+comma, Alt+slash, Alt+period, Alt+semicolon; Right and Left open
  // and close a node. Every other key goes on.
  void handle_comments(wxKeyEvent& event);
  // Keeps Alt+Left, Alt+Up and Alt+Down from the tree.
  void block_comments(wxKeyEvent& event);
  // The cues of the comment the cursor is on.
  void playcomment();
  // Adds a comment node's loaded replies the first time it opens.
  void expanded(TreeView::Item item);
  void expand_everything(TreeView::Item item);
  // The comment of the cursor's node; null on a load-more node or none.
  reddit::CommentPtr selected_comment() const;
  // The node that shows `item` among the nodes made so far; none if gone.
  TreeView::Item find_node(const reddit::Thing* item) const;
  // How many times the tree has been filled anew.
  long tree_epoch() const { return tree_epoch_; }
  // When the tree last got its first rows (what a benchmark times).
  std::chrono::steady_clock::time_point first_rows_at() const { return first_rows_at_; }

  // Filled by the load, on the UI thread.
  void arrive(thread::Opening view, bool ask_crosspost);
  // `first`: the first rows of the tree, whose first is then selected.
  void add_rows(long epoch, std::vector<thread::TopRow> rows, bool first);
  void comments_failed(long epoch);
  void show_unsave();
  void show_moderator_actions();
  void set_me(std::optional<std::string> me) { me_ = std::move(me); }

  void on_return() override;
  void on_close() override;

 private:
  void show_opened(const thread::Opening& view);
  void fill(const thread::Opening& view, bool refresh);
  void clear_tree();
  void vote(reddit::VoteDirection direction);
  void start_load(reddit::SubmissionPtr post, bool ask_crosspost, bool refresh);
  void load_after_answer(reddit::SubmissionPtr post, std::optional<bool> saved);
  TreeView::Item add_node(const TreeView::Item& parent, const reddit::ThingPtr& item, const std::string& text,
                          bool has_children);
  // Adds the loaded replies of a node not opened yet, so that a node added
  // under it first does not hide them.
  void fill_unopened(const TreeView::Item& item);
  TreeView::Item top_level_of(TreeView::Item item) const;

  ThreadOpener& opener_;
  reddit::SubmissionPtr post_;
  std::optional<std::string> me_;  // the signed-in user's name, for the vote cues
  std::optional<std::string> live_id_;
  bool opened_ = false;
  long tree_epoch_ = 0;
  std::chrono::steady_clock::time_point first_rows_at_{};

  ListView* postinfo_;
  FocusText* t1_;
  wxButton* savebutton_;
  wxButton* threadbutton_;
  TreeView* comments_;
  wxButton* refreshbutton_;
  wxButton* modbutton_;
  wxButton* closebutton_;
};

}  // namespace thread

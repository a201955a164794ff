// What the post screen's keys and buttons do to comments and to the post:
// votes, reply, new comment, report, delete, unsave, following a live
// thread and expanding a tweet. Each Reddit call is an action (action.h):
// its outcome is told even once the screen has closed, and what comes back
// finds its node again, since the tree may have been filled anew meanwhile.

#include <wx/button.h>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "program/core/action.h"
#include "program/frame/navigator.h"
#include "program/core/errors.h"
#include "program/core/feedback.h"
#include "program/frame/prompt.h"
#include "program/core/routes.h"
#include "program/core/templates.h"
#include "program/core/votes.h"
#include "program/toolkit/view_text.h"
#include "program/thread/post_screen.h"

namespace thread {

using appglobals::g;

namespace {
constexpr long kInformationBox = wxOK | wxICON_INFORMATION;
}  // namespace

// ---- votes ----

void PostScreen::upvote_comment() { vote(reddit::VoteDirection::up); }
void PostScreen::downvote_comment() { vote(reddit::VoteDirection::down); }
void PostScreen::clear_vote_comment() { vote(reddit::VoteDirection::clear); }

void PostScreen::vote(reddit::VoteDirection direction) {
  // The comment object carries the vote, also once the screen has closed.
  votes::cast(selected_comment(), direction, votes::Target::comment);
}

// ---- reply, new comment, report, delete ----

void PostScreen::reply_comment() {
  reddit::CommentPtr comment = selected_comment();
  if (!comment) return;
  if (!routes().compose) {
    say_not_available("Reply.");
    return;
  }
  auto posted = std::make_shared<std::atomic<bool>>(false);
  reddit::ThingPtr result = routes().compose->launch_make_comment(
      "What is your reply?", comment->body(),
      [comment, posted](const std::string& text) -> reddit::ThingPtr {
        reddit::CommentPtr made = comment->reply(text);
        posted->store(true);
        return made;
      },
      "");
  if (!result && !posted->load()) return;
  // Posted: whatever follows, it is not reported as a failure.
  if (auto reply = std::dynamic_pointer_cast<reddit::Comment>(result)) {
    try {
      TreeView::Item node = find_node(comment.get());
      if (node.IsOk()) {
        fill_unopened(node);
        add_node(node, reply, format_comment(reply), false);
        Refresh();
      }
    } catch (...) {
      errors::log_swallowed("post_actions: PostScreen::reply_comment");
    }
  }
  show_dialog("Reply posted!", "Great!", thread::kInformationBox);
}

void PostScreen::new_comment() {
  reddit::SubmissionPtr post = post_;
  if (!post) return;
  if (!routes().compose) {
    say_not_available("New comment.");
    return;
  }
  auto posted = std::make_shared<std::atomic<bool>>(false);
  reddit::ThingPtr result = routes().compose->launch_make_comment(
      "What is your comment?", source_text(t1_),
      [post, posted](const std::string& text) -> reddit::ThingPtr {
        reddit::CommentPtr made = post->reply(text);
        posted->store(true);
        return made;
      },
      "");
  if (!result && !posted->load()) return;
  if (auto made = std::dynamic_pointer_cast<reddit::Comment>(result)) {
    try {
      add_node(comments_->root(), made, format_comment(made), false);
      Refresh();
    } catch (...) {
      errors::log_swallowed("post_actions: PostScreen::new_comment");
    }
  }
  show_dialog("Comment posted!", "Great!", thread::kInformationBox);
}

void PostScreen::report_comment() {
  reddit::CommentPtr comment = selected_comment();
  if (!comment) return;
  std::string reason = ask("What is your reason for reporting?", "", "", true);
  if (reason.empty()) return;
  act(
      *this, [comment, reason] { comment->report(reason); },
      [](PostScreen*) { return Outcome::shown("Report sent!", "Okay!"); },
      [reason](PostScreen*, std::exception_ptr e) {
        return Outcome::failed_keeping(
            e, "The report did not go through.",
            reason);
      },
      ActOptions{}.keeping(reason));
}

void PostScreen::delete_comment() {
  reddit::CommentPtr comment = selected_comment();
  if (!comment) return;
  std::optional<int> answer = show_dialog("Are you sure you wish to delete this comment?", "Confirmation.", wxYES_NO);
  if (answer != wxYES) return;
  act(
      *this, [comment] { comment->delete_(); },
      [comment](PostScreen* s) {
        if (s) {
          TreeView::Item node = s->find_node(comment.get());
          if (node.IsOk()) s->comments()->SetItemText(node, "Deleted.");
        }
        return Outcome::shown("Comment deleted.", "Okay!");
      },
      [](PostScreen*, std::exception_ptr e) { return Outcome::failed(e, "Comment could not be deleted."); });
}

// ---- the post's buttons ----

void PostScreen::unsave() {
  reddit::SubmissionPtr post = post_;
  if (!post) return;
  act(
      *this, [post] { post->unsave(); },
      [](PostScreen* s) {
        if (s) {
          s->savebutton()->Disable();
          s->t1()->SetFocus();
        }
        return Outcome::shown("Post removed from saved list.", "Great!");
      },
      [](PostScreen*, std::exception_ptr e) {
        return Outcome::failed(e, "I couldn't remove the post from your saved list.");
      });
}

void PostScreen::togglethread() {
  if (!live_id_) return;
  const std::string id = *live_id_;
  if (g.livethreads.remove_first(id)) {
    // Its stream is dropped by the home stream once it is no longer followed.
    threadbutton_->SetLabel("Add thread to stream.");
  } else {
    g.livethreads.append(id);
    if (!go(routes().home, &HomeRoutes::open_live_stream, "Following live threads.", id)) return;
    threadbutton_->SetLabel("Remove from stream.");
  }
  Layout();
  Refresh();
}

void PostScreen::gettweet2() {
  TreeView::Item node = comments_->GetSelection();
  const auto* data = comments_->item_data<reddit::ThingPtr>(node);
  if (!data || !*data) return;
  std::string text = comments_->GetItemText(node);
  HomeRoutes* home = routes().home;
  if (!home) {
    say_not_available("Tweets.");
    return;
  }
  if (!home->has_tweet_link(text)) return;
  reddit::ThingPtr item = *data;
  act(
      *this, [home, text] { return home->expand_tweet_text(text); },
      [item, text](PostScreen* s, std::optional<std::string> expanded) {
        if (!expanded) return Outcome::said("I couldn't fetch that tweet.");
        // Only the row the user asked for, if it still reads the same.
        if (s) {
          TreeView::Item row = s->find_node(item.get());
          if (row.IsOk() && s->comments()->GetItemText(row) == text) s->comments()->SetItemText(row, *expanded);
        }
        return Outcome::none();
      },
      [](PostScreen*, std::exception_ptr) { return Outcome::said("I couldn't fetch that tweet."); });
}

}  // namespace thread

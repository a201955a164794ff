#include "program/core/votes.h"

#include <wx/defs.h>

#include "platform/reddit/comment.h"
#include "platform/reddit/errors.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/submission.h"
#include "program/core/action.h"
#include "program/core/feedback.h"

namespace votes {

reddit::Value likes_value(std::optional<bool> likes) {
  return likes ? reddit::Value(reddit::Json(*likes)) : reddit::Value();
}

const VoteRule& vote_rule(Vote vote, Target target) {
  static const VoteRule comment_up{Vote::up, true, "You already upvoted this comment.",
                                   "I couldn't upvote the comment!", "upvote", false, true};
  static const VoteRule comment_down{Vote::down, false, "You already downvoted this comment.",
                                     "I couldn't downvote the comment!", "downvote", true, true};
  static const VoteRule comment_clear{Vote::clear, std::nullopt, "You already cleared the vote on this comment.",
                                      "I couldn't clear the vote on the comment!", "clearvote", true, false};
  static const VoteRule post_up{Vote::up, true, "you already upvoted this submission.", "I couldn't upvote the post!",
                                "upvote", false, true};
  static const VoteRule post_down{Vote::down, false, "you already downvoted this submission.",
                                  "I couldn't downvote the post!", "downvote", false, true};
  static const VoteRule post_clear{Vote::clear, std::nullopt, "you already cleared the vote of this submission.",
                                   "I couldn't clear the vote on the post!", "clearvote", false, false};
  static const VoteRule inbox_up{Vote::up, true, "You already upvoted this.", "I couldn't upvote.", "upvote", false,
                                 true};
  static const VoteRule inbox_down{Vote::down, false, "You already downvoted this.", "I couldn't downvote.",
                                   "downvote", false, true};
  static const VoteRule inbox_clear{Vote::clear, std::nullopt, "You already cleared your vote for this.",
                                    "I couldn't clear the vote.", "clearvote", false, true};
  if (target == Target::inbox) {
    switch (vote) {
      case Vote::up: return inbox_up;
      case Vote::down: return inbox_down;
      case Vote::clear: break;
    }
    return inbox_clear;
  }
  bool post = target == Target::post;
  switch (vote) {
    case Vote::up: return post ? post_up : comment_up;
    case Vote::down: return post ? post_down : comment_down;
    case Vote::clear: break;
  }
  return post ? post_clear : comment_clear;
}

bool refused(const VoteRule& rule, std::optional<bool> likes) { return likes == rule.likes; }


reddit::ThingPtr with_likes(const reddit::ThingPtr& item, std::optional<bool> likes) {
  if (!item) return nullptr;
  reddit::Json data = item->json();
  data["likes"] = likes ? reddit::Json(*likes) : reddit::Json(nullptr);
  if (std::dynamic_pointer_cast<reddit::Submission>(item))
    return std::make_shared<reddit::Submission>(item->reddit(), reddit::Value(std::move(data)), item->fetched());
  if (std::dynamic_pointer_cast<reddit::Comment>(item))
    return reddit::Comment::from_json(item->reddit(), reddit::Value(std::move(data)));
  return nullptr;
}

long VoteLedger::note(const std::string& fullname, std::optional<bool> shown) {
  auto [it, first] = items_.try_emplace(fullname);
  // With no vote on its way, the item shows what Reddit holds.
  if (first) it->second.held = shown;
  it->second.last = ++next_;
  it->second.last_answered = false;
  ++it->second.open;
  return next_;
}

std::optional<std::optional<bool>> VoteLedger::settle(const std::string& fullname, long seq, bool took,
                                                      std::optional<bool> likes) {
  auto it = items_.find(fullname);
  if (it == items_.end()) return std::nullopt;
  Item& item = it->second;
  if (took) item.held = likes;
  bool last = item.last == seq;
  // Answered after the vote pressed last: it reached Reddit later, and
  // Reddit holds it now.
  bool overtaken = !last && took && item.last_answered;
  if (last) item.last_answered = true;
  std::optional<bool> held = item.held;
  if (--item.open <= 0) items_.erase(it);
  if (last || overtaken) return held;
  return std::nullopt;
}

VoteLedger& vote_ledger() {
  static VoteLedger ledger;
  return ledger;
}

namespace {

// What a vote's job brings back: the item as Reddit has it after the vote,
// when the vote asks for that.
struct Sent {
  std::optional<reddit::Json> fresh;
  std::exception_ptr refetch_failed;
};

// The fields of the item fetched again, but for the vote, which the ledger
// settles, and the replies, which the item keeps apart.
void take_fields(const reddit::ThingPtr& item, const reddit::Json& fresh) {
  if (!fresh.is_object()) return;
  for (const auto& [key, value] : fresh.items()) {
    if (key == "likes" || key == "replies") continue;
    item->set_field(key, reddit::Value(value));
  }
}

}  // namespace

void cast(const reddit::ThingPtr& item, Vote vote, Target target, Show show) {
  if (!dynamic_cast<reddit::Votable*>(item.get())) return;
  const VoteRule& rule = vote_rule(vote, target);
  std::optional<bool> before = dynamic_cast<reddit::Votable&>(*item).likes();
  if (refused(rule, before)) {
    show_dialog(rule.refusal, "Uh oh!", wxOK | wxICON_INFORMATION);
    return;
  }
  std::string fullname;
  reddit::RedditPtr session = item->reddit();
  try {
    fullname = item->fullname();
    if (!session) throw reddit::ClientException("not logged in");
  } catch (...) {
    send_error2(std::current_exception(), rule.failure);
    return;
  }
  if (!show) show = [item](std::optional<bool> likes) { item->set_field("likes", likes_value(likes)); };
  long seq = vote_ledger().note(fullname, before);
  // What the item shows once Reddit has answered this vote; whether that
  // is this vote.
  auto answered = [fullname, seq, show, &rule](bool took) {
    std::optional<std::optional<bool>> shown = vote_ledger().settle(fullname, seq, took, rule.likes);
    if (shown) show(*shown);
    return shown == std::optional<std::optional<bool>>(rule.likes);
  };
  ActOptions options = ActOptions::in_queue();
  options.dropped = [answered] { answered(false); };
  // Every vote waits in the one queue, so votes reach Reddit in the order
  // pressed. The job votes on a handle of its own: the item a screen shows
  // changes only here, on the UI thread.
  act(
      [session, fullname, vote, refetch = rule.refetch] {
        Sent sent;
        reddit::ThingPtr fresh = session->post_or_comment(fullname);
        dynamic_cast<reddit::Votable&>(*fresh).vote(vote);
        if (!refetch) return sent;
        try {
          fresh->refresh();
          sent.fresh = fresh->json();
        } catch (...) {
          // The vote went through; the failure is still said.
          sent.refetch_failed = std::current_exception();
        }
        return sent;
      },
      [item, answered, &rule](Sent sent) {
        if (sent.fresh) take_fields(item, *sent.fresh);
        bool this_one = answered(true);
        if (sent.refetch_failed) return Outcome::failed(sent.refetch_failed, rule.failure);
        // A cue that waits for Reddit confirms the vote the item shows; a
        // vote pressed after it has its own.
        if (!rule.cue_at_once && this_one) return Outcome::cue(rule.cue);
        return Outcome::none();
      },
      [answered, &rule](std::exception_ptr e) {
        answered(false);
        return Outcome::failed(e, rule.failure);
      },
      std::move(options));
  show(rule.likes);
  if (rule.cue_at_once) play(cue(rule.cue));
}

}  // namespace votes

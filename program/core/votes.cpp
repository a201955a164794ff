#include "program/core/votes.h"

#include "platform/reddit/comment.h"
#include "platform/reddit/submission.h"
#include "program/core/errors.h"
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

std::string vote_cue(Vote direction) { return vote_rule(direction, Target::post).cue; }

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

long VoteLedger::note(const reddit::Thing* comment, std::optional<bool> wanted, std::optional<bool> before) {
  std::lock_guard lock(mutex_);
  Entry& e = entries_[comment];
  e.seq = ++next_;
  e.wanted = wanted;
  e.before[e.seq] = before;
  return e.seq;
}

VoteLedger::Settled VoteLedger::settle(const reddit::Thing* comment, long seq) {
  std::lock_guard lock(mutex_);
  Settled s;
  auto it = entries_.find(comment);
  if (it == entries_.end()) return s;
  Entry& e = it->second;
  if (auto b = e.before.find(seq); b != e.before.end()) {
    s.before = b->second;
    e.before.erase(b);
  }
  s.last = e.seq == seq;
  if (!s.last) s.later = e.wanted;
  if (e.before.empty()) entries_.erase(it);
  return s;
}

std::size_t VoteLedger::pending() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

VoteLedger& vote_ledger() {
  static VoteLedger ledger;
  return ledger;
}

void play_vote_cue(const VoteRule& rule) {
  try {
    play(cue(rule.cue));
  } catch (...) {
    errors::log_swallowed("votes: play_vote_cue");
    // A missing cue file is the sound pack's fault, not the vote's.
  }
}

void send_vote(const reddit::CommentPtr& comment, Vote vote, long seq) {
  const VoteRule& rule = vote_rule(vote);
  std::exception_ptr failure;
  bool sent = false;
  try {
    switch (vote) {
      case Vote::up: comment->upvote(); break;
      case Vote::down: comment->downvote(); break;
      case Vote::clear: comment->clear_vote(); break;
    }
    sent = true;
    if (rule.refetch) comment->refresh();
  } catch (...) {
    failure = std::current_exception();
  }
  VoteLedger::Settled settled = vote_ledger().settle(comment.get(), seq);
  if (!settled.last) {
    // A later vote is on its way: the comment shows that one.
    comment->set_field("likes", likes_value(settled.later));
  } else if (sent) {
    // Reddit took the vote; a re-fetch may still carry its old state.
    comment->set_field("likes", likes_value(rule.likes));
  } else {
    comment->set_field("likes", likes_value(settled.before));
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace votes

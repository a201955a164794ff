/*
 * Sends votes on comments and keeps each comment's "likes" field right when several votes overlap.
 * Each vote is first noted in the shared ledger, which hands out its number; send_vote makes the
 * request, settles that number and writes the field accordingly. The ledger's mutex guards its
 * entries, but is not held during the request.
 */
#include "program/thread/votes.h"

#include "platform/reddit/comment.h"
#include "program/core/errors.h"
#include "program/core/feedback.h"

namespace postview {

reddit::Value likes_value(std::optional<bool> likes) {
  return likes ? reddit::Value(reddit::Json(*likes)) : reddit::Value();
}

const VoteRule& vote_rule(Vote vote) {
  static const VoteRule up{Vote::up, true, "You already upvoted this comment.", "I couldn't upvote the comment!",
                           "upvote", false, true};
  static const VoteRule down{Vote::down, false, "You already downvoted this comment.",
                             "I couldn't downvote the comment!", "downvote", true, true};
  static const VoteRule clear{Vote::clear, std::nullopt, "You already cleared the vote on this comment.",
                              "I couldn't clear the vote on the comment!", "clearvote", true, false};
  switch (vote) {
    case Vote::up: return up;
    case Vote::down: return down;
    case Vote::clear: return clear;
  }
  return clear;
}

// An empty optional equals only another empty one: with likes true, up is refused, while down and
// clear go through.
bool refused(const VoteRule& rule, std::optional<bool> likes) { return likes == rule.likes; }

long VoteLedger::note(const reddit::Thing* comment, std::optional<bool> wanted, std::optional<bool> before) {
  std::lock_guard lock(mutex_);
  Entry& e = entries_[comment];
  // Numbers come from one counter for the whole ledger, so a higher one is a later vote.
  e.seq = ++next_;
  e.wanted = wanted;
  e.before[e.seq] = before;
  return e.seq;
}

// With votes 5 and 6 noted on one comment, settling 5 gives last false and later as 6 wanted;
// settling 6 gives last true and drops the entry.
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
  // Must come last, since it invalidates e.
  if (e.before.empty()) entries_.erase(it);
  return s;
}

std::size_t VoteLedger::pending() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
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
    // Set before the re-fetch, so a failed refresh keeps the new vote in the field, though its
    // exception still reaches the caller.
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
  // Rethrown only now, so the ledger and the field are settled on failure too.
  if (failure) std::rethrow_exception(failure);
}

VoteLedger& vote_ledger() {
  static VoteLedger ledger;
  return ledger;
}

}  // namespace postview

#pragma once
// Votes on posts and comments, for every screen that takes a vote key: which
// vote a key refuses, what it says, the vote it leaves, and the order votes
// reach Reddit in. A screen shows the new vote at once, so the next key is
// checked against it; the vote itself goes through the scheduler's queue.
//
//   const votes::VoteRule& r = votes::vote_rule(votes::Vote::down, votes::Target::comment);
//   if (votes::refused(r, comment->likes())) show_dialog(r.refusal, "Uh oh!", ...);
//   long seq = votes::vote_ledger().note(comment.get(), r.likes, comment->likes());   // UI thread, at the key
//   ... on the scheduler thread: votes::send_vote(comment, r.vote, seq)
//
//   row = votes::with_likes(row, r.likes);   // a post list's row: a copy that carries the vote

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/reddit/fwd.h"
#include "platform/reddit/mixins.h"
#include "platform/reddit/value.h"

namespace votes {

using Vote = reddit::VoteDirection;

// Posts in a list, comments under a post and replies in the inbox refuse
// and fail in their own words.
enum class Target { comment, post, inbox };

struct VoteRule {
  Vote vote;
  std::optional<bool> likes;  // the state it leaves: true up, false down, empty none
  const char* refusal;        // when the item is already so
  const char* failure;        // the start of what a failure says
  const char* cue;            // the event of its sound
  bool refetch;               // the item is fetched again after the vote
  bool cue_at_once;           // the cue plays at the key, else once Reddit took the vote
};

const VoteRule& vote_rule(Vote vote, Target target = Target::comment);

// Whether the vote is already so and the key is refused.
bool refused(const VoteRule& rule, std::optional<bool> likes);

// The cue file name of a vote: "upvote", "downvote", "clearvote".
std::string vote_cue(Vote direction);

// A new object of the same kind (post or comment) with the same fields
// and `likes`; the item itself is left as it is. Null for other kinds.
reddit::ThingPtr with_likes(const reddit::ThingPtr& item, std::optional<bool> likes);

// `likes` as the field Reddit gives: true, false or null.
reddit::Value likes_value(std::optional<bool> likes);

// The votes pressed on each comment that Reddit has not settled yet. A
// vote's job, when it ends, learns which vote the comment must show: its
// own result when no later vote was pressed, else the later one's.
class VoteLedger {
 public:
  // A vote pressed: returns its number. `before` is the vote the comment
  // showed, put back should this one fail while it is still the last.
  long note(const reddit::Thing* comment, std::optional<bool> wanted, std::optional<bool> before);

  struct Settled {
    bool last = true;                    // no later vote was pressed
    std::optional<bool> later;           // else the vote the comment must show
    std::optional<bool> before;          // what the comment showed before this vote
  };
  // The vote numbered `seq` has ended (well or not).
  Settled settle(const reddit::Thing* comment, long seq);

  // How many comments have votes not yet settled.
  std::size_t pending() const;

 private:
  struct Entry {
    long seq = 0;
    std::optional<bool> wanted;
    std::map<long, std::optional<bool>> before;  // by vote number
  };
  mutable std::mutex mutex_;
  long next_ = 0;
  std::map<const reddit::Thing*, Entry> entries_;
};

// The ledger of the program's comment votes.
VoteLedger& vote_ledger();

// Plays the vote's cue; a cue that cannot be played is passed over.
void play_vote_cue(const VoteRule& rule);

// The queued job of a vote numbered `seq` (from the ledger): sends it,
// fetches the comment again when the vote asks for that, and leaves the
// comment showing the vote pressed last; then rethrows Reddit's refusal,
// which the action tells with the vote's sentence. Its cue, when that
// waits for Reddit, is the action's outcome. Never on the UI thread.
void send_vote(const reddit::CommentPtr& comment, Vote vote, long seq);

}  // namespace votes

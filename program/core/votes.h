#pragma once
// Votes on posts and comments: the one path every screen's vote keys take.
// A key is refused when the item already has its vote; otherwise the item
// shows the new vote at once (so the next key is checked against it), the
// vote waits in the scheduler's queue behind every vote pressed before it,
// and Reddit's answer settles what the item shows: the vote Reddit holds
// once the last vote pressed on it has been answered. Each screen keeps its
// own words and cues (vote_rule).
//
//   // The comment tree: the comment object shows the vote.
//   votes::cast(comment, votes::Vote::up, votes::Target::comment);
//   // The post list: its row shows it, through a copy of the post.
//   votes::cast(post, votes::Vote::clear, votes::Target::post, [token, post](std::optional<bool> likes) {
//     if (auto* s = token->open<PostListScreen>()) s->show_vote(post->fullname(), likes);
//   });
//
// UI thread.

#include <functional>
#include <map>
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


// A new object of the same kind (post or comment) with the same fields
// and `likes`; the item itself is left as it is. Null for other kinds.
reddit::ThingPtr with_likes(const reddit::ThingPtr& item, std::optional<bool> likes);

// `likes` as the field Reddit gives: true, false or null.
reddit::Value likes_value(std::optional<bool> likes);

// The votes pressed on each item (by fullname: a post can be two objects)
// that Reddit has not answered yet. Refused, a vote leaves the vote Reddit
// holds: the last one it took, or what the item showed before the first
// vote still on its way. A vote pressed after it decides what the item
// shows instead, unless it was answered first: then the one answered last
// is what Reddit holds.
class VoteLedger {
 public:
  // A vote pressed on `fullname`, which showed `shown`. Returns its number.
  long note(const std::string& fullname, std::optional<bool> shown);

  // The vote numbered `seq` on `fullname` was answered: `took` whether
  // Reddit took it, which leaves the item at `likes`. Returns the vote the
  // item must show now; nothing while a later vote of it is on its way.
  std::optional<std::optional<bool>> settle(const std::string& fullname, long seq, bool took,
                                            std::optional<bool> likes);

  // How many items have votes not yet answered.
  std::size_t pending() const { return items_.size(); }

 private:
  struct Item {
    std::optional<bool> held;  // the vote Reddit holds, as far as known
    long last = 0;             // the number of the vote pressed last
    bool last_answered = false;
    int open = 0;              // votes not yet answered
  };
  long next_ = 0;
  std::map<std::string, Item> items_;
};

// The ledger of every vote the program sends.
VoteLedger& vote_ledger();

// How a screen shows `likes` on the item voted on, at the key and once
// Reddit's answers settle it. Without one the item object itself carries
// it (its "likes" field).
using Show = std::function<void(std::optional<bool> likes)>;

// A vote key pressed on `item`: refused in the target's words when the
// item already has the vote; else shown, cued and queued behind every vote
// pressed before it. Its failure is said in the target's words. Nothing
// for an item that takes no votes.
void cast(const reddit::ThingPtr& item, Vote vote, Target target, Show show = nullptr);

}  // namespace votes

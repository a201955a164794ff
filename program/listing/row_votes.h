#pragma once
// The votes of the post list's rows that Reddit has not answered yet. A row
// shows an up or down vote at the key, so the next key is checked against
// it; should Reddit refuse it, the row goes back to the vote Reddit holds:
// the last one it took, or the row's own from before the first vote still
// on its way. A vote pressed after it decides what the row shows instead,
// unless it was answered first: then the one answered last is what Reddit
// holds.
//
//   long seq = votes_.note(post->fullname(), post->likes());   // at the key
//   ... Reddit answers ...
//   if (auto shown = votes_.settle(fullname, seq, took, rule.likes)) row shows *shown
//
// UI thread only.

#include <map>
#include <optional>
#include <string>

namespace listing {

class RowVotes {
 public:
  // A vote pressed on the post `fullname`, whose row showed `shown`.
  // Returns the vote's number.
  long note(const std::string& fullname, std::optional<bool> shown);

  // The vote numbered `seq` on `fullname` was answered: `took` whether
  // Reddit took it, which leaves the post at `likes`. Returns the vote the
  // row must show now; nothing while a later vote of the row is on its way.
  std::optional<std::optional<bool>> settle(const std::string& fullname, long seq, bool took,
                                            std::optional<bool> likes);

  // How many posts have votes not yet answered.
  std::size_t pending() const { return posts_.size(); }

 private:
  struct Post {
    std::optional<bool> held;  // the vote Reddit holds, as far as known
    long last = 0;             // the number of the vote pressed last
    bool last_answered = false;
    int open = 0;              // votes not yet answered
  };
  long next_ = 0;
  std::map<std::string, Post> posts_;
};

}  // namespace listing

#pragma once
// Behaviour several kinds of Reddit object share, one small class each. A
// kind takes a mixin by deriving from it and naming the object it works on:
//
//   class Comment : public Thing, public Votable, public InboxItem {
//     Thing& votable_thing() override { return *this; }
//     const Thing& inbox_thing() const override { return *this; }
//   };

#include <optional>
#include <string>

#include "platform/reddit/thing.h"

namespace reddit {

// Items that take a vote. The vote is sent at once; on success `likes`
// holds the new vote.
class Votable {
 public:
  virtual ~Votable() = default;
  void upvote();
  void downvote();
  void clear_vote();
  // The user's vote: true up, false down, empty for none.
  std::optional<bool> likes() const;
  long long score() const;
  long long ups() const;
  long long downs() const;

 protected:
  virtual Thing& votable_thing() = 0;
  const Thing& votable_thing() const { return const_cast<Votable*>(this)->votable_thing(); }

 private:
  void vote(int direction);
};

// What messages and inbox comments share.
class InboxItem {
 public:
  virtual ~InboxItem() = default;
  std::string subject() const;
  void set_subject(const std::string& subject);  // local only
  bool was_comment() const;
  bool is_new() const;  // Reddit's "new": unread
  // The title of the post a comment reply belongs to; "" when none.
  std::string link_title() const;
  // The addressee: a redditor, or a subreddit for "#name"; absent when none.
  Author dest() const;

 protected:
  virtual const Thing& inbox_thing() const = 0;
};

}  // namespace reddit

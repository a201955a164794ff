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

enum class VoteDirection { down = -1, clear = 0, up = 1 };

// Items that take a vote. The vote is sent at once; on success `likes`
// holds the new vote. ClientException, nothing sent, for a direction that is
// none of the three. A queued vote that must not touch the item a screen
// shows votes on a fresh handle: Reddit::post_or_comment(fullname).
class Votable {
 public:
  virtual ~Votable() = default;
  void upvote();
  void downvote();
  void vote(VoteDirection direction);
  // The user's vote: true up, false down, empty for none.
  std::optional<bool> likes() const;
  // 0 when Reddit did not give them.
  long long score() const;
  long long ups() const;
  long long downs() const;

 protected:
  virtual Thing& votable_thing() = 0;
  const Thing& votable_thing() const { return const_cast<Votable*>(this)->votable_thing(); }

};

// What messages and inbox comments share.
class InboxItem {
 public:
  virtual ~InboxItem() = default;
  std::string subject() const;
  void set_subject(const std::string& subject);  // local only
  bool was_comment() const;
  // The title of the post a comment reply belongs to; "" when none.
  std::string link_title() const;
  // The addressee: a redditor, or a subreddit for "#name"; absent when none.
  Author dest() const;
  // Reddit's "type": "comment_reply", "post_reply", "username_mention";
  // "unknown" for a private message.
  std::string type() const;

  // What one item of the inbox answers (inbox.cpp). Marking read or unread
  // also changes the held "new", so the item reads as Reddit now has it.
  void mark_read();
  void mark_unread();
  // Blocks the item's author.
  void block();
  // Answers the item; the new comment or message as Reddit gives it back.
  ThingPtr reply(const std::string& body);
  // A message leaves the user's inbox; a comment is deleted, which only its
  // author can do.
  void delete_();
  // What the item answers: a comment's parent comment or post (fetched when
  // first read), or the message a message answers (fetched now). Null when
  // it answers nothing.
  ThingPtr parent() const;

 protected:
  virtual const Thing& inbox_thing() const = 0;
  Thing& inbox_thing_mutable() { return const_cast<Thing&>(inbox_thing()); }
};

}  // namespace reddit

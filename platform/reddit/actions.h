#pragma once
// What a reader does to a post or a comment besides voting: answers it,
// reports it, deletes it, keeps it among the saved items or takes it out.
// A kind takes each by deriving from it, as with the mixins of mixins.h;
// the mixin works on the object it is part of.
//
//   reddit::CommentPtr answer = comment->reply("Thanks!");   // null: posted, but Reddit sent no comment back
//   comment->report("Spam");
//   comment->delete_();
//   post->unsave();

#include <string>

#include "platform/reddit/fwd.h"

namespace reddit {

class Thing;

// Items that take an answer: a post (a top-level comment) or a comment.
class Replyable {
 public:
  virtual ~Replyable() = default;
  // Posts `text` as an answer and gives the new comment as Reddit sent it;
  // null when Reddit took it but sent none back.
  CommentPtr reply(const std::string& text);
};

class Reportable {
 public:
  virtual ~Reportable() = default;
  // Files a report with the user's own reason.
  void report(const std::string& reason);
};

class Deletable {
 public:
  virtual ~Deletable() = default;
  // Deletes the user's item on Reddit; the object keeps what it holds.
  void delete_();
};

class Savable {
 public:
  virtual ~Savable() = default;
  void save();
  void unsave();
};

}  // namespace reddit

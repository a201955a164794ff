/*
 * Holds the rules for a vote key as functions without shared state: whether the vote is refused,
 * which vote results, what item then stands in the row, and which cue goes with it.
 */
#include "program/listing/votes.h"

#include "platform/reddit/comment.h"
#include "platform/reddit/submission.h"

namespace listing {

std::optional<std::string> vote_refusal(reddit::VoteDirection direction, std::optional<bool> likes) {
  switch (direction) {
    case reddit::VoteDirection::up:
      // Compared with a full optional because `likes` has three states: a plain test for a value
      // would also match a downvote.
      if (likes == std::optional<bool>(true)) return "you already upvoted this submission.";
      break;
    case reddit::VoteDirection::down:
      if (likes == std::optional<bool>(false)) return "you already downvoted this submission.";
      break;
    case reddit::VoteDirection::clear:
      if (!likes) return "you already cleared the vote of this submission.";
      break;
  }
  return std::nullopt;
}

std::optional<bool> likes_after(reddit::VoteDirection direction) {
  if (direction == reddit::VoteDirection::clear) return std::nullopt;
  return direction == reddit::VoteDirection::up;
}

reddit::ThingPtr with_likes(const reddit::ThingPtr& item, std::optional<bool> likes) {
  if (!item) return nullptr;
  // Works on a copy of the fields, so other holders of the item keep seeing the old vote.
  reddit::Json data = item->json();
  // No vote is written as an explicit JSON null, replacing any earlier true or false.
  data["likes"] = likes ? reddit::Json(*likes) : reddit::Json(nullptr);
  if (std::dynamic_pointer_cast<reddit::Submission>(item))
    return std::make_shared<reddit::Submission>(item->reddit(), reddit::Value(std::move(data)), item->fetched());
  if (std::dynamic_pointer_cast<reddit::Comment>(item))
    return reddit::Comment::from_json(item->reddit(), reddit::Value(std::move(data)));
  return nullptr;
}

std::string vote_cue(reddit::VoteDirection direction) {
  switch (direction) {
    case reddit::VoteDirection::up:
      return "upvote";
    case reddit::VoteDirection::down:
      return "downvote";
    case reddit::VoteDirection::clear:
      break;
  }
  return "clearvote";
}

}  // namespace listing

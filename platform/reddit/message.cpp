/*
 * Reads a message's fields and turns its nested replies into objects; a load takes the message's
 * data from the first child of its conversation's answer.
 */
#include "platform/reddit/message.h"

#include "platform/reddit/kinds_detail.h"
#include "platform/reddit/paths.h"
#include "platform/reddit/reddit.h"

namespace reddit {

std::string Message::body() const { return text("body"); }
Author Message::author() const { return redditor_author(); }
SubredditPtr Message::subreddit() const {
  Value v = field("subreddit");
  if (v.view().empty()) return nullptr;
  return detail::subreddit_named(reddit_, v.str(), peek("subreddit_id"));
}
std::optional<std::string> Message::first_message_name() const { return optional_text("first_message_name"); }
std::optional<std::string> Message::parent_id() const { return optional_text("parent_id"); }

std::vector<MessagePtr> Message::replies() const {
  std::vector<MessagePtr> out;
  // The cast gives null for a child that is not a Message, so such children are dropped and the
  // result may be shorter than what was sent.
  for (const Value& child : field("replies")["data"]["children"])
    if (auto m = std::dynamic_pointer_cast<Message>(reddit_->objectify(child))) out.push_back(m);
  return out;
}

std::optional<Value> Message::load() const {
  std::string id = held_text("id");
  auto data = detail::first_child(reddit_->get(paths::conversation(id)));
  if (!data) throw NotFound("Reddit has no message t4_" + id);
  return data;
}

}  // namespace reddit

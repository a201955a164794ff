#include "platform/reddit/mixins.h"

#include "platform/reddit/kinds_detail.h"
#include "platform/reddit/reddit.h"

namespace reddit {

// ---- votes ----

void Votable::vote(int direction) {
  Thing& t = votable_thing();
  t.reddit()->post("/api/vote", {{"dir", std::to_string(direction)}, {"id", t.fullname()}});
  t.set_field("likes", direction == 0 ? Json(nullptr) : Json(direction > 0));
}
void Votable::upvote() { vote(1); }
void Votable::downvote() { vote(-1); }
void Votable::clear_vote() { vote(0); }

std::optional<bool> Votable::likes() const {
  Json v = votable_thing().peek("likes");
  if (v.is_boolean()) return v.get<bool>();
  return std::nullopt;
}
long long Votable::score() const { return votable_thing().integer("score"); }
long long Votable::ups() const { return votable_thing().integer("ups"); }
long long Votable::downs() const { return votable_thing().integer("downs"); }

// ---- inbox items ----

std::string InboxItem::subject() const {
  Json v = inbox_thing().field("subject");
  return v.is_string() ? v.get<std::string>() : std::string();
}
void InboxItem::set_subject(const std::string& subject) {
  const_cast<Thing&>(inbox_thing()).set_field("subject", subject);
}
bool InboxItem::was_comment() const {
  Json v = inbox_thing().field("was_comment");
  return v.is_boolean() && v.get<bool>();
}
bool InboxItem::is_new() const {
  Json v = inbox_thing().field("new");
  return v.is_boolean() && v.get<bool>();
}
std::string InboxItem::link_title() const {
  Json v = inbox_thing().field("link_title");
  return v.is_string() ? v.get<std::string>() : std::string();
}
Author InboxItem::dest() const {
  const Thing& t = inbox_thing();
  Json v = t.field("dest");
  if (detail::is_deleted_name(v)) return Author();
  std::string d = v.get<std::string>();
  if (d[0] == '#') return Author::of(t.reddit()->subreddit(d.substr(1)));
  return Author::of(detail::redditor_named(t.reddit(), d, nullptr));
}

}  // namespace reddit

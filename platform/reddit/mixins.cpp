/*
 * Casts votes and reads the fields of inbox items for the classes that mix these in. The work is
 * done on the object that votable_thing() or inbox_thing() returns, so a vote stored there is what
 * likes() reads back.
 */
#include "platform/reddit/mixins.h"

#include "platform/reddit/kinds_detail.h"
#include "platform/reddit/paths.h"
#include "platform/reddit/reddit.h"

namespace reddit {

// ---- votes ----

void Votable::vote(VoteDirection direction) {
  Thing& t = votable_thing();
  int dir = static_cast<int>(direction);
  // A direction cast from a number may be anything.
  if (dir < -1 || dir > 1) throw ClientException("a vote is 1, -1 or 0");
  // Sent before the field is changed: if the post throws, "likes" keeps its old value.
  t.reddit()->post(paths::vote, {{"dir", std::to_string(dir)}, {"id", t.fullname()}});
  // 1 is stored as true, -1 as false, and 0 as an empty Value, which stands for no vote.
  t.set_field("likes", dir == 0 ? Value() : Value(Json(dir > 0)));
}
void Votable::upvote() { vote(VoteDirection::up); }
void Votable::downvote() { vote(VoteDirection::down); }

std::optional<bool> Votable::likes() const {
  return votable_thing().peek("likes").optional_bool();
}
// A count the answer left out reads 0, as a row shows it.
long long Votable::score() const { return votable_thing().optional_integer("score").value_or(0); }
long long Votable::ups() const { return votable_thing().optional_integer("ups").value_or(0); }
long long Votable::downs() const { return votable_thing().optional_integer("downs").value_or(0); }

// ---- inbox items ----

std::string InboxItem::subject() const {
  return inbox_thing().field("subject").str();
}
void InboxItem::set_subject(const std::string& subject) {
  // inbox_thing() gives a const reference, so the cast is needed to write from this non-const
  // method.
  const_cast<Thing&>(inbox_thing()).set_field("subject", Json(subject));
}
bool InboxItem::was_comment() const {
  return inbox_thing().field("was_comment").boolean();
}
std::string InboxItem::link_title() const {
  return inbox_thing().field("link_title").str();
}
Author InboxItem::dest() const {
  const Thing& t = inbox_thing();
  Value v = t.field("dest");
  if (detail::is_deleted_name(v)) return Author();
  std::string d = v.str();
  // The check above has ruled out an empty name, so d[0] is a real character; "#pics" gives the
  // subreddit "pics".
  if (d[0] == '#') return Author::of(t.reddit()->subreddit(d.substr(1)));
  return Author::of(detail::redditor_named(t.reddit(), d, Value()));
}

}  // namespace reddit

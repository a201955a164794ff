// The inbox's listings and operations, and what one inbox item answers.

#include "platform/reddit/inbox.h"

#include "platform/reddit/paths.h"
#include "platform/reddit/reddit.h"

namespace reddit {

namespace {

struct Box {
  const char* name;
  const char* path;
};

// The listing names the program uses and where Reddit keeps each.
constexpr Box kBoxes[] = {
    {"unread", paths::inbox_unread},
    {"all", paths::inbox_all},
    {"comment_replies", paths::inbox_comment_replies},
    {"mentions", paths::inbox_mentions},
    {"messages", paths::inbox_messages},
    {"sent", paths::inbox_sent},
    {"submission_replies", paths::inbox_submission_replies},
};

}  // namespace

// ---- the inbox ----

const std::vector<std::string>& Inbox::listing_names() {
  // Built from kBoxes on the first call and kept for the life of the program, so the returned
  // reference stays valid, and a row added to the table shows up both here and in listing().
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const Box& b : kBoxes) out.emplace_back(b.name);
    return out;
  }();
  return names;
}

ListingPtr Inbox::listing(const std::string& name, ListingParams params) const {
  for (const Box& b : kBoxes) {
    if (name != b.name) continue;
    // Reading the unread box must not mark what it lists read.
    if (name == "unread") params.params.emplace_back("mark", "false");
    return std::make_shared<Listing>(reddit_, b.path, std::move(params));
  }
  throw ClientException("the inbox has no listing \"" + name + "\"");
}

ListingPtr Inbox::unread(ListingParams params) const { return listing("unread", std::move(params)); }
ListingPtr Inbox::all(ListingParams params) const { return listing("all", std::move(params)); }
ListingPtr Inbox::messages(ListingParams params) const { return listing("messages", std::move(params)); }
ListingPtr Inbox::sent(ListingParams params) const { return listing("sent", std::move(params)); }

MessagePtr Inbox::message(const std::string& id) const {
  // The id may come bare or prefixed; it is reduced to the bare form for the path and prefixed
  // again for comparing, so "30rugdg" and "t4_30rugdg" both look for "t4_30rugdg".
  std::string bare = checked_id(id, "t4");
  // Reddit answers with the whole conversation, whichever of its messages
  // was asked for.
  Value body = reddit_->get(paths::conversation(bare));
  Value children = body["data"]["children"];
  if (!children.is_array()) throw BadJSON("expected a conversation");
  std::string wanted = "t4_" + bare;
  for (const Value& child : children) {
    auto opening = std::dynamic_pointer_cast<Message>(reddit_->objectify(child));
    // The cast gives null for a child that is not a message, and such children are passed over.
    if (!opening) continue;
    if (opening->fullname() == wanted) return opening;
    // The search goes one level down: the opening message first, then its direct replies.
    for (const MessagePtr& later : opening->replies())
      if (later->fullname() == wanted) return later;
  }
  throw NotFound("Reddit's answer did not hold the message " + wanted);
}

void Inbox::mark_all_read() const { reddit_->post(paths::read_all_messages, {{"api_type", "json"}}); }

StreamPtr Inbox::stream(int pause_after) const {
  // The lambdas keep their own copy of the session pointer and not `this`, because the stream can
  // outlive the Inbox that made it; the opener below even calls stream() on a temporary one.
  RedditPtr r = reddit_;
  Stream::Fetch fetch = [r] {
    // "mark" is "false" so that polling leaves the items unread; each fetch asks for up to 100 of
    // them.
    return r->objectify_listing(r->get(paths::inbox_unread, {{"mark", "false"}, {"limit", "100"}}));
  };
  Stream::Opener opener = [r](int pause) { return Inbox(r).stream(pause); };
  return std::make_shared<Stream>(std::move(fetch), std::move(opener), pause_after, false);
}

// ---- one inbox item ----

std::string InboxItem::type() const { return inbox_thing().field("type").str(); }

void InboxItem::mark_read() {
  Thing& t = inbox_thing_mutable();
  // The request goes first and the local "new" flag changes after it, so if the post throws, the
  // item still shows its former state.
  t.reddit()->post(paths::read_message, {{"api_type", "json"}, {"id", t.fullname()}});
  t.set_field("new", Json(false));
}

void InboxItem::mark_unread() {
  Thing& t = inbox_thing_mutable();
  t.reddit()->post(paths::unread_message, {{"api_type", "json"}, {"id", t.fullname()}});
  t.set_field("new", Json(true));
}

void InboxItem::block() {
  const Thing& t = inbox_thing();
  t.reddit()->post(paths::block, {{"api_type", "json"}, {"id", t.fullname()}});
}

ThingPtr InboxItem::reply(const std::string& body) {
  const Thing& t = inbox_thing();
  Value answer =
      t.reddit()->post(paths::comment, {{"api_type", "json"}, {"text", body}, {"thing_id", t.fullname()}});
  Value things = answer["json"]["data"]["things"];
  // Checked before at(0) is used: an answer without the new item throws BadJSON, although the
  // reply may already have been posted.
  if (!things.is_array() || things.empty()) throw BadJSON("the reply was not in Reddit's answer");
  return t.reddit()->objectify(things.at(0));
}

void InboxItem::delete_() {
  const Thing& t = inbox_thing();
  // A message is only taken out of this user's inbox; a comment goes for
  // everyone.
  bool message = t.prefix() == "t4";
  t.reddit()->post(message ? paths::delete_message : paths::del, {{"id", t.fullname()}});
}

ThingPtr InboxItem::parent() const {
  const Thing& t = inbox_thing();
  Value v = t.field("parent_id");
  // An item without a parent gives nullptr, so callers must test the result.
  if (!v.is_string() || v.view().empty()) return nullptr;
  std::string full = v.str();
  const RedditPtr& reddit = t.reddit();
  // The prefix decides the type: "t3_abc" gives a post and "t4_abc" a message, which costs a
  // request for its conversation. The rest is taken as a comment id, where "t1_abc" becomes id
  // "abc" and name "t1_abc".
  if (full.rfind("t3_", 0) == 0) return reddit->submission(full);
  if (full.rfind("t4_", 0) == 0) return Inbox(reddit).message(full);
  std::string bare = checked_id(full, "t1");
  // A handle: the comment is fetched when one of its fields is first read.
  return std::make_shared<Comment>(reddit, Json{{"id", bare}, {"name", "t1_" + bare}}, false);
}

void Message::accept_moderator_invite() const {
  Value v = field("subreddit");
  // The subreddit's name becomes part of the request path, so a message without one is refused
  // before anything is sent.
  if (!v.is_string() || v.view().empty()) throw ClientException("this message names no subreddit");
  reddit_->post(paths::subreddit(v.str(), {"api", "accept_moderator_invite"}), {{"api_type", "json"}});
}

}  // namespace reddit

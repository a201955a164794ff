/*
 * Gathers what the item menus depend on into one Target, then narrows it to the small fact structs
 * the menu builders take. The three readers share a path: store the item, let read_common fill
 * what posts and comments have alike, then add what their own menu needs. Reads of the item are
 * wrapped one by one, so an exception in one doesn't stop those after it. The item must be set
 * before read_common runs, since that function reads through t.item.
 */
#include "program/items/item_facts.h"

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "program/core/errors.h"
#include "program/items/comment_model.h"

namespace items {

using appglobals::g;

namespace {

// Runs one read and logs whatever it throws. Only exceptions are absorbed: a null item would still
// be dereferenced, so callers must pass a real one.
template <class F>
void quietly(F&& f) {
  try {
    f();
  } catch (...) {
    errors::log_swallowed("item_facts: quietly");
  }
}

// What posts and comments share.
void read_common(const reddit::RedditPtr& session, Target& t) {
  // The flag is set before the name is fetched. If name() throws, author_is_redditor stays true
  // while author is empty, and own() then answers "unknown" rather than false.
  quietly([&] {
    reddit::Author a = t.item->author();
    t.author_is_redditor = a.is_redditor();
    if (a.is_redditor()) t.author = a.redditor()->name();
    if (a.is_name()) t.author = a.name_text();
  });
  quietly([&] { t.me = session->user().me()->name(); });
  quietly([&] {
    // A flair that isn't a string leaves author_flair empty, which the menus read as no flair. An
    // empty string would still count as flair, because they test has_value().
    reddit::Value flair = t.item->field("author_flair_text");
    if (flair.is_string()) t.author_flair = flair.str();
  });
  quietly([&] { t.distinguished = t.item->distinguished().has_value(); });
  quietly([&] { t.locked = t.item->field("locked").boolean(); });
  quietly([&] { t.stickied = t.item->field("stickied").boolean(); });
  quietly([&] { t.permalink = t.item->field("permalink").str(); });
  quietly([&] { t.subreddit = t.item->field("subreddit").str(); });
}

}  // namespace

// Compares names exactly, and only when both were read; a missing one gives none, so callers can
// tell "someone else's" from "unknown".
std::optional<bool> Target::own() const {
  if (!author || !me) return std::nullopt;
  return *author == *me;
}

items::CommentFacts Target::comment_facts() const {
  return {.has_author = author_is_redditor,
          .own = author_is_redditor ? own() : std::nullopt,
          .moderator = moderator,
          .has_flair = author_flair.has_value(),
          .distinguished = distinguished,
          .locked = locked};
}

// With front_page fixed at false, the subscription item depends on `subscribed` alone.
items::PostFacts Target::post_facts() const {
  return {.front_page = false,
          .subscribed = subscribed,
          .own = own(),
          .moderator = moderator,
          .collection_shown = collection_shown,
          .has_collections = has_collections,
          .distinguished = distinguished,
          .locked = locked,
          .over_18 = over_18,
          .original = original,
          .spoiler = spoiler,
          .stickied = stickied};
}

// FactsFacts::own is a plain bool, so unknown ownership becomes false and the flair item then
// needs moderator rights.
items::FactsFacts Target::facts_facts() const {
  return {.has_author = author_is_redditor,
          .moderator = moderator,
          .own = own().value_or(false),
          .has_flair = author_flair.has_value()};
}

bool listing_moderator() {
  try {
    std::optional<appglobals::PostSource> source = g.subr.get();
    if (!source) return false;
    // The cast gives null for a source that isn't a subreddit, and && then skips the moderator
    // query.
    auto sub = std::dynamic_pointer_cast<reddit::Subreddit>(source->source);
    return sub && sub->user_is_moderator();
  } catch (...) {
    errors::log_swallowed("item_facts: listing_moderator");
    return false;
  }
}

std::optional<std::string> listing_subreddit_name() {
  try {
    std::optional<appglobals::PostSource> source = g.subr.get();
    if (!source) return std::nullopt;
    auto sub = std::dynamic_pointer_cast<reddit::Subreddit>(source->source);
    if (!sub) return std::nullopt;
    return sub->display_name();
  } catch (...) {
    errors::log_swallowed("item_facts: listing_subreddit_name");
    return std::nullopt;
  }
}

Target read_comment_target(const reddit::RedditPtr& session, const reddit::CommentPtr& comment) {
  Target t;
  t.item = comment;
  read_common(session, t);
  // The fallback runs when the field read threw or gave an empty string.
  if (t.permalink.empty()) quietly([&] { t.permalink = items::permalink_of(comment); });
  quietly([&] { t.text = comment->body(); });
  t.moderator = listing_moderator();
  t.listing_subreddit = listing_subreddit_name();
  return t;
}

Target read_post_target(const reddit::RedditPtr& session, const Routes::PostMenu& menu) {
  Target t;
  t.item = menu.post;
  read_common(session, t);
  quietly([&] {
    // A comment among the rows (the user's own comments) has a body.
    if (auto post = std::dynamic_pointer_cast<reddit::Submission>(menu.post))
      t.text = post->selftext();
    else if (auto comment = std::dynamic_pointer_cast<reddit::Comment>(menu.post))
      t.text = comment->body();
  });
  quietly([&] { t.over_18 = menu.post->field("over_18").boolean(); });
  quietly([&] { t.original = menu.post->field("is_original_content").boolean(); });
  quietly([&] { t.spoiler = menu.post->field("spoiler").boolean(); });
  // Without a subreddit, or when this read throws, `subscribed` stays empty and the menu offers no
  // subscription item.
  if (menu.subreddit) quietly([&] { t.subscribed = menu.subreddit->user_is_subscriber(); });
  t.moderator = menu.moderator;
  t.collection_shown = menu.col != nullptr;
  t.has_collections = !menu.collections.empty();
  return t;
}

Target read_facts_target(const reddit::RedditPtr& session, const reddit::SubmissionPtr& post) {
  Target t;
  t.item = post;
  read_common(session, t);
  t.moderator = listing_moderator();
  t.listing_subreddit = listing_subreddit_name();
  return t;
}

}  // namespace items

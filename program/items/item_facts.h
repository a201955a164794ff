#pragma once
// What an item menu and its actions need to know of their item and of the
// user, read together on a worker before the menu opens, so neither the
// menu nor its actions ask Reddit on the UI thread.
//
//   items::Target t = items::read_comment_target(session, comment);   // worker
//   items::comment_menu(t.comment_facts());

#include <optional>
#include <string>

#include "platform/reddit/fwd.h"
#include "program/core/routes.h"
#include "program/items/menus.h"

namespace items {

struct Target {
  reddit::ThingPtr item;
  std::optional<std::string> author;  // the author's name; none for a deleted account
  bool author_is_redditor = false;
  std::optional<std::string> me;      // the signed-in user's name; none when it could not be read
  bool moderator = false;             // the user moderates the listing's subreddit
  std::optional<std::string> listing_subreddit;  // the listing source's name, when it is a subreddit
  std::optional<std::string> author_flair;
  std::string subreddit;              // the item's own subreddit
  std::string text;                   // a comment's body, a post's selftext
  std::string permalink;
  std::optional<bool> subscribed;     // the listing's subreddit (post menu)
  bool collection_shown = false;
  bool has_collections = false;
  bool distinguished = false;
  bool locked = false;
  bool over_18 = false;
  bool original = false;
  bool spoiler = false;
  bool stickied = false;

  // Whether the user wrote the item; none when that cannot be told.
  std::optional<bool> own() const;
  items::CommentFacts comment_facts() const;
  items::PostFacts post_facts() const;
  items::FactsFacts facts_facts() const;
};

// Whether the user moderates the listing source last shown (a subreddit);
// false for other sources, none at all, or a failed read. Worker.
bool listing_moderator();
// The name of the listing source last shown when it is a subreddit.
std::optional<std::string> listing_subreddit_name();

// Worker: each may fetch. A field that cannot be read is left at its
// default; the result is never a failure.
Target read_comment_target(const reddit::RedditPtr& session, const reddit::CommentPtr& comment);
Target read_post_target(const reddit::RedditPtr& session, const Routes::PostMenu& menu);
Target read_facts_target(const reddit::RedditPtr& session, const reddit::SubmissionPtr& post);

}  // namespace items

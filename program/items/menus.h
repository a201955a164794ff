#pragma once
// Which items the post menu, the comment menu and the post facts menu
// offer, decided from plain facts about the item and the user, so every
// rule can be checked on its own. Pure; any thread.
//
//   items::CommentFacts f{.has_author = true, .own = true};
//   for (const items::Item& item : items::comment_menu(f)) menu.Append(id_of(item.action), item.label);
//
// Labels are what the screen reader says: no mnemonic marks in them.

#include <optional>
#include <string>
#include <vector>

namespace items {

enum class Action {
  // post menu
  crosspost,
  edit_post,
  save_post,
  toggle_subscription,
  delete_post,
  award_post,
  report_post,
  enable_inbox,
  disable_inbox,
  change_flair,
  remove_from_collection,
  add_to_collection,
  // comment menu
  view_comment_author,
  delete_comment_flair,
  assign_comment_flair,
  edit_comment,
  delete_comment,
  award_comment,
  report_comment,
  enable_inbox_comment,
  disable_inbox_comment,
  // moderator items of both
  distinguish,
  ignore_reports,
  unignore_reports,
  lock,
  set_nsfw,
  remove,
  set_original,
  set_spoiler,
  set_sticky,
  // post facts menu
  copy,
  author_profile,
  message_author,
  author_submissions,
  view_subreddit,
  copy_link,
  launch_in_browser,
  delete_post_flair,
  assign_post_flair,
};

struct Item {
  Action action;
  std::string label;
  bool operator==(const Item&) const = default;
};

// What the post menu of a post list row is decided by.
struct PostFacts {
  bool front_page = false;          // the list is the front page
  std::optional<bool> subscribed;   // the listing's subscription; empty: none to read
  std::optional<bool> own;          // the user wrote the post; empty: could not be told
  bool moderator = false;           // the user moderates the listing's subreddit
  bool collection_shown = false;    // the list shows a collection
  bool has_collections = false;     // the listing's subreddit has collections
  bool distinguished = false;
  bool locked = false;
  bool over_18 = false;
  bool original = false;
  bool spoiler = false;
  bool stickied = false;
};

// What the comment menu is decided by.
struct CommentFacts {
  bool has_author = false;          // a redditor, not a deleted account
  std::optional<bool> own;          // empty: could not be told
  bool moderator = false;           // the user moderates the listing's subreddit
  bool has_flair = false;           // the author has user flair there
  bool distinguished = false;
  bool locked = false;
};

// What the post facts menu is decided by.
struct FactsFacts {
  bool has_author = false;
  bool moderator = false;
  bool own = false;
  bool has_flair = false;
};

std::vector<Item> post_menu(const PostFacts& f);
std::vector<Item> comment_menu(const CommentFacts& f);
std::vector<Item> facts_menu(const FactsFacts& f);

// A name for the action's menu command ("menu.copy"): one id per action.
std::string command_name(Action action);

}  // namespace items

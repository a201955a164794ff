/*
 * Builds the three item menus as ordered lists of action and label, from fact structs alone. Items
 * open to everyone come first or between conditional ones, and the post and comment builders
 * return early for a user who isn't a moderator, so whatever follows that return is for moderators
 * only. ItemOpener::popup shows a list in the order given here and maps the chosen id back through
 * command_name, so an action must appear at most once in a menu.
 */
#include "program/items/menus.h"

namespace items {

std::vector<Item> post_menu(const PostFacts& f) {
  std::vector<Item> out = {
      {Action::crosspost, "Crosspost to another subreddit"},
      {Action::edit_post, "Edit post."},
      {Action::save_post, "Save post."},
  };
  // Tests that `subscribed` holds a value, not that it is true: false gives "Subscribe to
  // Subreddit.", empty gives no item.
  if (!f.front_page && f.subscribed)
    out.push_back({Action::toggle_subscription,
                   *f.subscribed ? "Unsubscribe from subreddit." : "Subscribe to Subreddit."});
  // An empty optional doesn't equal true, so a post of unknown ownership gets the award item, not
  // the delete item.
  if (f.own == true)
    out.push_back({Action::delete_post, "Delete post."});
  else
    out.push_back({Action::award_post, "Award post."});
  out.push_back({Action::report_post, "Report post."});
  out.push_back({Action::enable_inbox, "Enable inbox notifications."});
  out.push_back({Action::disable_inbox, "Disable inbox notifications."});
  // For example, subscribed = true with own empty and moderator false ends here with eight items:
  // three fixed, the subscription, the award, the report and two for the inbox.
  if (!f.moderator) return out;
  out.push_back({Action::change_flair, "Change flair."});
  // A shown collection takes precedence, so adding and removing are never offered together.
  if (f.collection_shown)
    out.push_back({Action::remove_from_collection, "Remove from collection."});
  else if (f.has_collections)
    out.push_back({Action::add_to_collection, "Add to collection."});
  out.push_back({Action::distinguish, f.distinguished ? "Undistinguish." : "Distinguish."});
  out.push_back({Action::ignore_reports, "Ignore reports."});
  out.push_back({Action::unignore_reports, "Unignore reports."});
  out.push_back({Action::lock, f.locked ? "Unlock." : "Lock."});
  // The "&" marks each item's mnemonic letter in the menu.
  out.push_back({Action::set_nsfw, f.over_18 ? "Mark as &Safe for work." : "Mark as N&SFW."});
  out.push_back({Action::remove, "Remove."});
  out.push_back({Action::set_original, f.original ? "Mark as not &original." : "Mark as &original."});
  out.push_back({Action::set_spoiler, f.spoiler ? "Uns&poiler." : "S&poiler."});
  out.push_back({Action::set_sticky, f.stickied ? "Uns&ticky." : "S&ticky."});
  return out;
}

std::vector<Item> comment_menu(const CommentFacts& f) {
  std::vector<Item> out;
  if (f.has_author) {
    out.push_back({Action::view_comment_author, "View Comment Author."});
    // Flair needs a redditor as author, and then either moderator rights or known ownership;
    // unknown ownership isn't enough.
    if (f.moderator || f.own == true) {
      if (f.has_flair)
        out.push_back({Action::delete_comment_flair, "Delete user flair."});
      else
        out.push_back({Action::assign_comment_flair, "Assign user flair."});
    }
  }
  out.push_back({Action::edit_comment, "Edit comment."});
  if (f.own == true)
    out.push_back({Action::delete_comment, "Delete comment."});
  else
    out.push_back({Action::award_comment, f.own ? "Award Comment." : "Award comment."});
  out.push_back({Action::report_comment, "Report Comment."});
  out.push_back({Action::enable_inbox_comment, "Enable inbox notifications."});
  out.push_back({Action::disable_inbox_comment, "Disable inbox notifications."});
  if (!f.moderator) return out;
  // These actions are shared with the post menu; which run_ function receives the choice decides
  // whether it acts on a post or a comment.
  out.push_back({Action::distinguish, f.distinguished ? "Undistinguish." : "Distinguish."});
  out.push_back({Action::ignore_reports, "Ignore reports."});
  out.push_back({Action::unignore_reports, "Unignore reports."});
  out.push_back({Action::lock, f.locked ? "Unlock." : "Lock."});
  out.push_back({Action::remove, "Remove."});
  return out;
}

std::vector<Item> facts_menu(const FactsFacts& f) {
  std::vector<Item> out = {{Action::copy, "Copy."}};
  if (f.has_author) {
    out.push_back({Action::author_profile, "View Author Profile."});
    out.push_back({Action::message_author, "Message author."});
    out.push_back({Action::author_submissions, "View author submissions."});
  }
  out.push_back({Action::view_subreddit, "View subreddit."});
  out.push_back({Action::copy_link, "Copy post link."});
  out.push_back({Action::launch_in_browser, "Launch in browser."});
  if (f.has_author && (f.moderator || f.own)) {
    if (f.has_flair)
      out.push_back({Action::delete_post_flair, "Delete user flair."});
    else
      out.push_back({Action::assign_post_flair, "Assign user flair."});
  }
  return out;
}

// The name carries the enumerator's position: copy is 30, giving "menu.item30". Inserting an
// action earlier in the enum renames all the later ones.
std::string command_name(Action action) { return "menu.item" + std::to_string(static_cast<int>(action)); }

}  // namespace items

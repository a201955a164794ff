#pragma once
// The moderation screen's seventeen categories and how each one's items
// read as rows: the category table, the row of a listed post or comment, of
// a log entry and of a ban, and the subreddit settings as sorted name and
// value rows. Pure functions, any thread (a comment's row may fetch its
// post's title, so build rows on a worker).
//
//   const moderation::Category* c = moderation::find_category("Bans");
//   c->kind;                             // CategoryKind::bans
//   c->action_row;                       // "Add"
//   moderation::ban_row("amy", 1.6e9, 3) // "amy was banned on ... There are 3 days left."

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appglobals/appglobals.h"
#include "platform/reddit/fwd.h"
#include "platform/reddit/value.h"

namespace moderation {

// Which category a row of the category list is; what each one lists.
enum class CategoryKind {
  conversations,
  queue,
  bans,
  log,
  reports,
  edited,
  unmoderated,
  spam,
  moderators,
  contributors,
  wiki_contributors,
  rules,
  collections,
  user_flairs,
  post_flairs,
  removal_reasons,
  settings,
};

struct Category {
  CategoryKind kind;
  std::string_view text;        // its row in the category list, compared exactly
  std::string_view action_row;  // the row after the items; empty for none
  // Whether the action row is there also after a failed fetch.
  bool action_row_after_failure = false;
  std::string_view failure;  // the sentence a failed fetch is reported with
};

// In their order on the screen.
const std::vector<Category>& categories();
// The category whose text is exactly `text` (case and full stop included);
// null for any other text.
const Category* find_category(std::string_view text);
// The table's entry for `kind`.
const Category& category_of(CategoryKind kind);

// What Enter on a row of the item list does, by the category listed and
// whether the row is its action row ("Add", "Add.", "Invite.", "New.").
enum class EnterAction {
  open_conversation,  // the conversation, read whole
  open_report,        // the report of a post, a comment or a log entry
  open_ban,           // the facts of a ban
  add_ban,            // the ban dialog, without a name yet
  removal_menu,       // a reason's "Edit." and "Delete."; on "Add." a new reason
  new_flair,          // a new user flair template
  edit_flair,         // a user flair template's dialog
  post_flair_menu,    // a post flair's new text and moderator-only switch
  new_collection,
  edit_collection,
  new_rule,           // the rule editor for a new rule
  edit_rule,          // the rule editor for the rule: update, delete
  say,                // nothing the program does here: enter_refusal says so
};
EnterAction enter_action(CategoryKind category, bool action_row);
// The sentence Enter says on a row the program does not act on (where
// enter_action is `say`); empty elsewhere.
std::string_view enter_refusal(CategoryKind category, bool action_row);

// The texts the item list and its keys compare by.
inline constexpr std::string_view kConversations = "Conversations.";
inline constexpr std::string_view kBans = "Bans";
inline constexpr std::string_view kRemovalReasons = "Removal Reasons";
inline constexpr std::string_view kCollections = "Collections";
inline constexpr std::string_view kUserFlairs = "user flairs";
inline constexpr std::string_view kPostFlairs = "Post Flairs.";
inline constexpr std::string_view kRules = "Rules";
inline constexpr std::string_view kSettings = "Settings.";

// A post of the queues: "Submission: " and its title; a comment: "Comment
// on " and its post's title. Anything else fails (as an item whose post
// cannot be read does).
std::string listed_item_row(const reddit::ThingPtr& item);

// "<phrase> by <moderator>": the phrase the table holds for `code`, or the
// code itself when the table has none.
std::string log_row(std::string_view code, const std::string& moderator, const appglobals::PhraseTable& phrases);

// "<name> was banned permanently on <date>" without a full stop, or
// "<name> was banned on <date>. There are <n> days left."; without a date
// "<name> was banned permanently." or "<name> was banned. There are ...".
std::string ban_row(const std::string& name, std::optional<double> date, std::optional<long long> days_left);

// A setting's value as its row shows it: "Enabled", "Disabled", "Not Set."
// for an empty text or null, otherwise the text itself.
std::string setting_value_text(const reddit::Value& value);

struct Setting {
  std::string name;
  reddit::Value value;  // true or false, a text, or null
};
// The settings a row is shown for, in the order of their rows: every one
// whose value is true or false, a text or null, but for the four Reddit
// keeps for itself; sorted by name without regard to case, ties keeping
// Reddit's order.
std::vector<Setting> settings_shown(const reddit::Value& settings);
// "<name>: <value text>".
std::string setting_row(const Setting& s);

}  // namespace moderation

/*
 * Holds the table of moderation categories and the rules for wording their rows and for what Enter
 * does on them. The table is the meeting point: lookups by text or by kind return entries of it,
 * and its texts are the keys as well as the labels. Enter is decided in two steps, enter_action
 * for the action and enter_refusal for the sentence when that action is only to say something. The
 * row functions turn values already fetched into text; those given an item throw when it is of a
 * kind they cannot word.
 */
#include "program/moderation/mod_listings.h"

#include <algorithm>
#include <stdexcept>

#include "appglobals/appglobals.h"
#include "platform/reddit/comment.h"
#include "platform/reddit/submission.h"
#include "platform/reddit/url.h"
#include "program/core/formatting.h"

namespace moderation {

// Built once and kept for the program's life, so the pointers and references handed out by the two
// lookups stay valid. The second string is the action row's text, empty for a category without
// one. Changing a category's first string also changes what find_category accepts.
const std::vector<Category>& categories() {
  static const std::vector<Category> table = {
      {CategoryKind::conversations, "Conversations.", "", false,
       "An error occurred while fetching your Moderator Conversations."},
      {CategoryKind::queue, "Queue.", "", false, "An error occurred while fetching your Moderator Queue."},
      {CategoryKind::bans, "Bans", "Add", false, "An error occurred while fetching your list of banned users."},
      {CategoryKind::log, "Log.", "", false, "An error occurred while fetching your Moderator Log."},
      {CategoryKind::reports, "Reports.", "", false, "An error occurred while fetching your Reports."},
      {CategoryKind::edited, "Edited", "", false, "An error occurred while fetching your Edited posts."},
      {CategoryKind::unmoderated, "Unmoderated", "", false, "An error occurred while fetching your unmoderated posts."},
      {CategoryKind::spam, "spam", "", false, "An error occurred while fetching your spam log."},
      {CategoryKind::moderators, "Moderators, including invites.", "Invite.", true,
       "An error occurred while fetching your moderators."},
      {CategoryKind::contributors, "Subreddit Contributors", "Invite.", true,
       "An error occurred while fetching your contributors."},
      {CategoryKind::wiki_contributors, "Wiki Contributors", "Invite.", true,
       "An error occurred while fetching your contributors."},
      {CategoryKind::rules, "Rules", "Add.", true, "An error occurred while fetching your rules."},
      {CategoryKind::collections, "Collections", "New.", true, "An error occurred while fetching your collections."},
      {CategoryKind::user_flairs, "user flairs", "Add.", true, "An error occurred while fetching your user flairs."},
      {CategoryKind::post_flairs, "Post Flairs.", "Add.", true, "An error occurred while fetching your Flairs."},
      {CategoryKind::removal_reasons, "Removal Reasons", "Add.", false,
       "An error occurred while fetching your removal reasons."},
      {CategoryKind::settings, "Settings.", "", false, "An error occurred while fetching your Settings."},
  };
  return table;
}

// The comparison is exact and case-sensitive: "spam" is found, "Spam" gives null.
const Category* find_category(std::string_view text) {
  for (const Category& c : categories())
    if (c.text == text) return &c;
  return nullptr;
}

// Throws only for a kind that has no line in the table, so a new CategoryKind needs one there too.
const Category& category_of(CategoryKind kind) {
  for (const Category& c : categories())
    if (c.kind == kind) return c;
  throw std::invalid_argument("a moderation category without its row");
}

// The kinds that return one action for both values of action_row ignore it. The switch has no
// default, so a compiler that warns about unhandled enumerators can point out a new kind; the
// return after it answers for a value outside the enum.
EnterAction enter_action(CategoryKind category, bool action_row) {
  using K = CategoryKind;
  using A = EnterAction;
  switch (category) {
    case K::conversations:
      return A::open_conversation;
    case K::queue:
    case K::reports:
    case K::edited:
    case K::unmoderated:
    case K::spam:
    case K::log:
      return A::open_report;
    case K::bans:
      return action_row ? A::add_ban : A::open_ban;
    // Reasons and the action row lead to the same menu, so the two are not told apart here.
    case K::removal_reasons:
      return A::removal_menu;
    case K::user_flairs:
      return action_row ? A::new_flair : A::edit_flair;
    // The reverse of the user flairs' case: here the action row only speaks, while a flair's own
    // row opens a menu.
    case K::post_flairs:
      return action_row ? A::say : A::post_flair_menu;
    case K::collections:
      return action_row ? A::new_collection : A::edit_collection;
    case K::rules:
      return action_row ? A::new_rule : A::edit_rule;
    case K::moderators:
    case K::contributors:
    case K::wiki_contributors:
    case K::settings:
      return A::say;
  }
  return A::say;
}

// An empty result means that Enter does something on this row and there is nothing to say. The
// views point at string literals, so the caller may keep them.
std::string_view enter_refusal(CategoryKind category, bool action_row) {
  if (enter_action(category, action_row) != EnterAction::say) return {};
  using K = CategoryKind;
  switch (category) {
    case K::moderators:
      return action_row ? "Inviting a moderator is not available in this program; invite them on Reddit's web site."
                        : "A moderator's row only shows the name; nothing opens from it.";
    case K::contributors:
      return action_row ? "Adding a contributor is not available in this program; add them on Reddit's web site."
                        : "A contributor's row only shows the name; nothing opens from it.";
    case K::wiki_contributors:
      return action_row
                 ? "Adding a wiki contributor is not available in this program; add them on Reddit's web site."
                 : "A wiki contributor's row only shows the name; nothing opens from it.";
    case K::settings:
      return "The settings are shown here to read; change them on Reddit's web site.";
    // Only the action row gets this far, since a post flair's own row has an action and has
    // already returned above.
    case K::post_flairs:
      return "Adding a post flair is not available in this program; add it on Reddit's web site.";
    // A kind later given EnterAction::say without a sentence of its own still gets an answer here.
    default:
      return "Nothing happens on this row.";
  }
}

std::string listed_item_row(const reddit::ThingPtr& item) {
  if (!item) throw std::invalid_argument("no item");
  // Exactly a post: kinds built on one do not count.
  if (std::string_view(item->type_name()) == "Submission")
    return "Submission: " + std::static_pointer_cast<reddit::Submission>(item)->title();
  // What is left must be a comment or a kind built on one. A kind built on a post failed the exact
  // name test above, so it throws here too.
  auto comment = std::dynamic_pointer_cast<reddit::Comment>(item);
  if (!comment) throw std::invalid_argument(std::string("a listed item of an unexpected kind: ") + item->type_name());
  return "Comment on " + comment->submission()->title();
}

// The phrase comes first, then the moderator: a phrase "removed a post" and the name "bob" give
// "removed a post by bob".
std::string log_row(std::string_view code, const std::string& moderator, const appglobals::PhraseTable& phrases) {
  // A code Reddit added after the table was made is still worth reading.
  std::string phrase = phrases.find(code).value_or(std::string(code));
  return phrase + " by " + moderator;
}

// No days_left means a permanent ban, and the date is optional in both forms. For "bob" without a
// date, 3 days left gives "bob was banned. There are 3 days left." and no days left gives "bob was
// banned permanently."
std::string ban_row(const std::string& name, std::optional<double> date, std::optional<long long> days_left) {
  // A ban the list gives without its date is said without one.
  std::string on = date ? " on " + nice_date(*date) : "";
  // The full stop is added only when no date follows; with one, the row ends just as nice_date
  // wrote it.
  if (!days_left) return name + " was banned permanently" + (date ? on : ".");
  return name + " was banned" + on + ". There are " + std::to_string(*days_left) + " days left.";
}

// A null and an empty string read the same, "Not Set.", while false is a real value and reads
// "Disabled".
std::string setting_value_text(const reddit::Value& value) {
  if (value.is_bool()) return value.boolean() ? "Enabled" : "Disabled";
  if (value.is_null()) return "Not Set.";
  std::string text = value.str();
  return text.empty() ? "Not Set." : text;
}

std::vector<Setting> settings_shown(const reddit::Value& settings) {
  static const std::string_view kSkipped[] = {"language", "prediction_leaderboard_entry_type", "subreddit_id",
                                              "toxicity_threshold_chat_level"};
  std::vector<Setting> out;
  for (const auto& [key, value] : settings.members()) {
    // Names are matched exactly and skipped whatever their value.
    if (std::find(std::begin(kSkipped), std::end(kSkipped), key) != std::end(kSkipped)) continue;
    // Numbers, lists and objects are left out, which leaves the three kinds that
    // setting_value_text tells apart.
    if (!value.is_bool() && !value.is_string() && !value.is_null()) continue;
    out.push_back({std::string(key), value});
  }
  // Sorting on lowercased names puts "alpha" before "Zeta", where a plain comparison would put the
  // capital first. Names that differ only in case compare equal and keep the order they came in.
  std::stable_sort(out.begin(), out.end(),
                   [](const Setting& a, const Setting& b) { return reddit::lower(a.name) < reddit::lower(b.name); });
  return out;
}

// A setting named "wiki" gives "wiki: Enabled" for true and "wiki: Not Set." for null.
std::string setting_row(const Setting& s) { return s.name + ": " + setting_value_text(s.value); }

}  // namespace moderation

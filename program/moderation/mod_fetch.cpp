/*
 * Turns one moderation category into a list of entries and a row text for each. The text form of
 * list_category looks up the kind and hands over to the other, whose switch picks the request. The
 * queue-like kinds and the bans write their own rows and return at once; the remaining kinds
 * gather entries only and meet at the end, where row_of words each entry by its runtime type. An
 * exception from a request or from a row leaves through list_category, so the caller gets no
 * half-filled result.
 */
#include "program/moderation/mod_fetch.h"

#include <stdexcept>

#include "appglobals/appglobals.h"
#include "platform/reddit/collection.h"
#include "platform/reddit/flair_template.h"
#include "platform/reddit/modaction.h"
#include "platform/reddit/modmail.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/related_user.h"
#include "platform/reddit/removal_reason.h"
#include "platform/reddit/rule.h"
#include "platform/reddit/subreddit.h"
#include "platform/reddit/subreddit_moderation.h"
#include "program/core/formatting.h"
#include "program/moderation/mod_listings.h"

namespace moderation {

using appglobals::g;

// Packs the name and value into one JSON object so that a setting can stand in the same entry list
// as Reddit's own things. name() and value() read these two keys back, so the key strings here and
// there must agree.
SettingEntry::SettingEntry(reddit::RedditPtr reddit, const std::string& name, const reddit::Value& value)
    : Thing(std::move(reddit), reddit::Value(reddit::Json{{"name", name}, {"value", value.to_json()}}), true) {}

std::string SettingEntry::name() const { return text("name"); }
reddit::Value SettingEntry::value() const { return peek("value"); }

namespace {

// Appends, so a second call joins another list after the first. It leaves the rows alone: the
// caller must still write one for each entry.
template <class T>
void keep_entries(Listed& out, const std::vector<std::shared_ptr<T>>& items) {
  for (const auto& item : items) out.entries.push_back(item);
}

// Expects out.rows to be empty. A case that has already written rows must return before this runs,
// or its entries would get a second set.
void rows_of_entries(Listed& out) {
  out.rows.reserve(out.entries.size());
  for (const reddit::ThingPtr& e : out.entries) out.rows.push_back(row_of(e));
}

// Words the items with listed_item_row directly, which accepts posts and comments. A single item
// of another kind throws and fails the whole category.
Listed queue_listing(const reddit::ListingPtr& listing) {
  Listed out;
  out.entries = listing->all();
  out.rows.reserve(out.entries.size());
  for (const reddit::ThingPtr& item : out.entries) out.rows.push_back(listed_item_row(item));
  return out;
}

}  // namespace

// The first cast that succeeds decides the row. A null entry fails each cast and ends in
// listed_item_row, which throws std::invalid_argument.
std::string row_of(const reddit::ThingPtr& entry) {
  if (auto c = std::dynamic_pointer_cast<reddit::ModmailConversation>(entry)) return c->subject();
  if (auto r = std::dynamic_pointer_cast<reddit::RemovalReason>(entry)) return r->title();
  if (auto t = std::dynamic_pointer_cast<reddit::FlairTemplateRecord>(entry)) return t->text();
  if (auto r = std::dynamic_pointer_cast<reddit::Rule>(entry)) return r->short_name();
  if (auto c = std::dynamic_pointer_cast<reddit::Collection>(entry)) return c->title();
  if (auto b = std::dynamic_pointer_cast<reddit::RelatedUser>(entry)) return b->name();
  if (auto s = std::dynamic_pointer_cast<SettingEntry>(entry)) return setting_row({s->name(), s->value()});
  if (auto a = std::dynamic_pointer_cast<reddit::ModAction>(entry))
    return log_row(a->action(), format_author(a, true), g.actions);
  return listed_item_row(entry);
}

// The text must match the table exactly, full stop included: "Queue." is found, while "Queue"
// throws.
Listed list_category(const reddit::SubredditPtr& sub, const std::string& category) {
  const Category* c = find_category(category);
  if (!c) throw std::invalid_argument("no moderation category is called " + category);
  return list_category(sub, c->kind);
}

Listed list_category(const reddit::SubredditPtr& sub, CategoryKind category) {
  reddit::SubredditModeration mod = sub->mod();
  Listed out;
  switch (category) {
    case CategoryKind::conversations:
      keep_entries(out, mod.modmail().conversations());
      break;
    case CategoryKind::queue:
      return queue_listing(mod.modqueue());
    case CategoryKind::reports:
      return queue_listing(mod.reports());
    case CategoryKind::edited:
      return queue_listing(mod.edited());
    case CategoryKind::unmoderated:
      return queue_listing(mod.unmoderated());
    case CategoryKind::spam:
      return queue_listing(mod.spam());
    case CategoryKind::log:
      out.entries = mod.log()->all();
      break;
    // The rows are made here because they need the ban's date and days left; row_of would give
    // such an entry its bare name. Returning keeps rows_of_entries from adding those names as
    // further rows.
    case CategoryKind::bans: {
      auto banned = mod.users().banned();
      keep_entries(out, banned);
      for (const auto& b : banned) out.rows.push_back(ban_row(b->name(), b->date(), b->days_left()));
      return out;
    }
    case CategoryKind::moderators: {
      // Both lists before any row: either failing leaves none.
      auto users = mod.users();
      keep_entries(out, users.moderators());
      // Invited moderators follow the current ones in the same list.
      keep_entries(out, users.invited_moderators());
      break;
    }
    case CategoryKind::contributors:
      keep_entries(out, mod.users().contributors());
      break;
    case CategoryKind::wiki_contributors:
      keep_entries(out, mod.users().wiki_contributors());
      break;
    case CategoryKind::rules:
      keep_entries(out, mod.rules().list());
      break;
    case CategoryKind::collections:
      keep_entries(out, sub->collections());
      break;
    case CategoryKind::user_flairs:
      keep_entries(out, mod.flair_templates().user());
      break;
    case CategoryKind::post_flairs:
      keep_entries(out, mod.flair_templates().link());
      break;
    case CategoryKind::removal_reasons:
      keep_entries(out, mod.removal_reasons().list());
      break;
    case CategoryKind::settings:
      // settings_shown has already filtered and sorted the settings, so the entries take the order
      // the rows will have.
      for (const Setting& s : settings_shown(mod.settings()))
        out.entries.push_back(std::make_shared<SettingEntry>(sub->reddit(), s.name, s.value));
      break;
  }
  // Reached by the cases that break, with the rows still empty.
  rows_of_entries(out);
  return out;
}

}  // namespace moderation

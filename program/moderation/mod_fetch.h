#pragma once
// What one category of the moderation screen holds, fetched and read into
// rows off the UI thread: the entries the item list keeps (row i shows
// entry i) and the rows' texts. Every request of a category is made, and
// every row built, before anything is shown, so a failure leaves no row
// without its entry.
//
//   moderation::Listed page = moderation::list_category(sub, CategoryKind::log);   // worker thread
//   ... on the UI thread: the entries into `messages`, the rows into the list

#include <string>
#include <vector>

#include "platform/reddit/fwd.h"
#include "platform/reddit/thing.h"
#include "platform/reddit/value.h"
#include "program/moderation/mod_listings.h"

namespace moderation {

struct Listed {
  std::vector<reddit::ThingPtr> entries;
  std::vector<std::string> rows;  // rows[i] shows entries[i]
};

// A setting of the subreddit as the "Settings." category keeps it: its
// name and its value as Reddit gave it.
class SettingEntry : public reddit::Thing {
 public:
  SettingEntry(reddit::RedditPtr reddit, const std::string& name, const reddit::Value& value);
  const char* type_name() const override { return "SettingEntry"; }
  reddit::Author author() const override { return reddit::Author(); }
  std::string name() const;
  reddit::Value value() const;
};

// The category with this text (one of categories()); throws
// std::invalid_argument for any other text. Not on the UI thread.
Listed list_category(const reddit::SubredditPtr& sub, const std::string& category);
// The same for a category already known.
Listed list_category(const reddit::SubredditPtr& sub, CategoryKind category);

// The row an entry shows in its category, from what it holds now (no
// request): a removal reason's title, a template's text, a rule's short
// name... For entries added or changed after the listing.
std::string row_of(const reddit::ThingPtr& entry);

}  // namespace moderation

#pragma once
// A subreddit: its description, its posts under the five sorts, search and
// a stream of new posts.
//
//   auto sub = session->subreddit("python");
//   for (auto& post : reddit::items(sub->top({.limit = 50, .time_filter = "week"}))) ...
//   auto found = sub->search("flair:\"Help\"", {}, {.sort = "new", .syntax = "lucene"});
//   SubmissionPtr first = sub->sticky(1);               // NotFound when none
//   for (auto& rule : sub->rules().list()) ...           // rule.h
//   sub->flair().link_templates_user_selectable();       // flair.h
//   sub->widgets().fetch();                              // widgets.h
//   for (auto& c : sub->collections()) ...                // collection.h
//   sub->collection(id)->sorted_links();                 // one collection's posts

#include <optional>
#include <string>
#include <vector>

#include "platform/reddit/flair.h"
#include "platform/reddit/listing.h"
#include "platform/reddit/thing.h"
#include "platform/reddit/wiki.h"

namespace reddit {

class SubredditFlair;
class SubredditRules;
class SubredditWidgets;

// How a search is ordered and read: Reddit's sorts "relevance", "hot",
// "top", "new", "comments"; the query syntax ("lucene", "cloudsearch",
// "plain") or Reddit's default.
struct SearchOptions {
  std::string sort = "relevance";
  std::optional<std::string> syntax = std::nullopt;
};
class SubredditModeration;

class Subreddit : public Thing, public ListingSource {
 public:
  using Thing::Thing;
  const char* type_name() const override { return "Subreddit"; }
  std::string prefix() const override { return "t5"; }
  Author author() const override { return Author(); }

  std::string display_name() const;
  std::string title() const;
  std::string public_description() const;
  bool user_is_moderator() const;
  bool user_is_subscriber() const;
  // Empty when Reddit does not say (r/all, say).
  std::optional<bool> wiki_enabled() const;
  std::optional<long long> subscribers() const;

  // Posts matching `query` over the time filter of `params` (all time when
  // none); on "all" the whole site is searched.
  ListingPtr search(const std::string& query, ListingParams params = {}, SearchOptions options = {}) const;
  // The sticky post 1 or 2, fetched; NotFound when there is none.
  SubmissionPtr sticky(int number = 1) const;
  // Joins or leaves the subreddit.
  void subscribe() const;
  void unsubscribe() const;

  // The subreddit's areas, each a small object that asks Reddit when used.
  SubredditRules rules() const;
  SubredditWidgets widgets() const;
  // New posts; `pause_after` must be -1.
  StreamPtr stream_submissions(int pause_after = -1) const;

  // Its link and user flair (flair.h).
  SubredditFlair flair() const;
  // Its collections, in Reddit's order, each with its title and description.
  std::vector<CollectionPtr> collections() const;
  // A handle of one collection by its id; nothing is sent until a field is
  // read. InvalidId when `collection_id` is no collection id.
  CollectionPtr collection(const std::string& collection_id) const;
  // What its moderators read and manage (subreddit_moderation.h).
  SubredditModeration mod() const;
  // Its wiki (wiki.h); made without a request.
  SubredditWiki wiki() const;

 protected:
  std::optional<Value> load() const override;
  ListingPtr make_sorted(const std::string& sort, ListingParams params) const override;
};

}  // namespace reddit

#pragma once
// A subreddit: its description, its posts under the five sorts, search and
// a stream of new posts.
//
//   auto sub = session->subreddit("python");
//   for (auto& post : reddit::items(sub->top({.limit = 50, .time_filter = "week"}))) ...

#include <optional>
#include <string>
#include <vector>

#include "platform/reddit/flair.h"
#include "platform/reddit/listing.h"
#include "platform/reddit/thing.h"
#include "platform/reddit/wiki.h"

namespace reddit {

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
  std::optional<long long> subscribers() const;

  // Posts matching `query`, by relevance over all time; on "all" the whole
  // site is searched.
  ListingPtr search(const std::string& query, ListingParams params = {}) const;
  // New posts; `pause_after` must be -1.
  StreamPtr stream_submissions(int pause_after = -1) const;

  // Its link and user flair (flair.h).
  SubredditFlair flair() const;
  // Its collections, in Reddit's order, each with its title and description.
  std::vector<CollectionPtr> collections() const;
  // Its wiki (wiki.h); made without a request.
  SubredditWiki wiki() const;

 protected:
  std::optional<Value> load() const override;
  ListingPtr make_sorted(const std::string& sort, ListingParams params) const override;
};

}  // namespace reddit

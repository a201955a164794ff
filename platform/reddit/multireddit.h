#pragma once
// A multireddit: a named set of subreddits whose posts list together.
//
//   auto multi = session->multireddit("alice", "news");
//   for (auto& post : reddit::items(multi->hot())) ...

#include <optional>
#include <string>
#include <vector>

#include "platform/reddit/listing.h"
#include "platform/reddit/thing.h"

namespace reddit {

class Multireddit : public Thing, public ListingSource {
 public:
  using Thing::Thing;
  const char* type_name() const override { return "Multireddit"; }
  Author author() const override { return Author(); }

  std::string name() const;
  std::string display_name() const;
  std::string owner() const;
  // Its subreddits, in Reddit's order.
  std::vector<SubredditPtr> subreddits() const;
  // Adds the subreddit on Reddit.
  void add(const std::string& subreddit);
  // Takes the subreddit out on Reddit; the held list loses it too.
  void remove(const std::string& subreddit);
  // New posts of all its subreddits; `pause_after` must be -1.
  StreamPtr stream_submissions(int pause_after = -1) const;

 protected:
  std::optional<Value> load() const override;
  ListingPtr make_sorted(const std::string& sort, ListingParams params) const override;
};

}  // namespace reddit

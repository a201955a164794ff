#pragma once
// A subreddit's collections: named, ordered sets of its posts.
//
//   for (reddit::CollectionPtr c : sub->collections().list()) speak(c->title());
//   reddit::CollectionPtr c = sub->collections().get(id);
//   for (reddit::ThingPtr post : c->sorted_links()) ...   // fetched with its posts once
//   c->add_post(post->fullname());

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/reddit/thing.h"

namespace reddit {

class Collection : public Thing {
 public:
  using Thing::Thing;
  const char* type_name() const override { return "Collection"; }
  Author author() const override;

  // The collection's id (a UUID), known without a fetch.
  std::string collection_id() const;
  std::string title() const;
  std::string description() const;
  // The fullnames of its posts, in order.
  std::vector<std::string> link_ids() const;
  // Its posts in the collection's order, fetched with the collection on
  // the first read.
  std::vector<ThingPtr> sorted_links() const;

  // Moderators: adds or removes a post ("t3_..." fullname).
  void add_post(const std::string& link_fullname);
  void remove_post(const std::string& link_fullname);

 protected:
  std::optional<Value> load() const override;
  void absorb(const Value& fresh) const override;

 private:
  mutable std::mutex links_mutex_;
  mutable std::optional<std::vector<ThingPtr>> links_;
};

class SubredditCollections {
 public:
  explicit SubredditCollections(SubredditPtr subreddit);
  // Every collection of the subreddit, in Reddit's order, without posts.
  std::vector<CollectionPtr> list() const;
  // A handle of one collection; nothing is sent until a field is read.
  CollectionPtr get(const std::string& collection_id) const;

 private:
  SubredditPtr subreddit_;
};

}  // namespace reddit

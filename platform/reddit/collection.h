#pragma once
// A subreddit's collection of posts: named, ordered sets of its posts.
// Listed with the subreddit's collections every field is held; a handle made
// from an id alone fetches on the first read.
//
//   for (const reddit::CollectionPtr& c : session->subreddit("python")->collections())
//     rows.push_back(c->title());   // c->description(), c->collection_id()
//   reddit::CollectionPtr c = sub->collection(id);
//   for (reddit::ThingPtr post : c->sorted_links()) ...   // fetched with its posts once
//   c->add_post(post->fullname());
//   collection->mod().delete_();      // a moderator deletes it (collection_moderation.cpp)
//   collection->mod().update_description("Our picks.");   // and renames or redescribes it

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/reddit/thing.h"

namespace reddit {

class Collection;

// What a subreddit's moderators do to one of its collections.
class CollectionModeration {
 public:
  explicit CollectionModeration(std::shared_ptr<const Collection> collection) : collection_(std::move(collection)) {}
  void delete_() const;
  // Each one request; the collection as held keeps its former text.
  void update_title(const std::string& title) const;
  void update_description(const std::string& description) const;

 private:
  std::shared_ptr<const Collection> collection_;
};

class Collection : public Thing {
 public:
  using Thing::Thing;
  const char* type_name() const override { return "Collection"; }
  Author author() const override;

  // The collection's id (a UUID), known without a fetch.
  std::string collection_id() const;
  std::string title() const;        // "" when Reddit gave none
  std::string description() const;  // "" when Reddit gave none
  // The fullnames of its posts, in the collection's order.
  std::vector<std::string> link_ids() const;
  // Its posts in the collection's order, fetched with the collection on
  // the first read.
  std::vector<ThingPtr> sorted_links() const;

  // Moderators: adds or removes a post ("t3_..." fullname).
  void add_post(const std::string& link_fullname);
  void remove_post(const std::string& link_fullname);

  CollectionModeration mod() const;

 protected:
  std::optional<Value> load() const override;
  void absorb(const Value& fresh) const override;

 private:
  mutable std::mutex links_mutex_;
  mutable std::optional<std::vector<ThingPtr>> links_;
};

}  // namespace reddit

#pragma once
// A subreddit's collection of posts, as Reddit lists it with the
// subreddit's collections (every field is held; nothing is fetched).
//
//   for (const reddit::CollectionPtr& c : session->subreddit("python")->collections())
//     rows.push_back(c->title());   // c->description(), c->collection_id()

#include <string>
#include <vector>

#include "platform/reddit/thing.h"

namespace reddit {

class Collection : public Thing {
 public:
  using Thing::Thing;
  const char* type_name() const override { return "Collection"; }
  Author author() const override { return Author(); }

  std::string collection_id() const;
  std::string title() const;        // "" when Reddit gave none
  std::string description() const;  // "" when Reddit gave none
  // The fullnames of its posts, in the collection's order.
  std::vector<std::string> link_ids() const;
};

}  // namespace reddit

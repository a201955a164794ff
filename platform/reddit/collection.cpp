#include "platform/reddit/collection.h"

#include "platform/reddit/reddit.h"
#include "platform/reddit/subreddit.h"

namespace reddit {

std::string Collection::collection_id() const { return text("collection_id"); }
std::string Collection::title() const { return optional_text("title").value_or(""); }
std::string Collection::description() const { return optional_text("description").value_or(""); }
std::vector<std::string> Collection::link_ids() const {
  std::vector<std::string> out;
  for (const Value& id : field("link_ids"))
    if (id.is_string()) out.push_back(id.str());
  return out;
}

std::vector<CollectionPtr> Subreddit::collections() const {
  Value body = reddit_->get("/api/v1/collections/subreddit_collections", {{"sr_fullname", fullname()}});
  if (!body.is_array()) throw BadJSON("expected a list of collections");
  std::vector<CollectionPtr> out;
  for (const Value& c : body) {
    if (!c["collection_id"].is_string()) continue;
    out.push_back(std::make_shared<Collection>(reddit_, c, true));
  }
  return out;
}

}  // namespace reddit

/*
 * Sends a moderator's changes to a collection as one POST each, naming it by collection_id() and
 * leaving the held fields untouched.
 */
#include "platform/reddit/collection.h"
#include "platform/reddit/paths.h"
#include "platform/reddit/reddit.h"

namespace reddit {

// The returned object shares ownership, so it can outlive the caller's pointer; shared_from_this()
// needs the collection to be held by a shared_ptr already.
CollectionModeration Collection::mod() const {
  return CollectionModeration(std::static_pointer_cast<const Collection>(shared_from_this()));
}

void CollectionModeration::delete_() const {
  collection_->reddit()->post(paths::delete_collection,
                              {{"collection_id", collection_->collection_id()}});
}

void CollectionModeration::update_title(const std::string& title) const {
  collection_->reddit()->post(paths::collection_title,
                              {{"api_type", "json"}, {"collection_id", collection_->collection_id()}, {"title", title}});
}

void CollectionModeration::update_description(const std::string& description) const {
  collection_->reddit()->post(
      paths::collection_description,
      {{"api_type", "json"}, {"collection_id", collection_->collection_id()}, {"description", description}});
}

}  // namespace reddit

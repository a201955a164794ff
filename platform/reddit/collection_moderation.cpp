#include "platform/reddit/collection.h"
#include "platform/reddit/reddit.h"

namespace reddit {

CollectionModeration Collection::mod() const {
  return CollectionModeration(std::static_pointer_cast<const Collection>(shared_from_this()));
}

void CollectionModeration::delete_() const {
  collection_->reddit()->post("/api/v1/collections/delete_collection",
                              {{"collection_id", collection_->collection_id()}});
}

}  // namespace reddit

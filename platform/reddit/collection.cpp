/*
 * Reads a subreddit's collections and edits the posts in them. Subreddit::collections() builds
 * handles from listed data, while Subreddit::collection() builds one from an id without sending a
 * request. load() asks for the collection together with its posts, and absorb() splits that answer
 * into the plain fields and links_, which sorted_links() hands out. Adding or removing a post
 * empties links_, so the next sorted_links() has to fetch again.
 */
#include "platform/reddit/collection.h"

#include "platform/reddit/kinds_detail.h"
#include "platform/reddit/paths.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/subreddit.h"

namespace reddit {

namespace {

// Checks characters and length, not where the dashes fall: "12ab-9" passes, while "", "xyz" and 65
// hex digits throw InvalidId.
void check_collection_id(const std::string& id) {
  // A UUID: hex digits and dashes only.
  bool ok = !id.empty() && id.size() <= 64 && id.find_first_not_of("0123456789abcdefABCDEF-") == std::string::npos;
  if (!ok) throw InvalidId("not a collection id");
}
}  // namespace

Author Collection::author() const {
  Value v = field("author_name");
  if (detail::is_deleted_name(v)) return Author();
  return Author::of(detail::redditor_named(reddit_, v.str(), peek("author_id")));
}

std::string Collection::collection_id() const { return held_text("collection_id"); }
std::string Collection::title() const { return optional_text("title").value_or(""); }
std::string Collection::description() const { return optional_text("description").value_or(""); }

std::vector<std::string> Collection::link_ids() const {
  std::vector<std::string> out;
  for (const Value& id : field("link_ids"))
    if (id.is_string()) out.push_back(id.str());
  return out;
}

std::optional<Value> Collection::load() const {
  return reddit_->get(paths::collection, {{"collection_id", collection_id()}, {"include_links", "true"}});
}

void Collection::absorb(const Value& fresh) const {
  if (!fresh.is_object()) throw BadJSON("expected a collection");
  std::vector<ThingPtr> links;
  // The posts are built before anything is stored, so a listing that throws here leaves both the
  // fields and links_ as they were.
  if (fresh.contains("sorted_links")) links = reddit_->objectify_listing(fresh["sorted_links"]);
  Thing::absorb(fresh);
  std::lock_guard lock(links_mutex_);
  // An answer without "sorted_links" stores an empty list, not nullopt, so the posts then count as
  // fetched.
  links_ = std::move(links);
}

std::vector<ThingPtr> Collection::sorted_links() const {
  // A collection listed without its posts may already count as fetched:
  // its posts need a fetch of their own.
  return fetched_part<std::vector<ThingPtr>>(links_mutex_, [this] { return links_; });
}

void Collection::add_post(const std::string& link_fullname) {
  reddit_->post(paths::add_post_to_collection,
                {{"api_type", "json"}, {"collection_id", collection_id()}, {"link_fullname", link_fullname}});
  // Locked only after the request returns, so readers don't wait on the network; if the request
  // throws, the held posts stay.
  std::lock_guard lock(links_mutex_);
  links_.reset();
}

void Collection::remove_post(const std::string& link_fullname) {
  reddit_->post(paths::remove_post_from_collection,
                {{"api_type", "json"}, {"collection_id", collection_id()}, {"link_fullname", link_fullname}});
  std::lock_guard lock(links_mutex_);
  links_.reset();
}

std::vector<CollectionPtr> Subreddit::collections() const {
  Value body = reddit_->get(paths::subreddit_collections, {{"sr_fullname", fullname()}});
  if (!body.is_array()) throw BadJSON("expected a list of collections");
  std::vector<CollectionPtr> out;
  for (const Value& c : body) {
    // An entry without a string id is skipped, since load() and the edits have to send that id.
    if (!c["collection_id"].is_string()) continue;
    out.push_back(std::make_shared<Collection>(reddit_, c, true));
  }
  return out;
}

CollectionPtr Subreddit::collection(const std::string& collection_id) const {
  check_collection_id(collection_id);
  return std::make_shared<Collection>(reddit_, Json{{"collection_id", collection_id}}, false);
}

}  // namespace reddit

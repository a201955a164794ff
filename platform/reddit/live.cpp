/*
 * Reads a live thread and gives its updates as a listing or as a stream. Both request the same
 * path and pass each child through one maker, which ties an update to its thread. Both also share
 * ownership of the thread, so it must already be held by a shared_ptr when either is asked for.
 */
#include "platform/reddit/live.h"

#include "platform/reddit/kinds_detail.h"
#include "platform/reddit/paths.h"
#include "platform/reddit/reddit.h"

namespace reddit {

std::string LiveThread::title() const { return text("title"); }
std::string LiveThread::description() const { return text("description"); }
std::string LiveThread::state() const { return text("state"); }

std::optional<Value> LiveThread::load() const {
  return detail::unwrap(reddit_->get(paths::live(held_text("id"), {"about"})));
}

namespace {
Listing::Maker update_maker(const RedditPtr& reddit, LiveThreadPtr thread) {
  return [reddit, thread](const Value& item) -> ThingPtr {
    // A wrapped child is opened here because this is where the thread is handed on; one without
    // "data" goes to objectify, which is not given the thread.
    if (item.contains("data")) return std::make_shared<LiveUpdate>(reddit, item["data"], thread);
    return reddit->objectify(item);
  };
}
}  // namespace

ListingPtr LiveThread::updates(ListingParams params) const {
  auto self = std::const_pointer_cast<LiveThread>(std::static_pointer_cast<const LiveThread>(shared_from_this()));
  return std::make_shared<Listing>(reddit_, paths::live(id()), std::move(params), update_maker(reddit_, self));
}

StreamPtr LiveThread::stream_updates(int pause_after, bool skip_existing) const {
  auto self = std::const_pointer_cast<LiveThread>(std::static_pointer_cast<const LiveThread>(shared_from_this()));
  RedditPtr r = reddit_;
  std::string p = paths::live(id());
  Listing::Maker make = update_maker(r, self);
  Stream::Fetch fetch = [r, p, make] {
    Value body = r->get(p, {{"limit", "100"}});
    if (!body["data"].contains("children")) throw BadJSON("expected a listing");
    Value children = body["data"]["children"];
    std::vector<ThingPtr> out;
    // With 100 asked for, 200 children pass and 201 throw BadJSON before any update is built.
    out.reserve(detail::page_items(children.size(), detail::kPageMax));
    for (const Value& child : children) out.push_back(make(child));
    return out;
  };
  // Reopening takes a new pause but keeps this call's skip_existing.
  Stream::Opener opener = [self, skip_existing](int pause) { return self->stream_updates(pause, skip_existing); };
  return std::make_shared<Stream>(std::move(fetch), std::move(opener), pause_after, skip_existing, self);
}

LiveUpdate::LiveUpdate(RedditPtr reddit, Value data, LiveThreadPtr thread)
    : Thing(std::move(reddit), std::move(data), true), thread_(std::move(thread)) {}
std::string LiveUpdate::body() const { return text("body"); }

}  // namespace reddit

#include "platform/reddit/stream.h"

#include "platform/reddit/json_guard.h"
#include "platform/reddit/kinds_detail.h"
#include "platform/reddit/reddit.h"

namespace reddit {

Stream::Stream(Fetch fetch, Opener opener, int pause_after, bool skip_existing, LiveThreadPtr thread)
    : fetch_(std::move(fetch)), opener_(std::move(opener)), skip_next_fetch_(skip_existing), thread_(std::move(thread)) {
  if (pause_after != -1) throw ClientException("streams are opened with pause -1");
}

void Stream::remember(const std::string& key) {
  seen_.insert(key);
  seen_order_.push_back(key);
  while (seen_order_.size() > kMemory) {
    seen_.erase(seen_order_.front());
    seen_order_.pop_front();
  }
}

ThingPtr Stream::next() {
  std::lock_guard lock(mutex_);
  if (!pending_.empty()) {
    ThingPtr item = std::move(pending_.front());
    pending_.pop_front();
    return item;
  }
  if (marker_due_) {
    marker_due_ = false;
    return nullptr;
  }
  // A failed fetch leaves the stream as it was: the next call tries again.
  std::vector<ThingPtr> items = detail::json_guard(fetch_);
  // An item without an id (missing, null or empty) is left out: it could
  // be neither opened nor told apart from the next one.
  std::vector<std::pair<std::string, ThingPtr>> keyed;
  keyed.reserve(items.size());
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (std::string key = detail::held_fullname(**it); !key.empty()) keyed.emplace_back(std::move(key), *it);
  for (auto& [key, item] : keyed) {
    if (seen_.count(key)) continue;
    remember(key);
    if (!skip_next_fetch_) pending_.push_back(std::move(item));
  }
  skip_next_fetch_ = false;
  if (pending_.empty()) return nullptr;
  marker_due_ = true;
  ThingPtr item = std::move(pending_.front());
  pending_.pop_front();
  return item;
}

}  // namespace reddit

#pragma once
// A stream yields the items of one source that it has not yielded before,
// oldest first. Opened with pause -1 (the only form the program uses), each
// drain makes exactly one fetch: `next()` returns that fetch's new items one
// by one and then a null marker; the call after the marker fetches again.
// It remembers the last ids it yielded (a bounded number), so memory stays
// flat however long it runs.
//
//   while (auto item = stream->next()) { ... }   // one drain
//   job.restart = [open = stream->opener()](const std::any& pause) {
//     return std::any(open(std::any_cast<int>(pause)));
//   };

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/reddit/fwd.h"

namespace reddit {

class Stream : public std::enable_shared_from_this<Stream> {
 public:
  // One look at the source: its current items, newest first.
  using Fetch = std::function<std::vector<ThingPtr>()>;
  // Opens a fresh stream of the same source with the given pause.
  using Opener = std::function<StreamPtr(int pause_after)>;

  // How many ids a stream remembers.
  static constexpr std::size_t kMemory = 1000;

  // Throws ClientException unless `pause_after` is -1. With
  // `skip_existing` the first fetch only notes what is there and yields
  // nothing before its marker.
  Stream(Fetch fetch, Opener opener, int pause_after, bool skip_existing, LiveThreadPtr thread = nullptr);

  // The next new item, or null after the items of one fetch.
  ThingPtr next();
  // A fresh stream of the same source, opened the same way.
  StreamPtr reopen(int pause_after = -1) const { return opener_(pause_after); }
  // The operation that opened this stream; usable as a restart callable.
  const Opener& opener() const { return opener_; }
  // The live thread of an update stream; null for other streams.
  const LiveThreadPtr& thread() const { return thread_; }

 private:
  void remember(const std::string& key);

  Fetch fetch_;
  Opener opener_;
  bool skip_next_fetch_;
  LiveThreadPtr thread_;
  std::mutex mutex_;
  std::deque<ThingPtr> pending_;
  bool marker_due_ = false;
  std::unordered_set<std::string> seen_;
  std::deque<std::string> seen_order_;
};

}  // namespace reddit

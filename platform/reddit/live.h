#pragma once
// A live thread and its updates.
//
//   auto thread = session->live("ux6fcmt0t0ba");
//   while (auto update = stream->next()) ...   // stream = thread->stream_updates()

#include <optional>
#include <string>

#include "platform/reddit/listing.h"
#include "platform/reddit/thing.h"

namespace reddit {

class LiveThread : public Thing {
 public:
  using Thing::Thing;
  const char* type_name() const override { return "LiveThread"; }
  Author author() const override { return Author(); }

  std::string title() const;
  std::string description() const;
  std::string state() const;
  // Its updates, newest first.
  ListingPtr updates(ListingParams params = {}) const;
  // New updates; `pause_after` must be -1. With `skip_existing` the
  // updates there when it opens are never yielded.
  StreamPtr stream_updates(int pause_after = -1, bool skip_existing = true) const;

 protected:
  std::optional<Value> load() const override;
};

// One update of a live thread; its author is a bare name.
class LiveUpdate : public Thing {
 public:
  LiveUpdate(RedditPtr reddit, Value data, LiveThreadPtr thread);
  const char* type_name() const override { return "LiveUpdate"; }

  std::string body() const;
  LiveThreadPtr thread() const { return thread_; }

 private:
  LiveThreadPtr thread_;
};

}  // namespace reddit

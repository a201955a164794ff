#include "program/home/stream_jobs.h"

#include <algorithm>
#include <exception>
#include <set>

#include "appglobals/appglobals.h"
#include "platform/common/log.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/stream.h"
#include "platform/reddit/things.h"
#include "program/core/feedback.h"
#include "program/core/formatting.h"
#include "program/core/templates.h"
#include "program/home/stream_model.h"

namespace home {

using appglobals::g;

namespace {

void queue_row(std::string text, reddit::ThingPtr item) {
  boxes.second.append(StreamRow{std::move(text), std::move(item)});
}

bool ids_hold(const std::vector<std::string>& ids, const reddit::ThingPtr& item) {
  return std::find(ids.begin(), ids.end(), item->fullname()) != ids.end();
}

// The rows one poll found, queued only once the whole poll has gone well:
// a poll that fails adds nothing, and the next good one, on a fresh stream
// that sees everything again, adds only what `ids` does not know yet.
struct PollRows {
  std::vector<StreamRow> rows;

  // False (and nothing kept) when `item` was shown before.
  bool add(std::vector<std::string>& ids, std::string text, const reddit::ThingPtr& item) {
    if (!note_new_id(ids, item->fullname())) return false;
    rows.push_back(StreamRow{std::move(text), item});
    return true;
  }
  void queue() {
    for (StreamRow& row : rows) queue_row(std::move(row.text), std::move(row.item));
    rows.clear();
  }
};

std::string thread_id_of(const reddit::StreamPtr& stream) {
  const auto& thread = stream->thread();
  return thread ? thread->id() : std::string();
}

// Reads the followed threads' streams; returns the last row's text, or
// nothing when no row was queued.
std::optional<std::string> drain_live_threads() {
  std::optional<std::string> last;
  std::set<std::string> visited;
  for (const reddit::StreamPtr& live : g.streamthreads.get()) {
    std::string thread_id = thread_id_of(live);
    // A stream of a thread no longer followed, or a second stream of one
    // thread, goes before it can announce anything.
    if (!g.livethreads.contains(thread_id) || !visited.insert(thread_id).second) {
      g.streamthreads.remove_first(live);
      continue;
    }
    // One thread that cannot be read (deleted, private, a dropped
    // connection) must not keep the others and the new posts from coming.
    try {
      while (reddit::ThingPtr item = live->next()) {
        auto update = std::dynamic_pointer_cast<reddit::LiveUpdate>(item);
        if (!update) continue;
        reddit::LiveThreadPtr thread = update->thread();
        if (!thread || !g.livethreads.contains(thread->id())) {
          g.streamthreads.remove_first(live);
          break;
        }
        std::string text = "Comment on thread " + thread->title() + ": " + update->body();
        queue_row(text, update);
        last = std::move(text);
      }
    } catch (...) {
      logging::warn("live thread " + thread_id + " not read: " + describe_error(std::current_exception()));
    }
  }
  return last;
}

}  // namespace

StreamJobState run_stream(const StreamJobState& state) {
  reddit::StreamPtr ist = state.stream;
  std::vector<std::string> ids = state.ids;

  // The live threads are streams of their own, each already past what it
  // read: their rows go in whatever the posts do.
  if (auto last = drain_live_threads()) {
    play(cue("new_comment"), true);
    show_note("New comment", *last);
  }

  PollRows found;
  std::optional<std::string> last_post;
  while (reddit::ThingPtr item = ist->next()) {
    if (ids_hold(ids, item)) continue;
    std::string text = post_name(item, "1");
    if (found.add(ids, text, item)) last_post = std::move(text);
  }
  found.queue();
  if (last_post) {
    play(cue("new_submission"), true);
    show_note("New Post", *last_post);
  }
  return StreamJobState{std::move(ist), std::move(ids)};
}

StreamJobState run_inbox(const StreamJobState& state, const std::function<void()>& refresh) {
  const reddit::StreamPtr& ist = state.stream;
  std::vector<std::string> ids = state.ids;
  PollRows found;
  bool message_seen = false;
  bool comment_seen = false;
  std::string last;
  while (reddit::ThingPtr item = ist->next()) {
    if (ids_hold(ids, item)) continue;
    std::string text;
    if (auto comment = std::dynamic_pointer_cast<reddit::Comment>(item); comment && comment->was_comment()) {
      text = "Comment on " + comment->submission()->title() + ", - " + current_time(comment->created_utc());
      comment_seen = true;
    } else {
      double created = item->created_utc();
      text = "Message from " + format_author(item) + ", - " + current_time(created);
      message_seen = true;
    }
    found.add(ids, text, item);
    last = std::move(text);
  }
  found.queue();
  if (message_seen) {
    play(cue("new_message"), true);
    show_note("New Message", last);
  }
  if (comment_seen) {
    play(cue("new_comment"), true);
    show_note("New comment", last);
  }
  // The count is a courtesy: its failure must not fail the run, or the
  // restarted stream would announce these items again.
  if (refresh) {
    try {
      refresh();
    } catch (...) {
      logging::warn("inbox count not refreshed: " + describe_error(std::current_exception()));
    }
  }
  return StreamJobState{state.stream, std::move(ids)};
}

StreamJobState run_friends_stream(const StreamJobState& state) {
  const reddit::StreamPtr& ist = state.stream;
  std::vector<std::string> ids = state.ids;
  PollRows found;
  std::optional<std::string> last;
  while (reddit::ThingPtr post = ist->next()) {
    if (ids_hold(ids, post)) continue;
    std::string text = post_name(post, "1");
    if (found.add(ids, text, post)) last = std::move(text);
  }
  found.queue();
  if (last) {
    play(cue("new_submission"), true);
    show_note("New Post by a friend", *last);
  }
  return StreamJobState{state.stream, std::move(ids)};
}

void open_live_stream(const reddit::RedditPtr& session, const std::string& thread_id) {
  for (const reddit::StreamPtr& live : g.streamthreads.get()) {
    if (thread_id_of(live) == thread_id) return;
  }
  g.streamthreads.append(session->live(thread_id)->stream_updates(-1, true));
}

}  // namespace home

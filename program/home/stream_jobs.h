#pragma once
// The three periodic stream jobs the scheduler thread runs: the followed
// live threads and the stream multireddit, the inbox, and friends' posts.
// Each drains one fetch of its stream, queues a row per item whose fullname
// its state's `ids` does not hold yet (and adds it there), plays one cue
// (waiting for its end) and shows one toast per kind of item found. The
// rows of a poll are queued only when the whole poll went well: a failed one
// adds nothing, and the fresh stream the scheduler then opens sees
// everything again, of which `ids` lets only what is new through.

#include <functional>
#include <string>
#include <vector>

#include "platform/reddit/fwd.h"
#include "program/core/module_globals.h"

namespace home {

// Live-thread updates of followed threads (rows "Comment on thread <title>:
// <body>", cue new_comment, toast "New comment"), then the multireddit's new
// posts not yet announced (cue new_submission, toast "New Post"). Streams of
// threads no longer followed, and second streams of one thread, are dropped
// from `streamthreads`.
StreamJobState run_stream(const StreamJobState& state);

// New inbox items: "Comment on <post title>, - <time>" or "Message from
// <author>, - <time>"; cue and toast per kind; then `refresh` (the unread
// count) at the end of every run that did not fail.
StreamJobState run_inbox(const StreamJobState& state, const std::function<void()>& refresh);

// Friends' new posts: cue new_submission, toast "New Post by a friend".
StreamJobState run_friends_stream(const StreamJobState& state);

// Opens the update stream of live thread `thread_id` (skipping the updates
// already there) and adds it to `streamthreads`, unless a stream of that
// thread is there already: one stream per followed thread. UI thread.
void open_live_stream(const reddit::RedditPtr& session, const std::string& thread_id);

}  // namespace home

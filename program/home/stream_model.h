#pragma once
// The logic behind the home stream: which ids the stream job has already
// announced, and how queued rows move into the stream list with the map of
// the posts their rows open.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "appglobals/field.h"
#include "platform/reddit/fwd.h"
#include "program/core/module_globals.h"
#include "program/toolkit/list_rows.h"

namespace home {

// How many announced post ids the stream job remembers.
inline constexpr std::size_t kSeenIdsKept = 150;

// Records `id` as announced. False when it was already there (the post is
// skipped); otherwise appends it, dropping the oldest ids beyond the last
// kSeenIdsKept, and returns true.
bool note_new_id(std::vector<std::string>& ids, const std::string& id);

// The rows of the stream list, as the UI side offers them.
using StreamRows = ::ListRows;

// The submission that Enter on a queued row opens: for a post its own id,
// for a comment its post's id, nothing for anything else.
using OpensPost = std::function<std::optional<std::string>(const StreamRow& row)>;

// Takes the queued rows out one at a time, oldest first, until the queue
// is empty (rows queued meanwhile are taken too), and adds each to `rows`:
// at the end when `streamorder` is 1, otherwise at the top, moving every
// `savedsubs` key down with its row. Returns how many rows moved. The queue
// lock is held only to take one row out; `opens` and `rows` run outside it.
int drain_stream_queue(appglobals::ListField<StreamRow>& queue, StreamRows& rows, int streamorder,
                       appglobals::MapField<int, std::string>& savedsubs, const OpensPost& opens);

// Takes the oldest queued row out, as one access.
std::optional<StreamRow> take_front(appglobals::ListField<StreamRow>& queue);

}  // namespace home

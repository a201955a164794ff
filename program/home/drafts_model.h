#pragma once
// The drafts list's rows and the shared `drafts` entries behind them: row i
// shows entry i and "Back." is the last row. The loader thread only fetches;
// each draft reaches the list on the UI thread, where its entry and its row
// are added together, just before "Back.".

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appglobals/field.h"
#include "platform/reddit/fwd.h"
#include "program/toolkit/list_rows.h"

namespace home {

// The drafts list's rows, "Back." included.
using DraftRows = ::ListRows;

// UI thread: a draft the loader fetched. Added (entry and row, before
// "Back.") only while its load is `current`; returns whether it was added.
bool accept_draft(bool current, const reddit::DraftPtr& draft, const std::string& title, DraftRows& rows,
                  appglobals::ListField<reddit::DraftPtr>& drafts);

// The load's work, on a worker: `fetch` gives the drafts in Reddit's
// order; each one still current is handed to `deliver` with its title, in
// that order; `done` follows the last. Stops, delivering nothing more and
// skipping `done`, as soon as `current` answers false. A failure ends it
// without an exception; `failed` is told while the load is still current.
void load_drafts(const std::function<bool()>& current, const std::function<std::vector<reddit::DraftPtr>()>& fetch,
                 const std::function<std::string(const reddit::DraftPtr&)>& title_of,
                 const std::function<void(reddit::DraftPtr, std::string)>& deliver,
                 const std::function<void()>& done, const std::function<void()>& failed = {});

}  // namespace home

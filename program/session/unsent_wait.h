#pragma once
// A start whose move would go after a move cut short that another process
// completes (a start that holds its journals) waits for that one first, so
// that the cut entry is completed where it stops rather than closed and
// written again. The wait has a limit: past it, the move goes after the
// cut entry all the same, which the other then writes again whole.

#include <chrono>
#include <filesystem>

#include "program/session/unsent_legacy.h"
#include "program/session/unsent_journals.h"
#include "program/session/unsent_scan.h"

namespace session {

// Whether unsent.txt may end in a move cut short that another process
// completes: its last entry names a journal another process held, still
// in `folder`, or it ends in a heading cut short while any such journal
// is, or an earlier version's record says so.
bool another_completes(const Scan& scan, const legacy::Old& old, const Journals& journals,
                       const std::filesystem::path& folder);

// Until when a start that begins now waits for it.
std::chrono::steady_clock::time_point cut_move_wait_until();

}  // namespace session

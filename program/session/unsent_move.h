#pragma once
// What the keeping of typed text (unsent.cpp) and the move into unsent.txt
// (unsent_move.cpp) share; nothing outside the two uses it. The public
// side of both is unsent.h.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "program/keeping/journal.h"

namespace session {

// How long an end waits for the journal's file to catch up with what is in
// memory, and for the journal's lock held by a thread that may be stuck.
inline constexpr std::chrono::milliseconds kJournalWait{2000};

// How long a write of `bytes` may take before an end stops waiting for it.
std::chrono::steady_clock::time_point write_limit(std::size_t bytes);

// A text's entry in unsent.txt: a line naming its account and when it was
// last typed, the text, a blank line.
void append_entry(std::string& out, const journal::Text& t);

// What a move of texts into unsent.txt did.
struct Move {
  enum class Result { moved, there_already, refused, left } result = Result::refused;
  std::string why;
  bool folder_unsynced = false;
};

// The journals of the data folder, by name, as a start found them: those
// it holds (the texts it moves are theirs), those another process held,
// and those it found but could not take (left alone, or staying).
struct Journals {
  std::vector<std::string> held, elsewhere, not_taken;
};

// Moves `texts` into `unsent`, once each: those a move that was cut wrote
// whole already are not written again (in whatever order it wrote them),
// and an entry it cut short is completed where it stops. A move cut whose
// journals another process holds is that one's to complete: this one
// waits for it, and leaves its texts for the next start (refused,
// kAnotherStartMoves) where it waited long enough. `take_journals` runs
// once they are all there, before the record of the move goes.
Move move_texts(const std::filesystem::path& unsent, const std::vector<journal::Text>& texts,
                const Journals& journals, const std::function<void()>& take_journals);

// A start with nothing to move: a cut move no journal is left to complete
// (none that another process holds) keeps its bytes as they are, and what
// comes after starts on a line of its own; the record keeps the moves
// whose journals are still there.
void settle_alone(const std::filesystem::path& unsent, const Journals& journals);

// The recovery on its worker may begin to write unsent.txt unless an end
// has begun, which then waits for it (for as long as its bytes may take);
// any other writer may. Defined with the recovery, in unsent.cpp.
bool recovery_may_write(std::size_t bytes);

}  // namespace session

#pragma once
// What the keeping of typed text (unsent.cpp) and the move into unsent.txt
// share; nothing outside program/session/unsent*.cpp uses it. The public
// side of both is unsent.h. The move is in units of its own:
//
//   unsent_entries.h  an entry's heading and the ids of its journal entries
//   unsent_journals.h the journals a start found
//   unsent_scan.h     what unsent.txt holds already, by those ids
//   unsent_legacy.h   moves an earlier version recorded, and its headings
//   unsent_wait.h     a start waiting for another that completes a cut move
//   unsent_append.h   unsent.txt held, and appended to whole or not at all
//   unsent_leftovers.h what a kill left beside it of a write into a new one
//   unsent_move.cpp   the move itself: what is there, what goes on, the rest

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "program/keeping/journal.h"
#include "program/session/unsent_append.h"
#include "program/session/unsent_journals.h"

namespace session {

// A text's part of a write's bytes: where it ends in them (each begins
// where the one before it ends).
struct Part {
  std::size_t end = 0;
  std::size_t text = 0;  // its place among the texts
};
// The entries of `texts` (unsent_entries), each a part.
std::string entries_in_parts(const std::vector<journal::Text>& texts, std::vector<Part>* parts);

// What the earlier tries of one write put in unsent.txt and where it
// landed, each kept once that try is to be made again: another program
// wrote over the file in place while it went in, and what it put after
// the overwrite may stand there still (a text's last words, with nothing
// of its heading before them). A later try reads those places again, and
// a text of which they still hold a part, byte for byte, beside the entry
// it has once that try is done, is a second copy, told as such.
struct EarlierTries {
  struct Try {
    std::string bytes;
    std::vector<Part> parts;
    std::vector<Landed> landed;
  };
  std::vector<Try> tries;
};
// write_whole, for `bytes` in their `parts`; where it is to be made again,
// they and where they landed join `earlier` (taken from the caller).
Wrote write_remembered(Held& h, const std::filesystem::path& path, std::uint64_t size, std::string_view line,
                       std::string& bytes, std::vector<Part>& parts, std::vector<Span> found, Finish& finish,
                       EarlierTries& earlier, std::string* why);

// What a move of texts into unsent.txt did.
struct Move {
  // moved: every text is in unsent.txt now (written, or found there);
  // left: an end began before it wrote, the journals stay.
  enum class Result { moved, refused, left } result = Result::refused;
  std::string why;
  // moved: how many were written again after an entry under their id that
  // did not hold them whole, or an earlier version's entry of theirs, by
  // this start or by one a kill cut short (which told nobody), or beside a
  // part of them an earlier try of this move left (EarlierTries).
  std::size_t again = 0;
  bool folder_unsynced = false;
};

// Moves `texts` into `unsent`: a text whose entry holds it whole already
// (a move cut after it, or an end that left its journal) is not written
// again, and an entry a kill cut short at the file's end goes on where it
// stopped; any other entry under its id (cut short elsewhere, edited,
// another program's) stays as it is, and the text is written again whole
// after it. The journals go (`going`) once they are all there, as
// synced_at_path says: found gone from it on the look after, they are
// written again into what is there then.
Move move_texts(const std::filesystem::path& unsent, const std::vector<journal::Text>& texts,
                const Journals& journals, const Going& going);

// An end's later try (append_whole): `texts` into the held file at `path`
// as a move writes them, each found by its ids under the same rule, so
// that only those not whole there are written (the entry the file ends
// in, cut short, goes on); `again` counts the second copies among them,
// beside a part the `earlier` tries left too; this try joins them where
// it is to be made again. No earlier version's record is read, and no
// other start waited for.
Wrote write_missing(Held& h, const std::filesystem::path& path, const std::vector<journal::Text>& texts,
                    Finish& finish, EarlierTries& earlier, std::size_t* again, std::string* why);

// A start with nothing to move: an earlier version's record of a move goes
// once none of its journals is left (legacy::settle, by the journals the
// start found), never while another start may read it.
void settle_alone(const std::filesystem::path& unsent, const Journals& journals);

// The recovery on its worker may begin to write unsent.txt unless an end
// has begun, which then waits for it (for as long as its bytes may take);
// any other writer may. Defined with the recovery, in unsent.cpp.
bool recovery_may_write(std::size_t bytes);

}  // namespace session

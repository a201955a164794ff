#pragma once
// Moves into unsent.txt that an earlier version recorded and a kill cut:
// its record beside the file (kMoveRecord) held each move's length, a hash
// of the bytes before it and the journals its texts came from, and its
// entries bore headings without ids. A start that holds those journals
// completes such a move once: the texts whose old entries are whole in its
// bytes are there, and the entry it cut short goes on where it stopped.
// This version writes no record; the start that is done with one (none of
// its journals left) removes it.
//
// The record is outside input: at most 1 MiB is read, no more moves than
// the program ever wrote (kMaxRegions), each found in one pass over
// unsent.txt for all of them, and a line not understood costs that line
// alone. What was not used is logged, naming the record.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "program/keeping/journal.h"
#include "program/session/unsent_append.h"
#include "program/session/unsent_journals.h"

namespace session {
namespace legacy {

// The most moves a record ever held.
inline constexpr std::size_t kMaxRegions = 16;

// A recorded move: where its bytes begin and how many it wrote, the bytes
// just before it that find it again, and the journals of its texts.
struct Region {
  std::uint64_t before = 0;
  std::uint64_t length = 0;
  std::uint64_t window = 0;           // how many bytes just before it are hashed
  std::uint64_t hash = 0;             // ... their hash
  bool placed = false;                // the first version's: found by its place alone
  std::vector<std::string> journals;  // none: not known
};

// The record as read, and its moves found in unsent.txt now.
struct Record {
  bool there = false;           // something stands at its name
  std::vector<Region> written;  // as read
  std::vector<Region> found;    // where each is now, in order; only the last may run past the file's end
  std::vector<std::string> problems;  // what of it could not be used, the first few
  std::size_t more_problems = 0;      // ... and how many more
};
Record read_record(const std::filesystem::path& path);
// Finds its moves in the held file of `size`.
void find_moves(Record& record, const Held& h, std::uint64_t size);
// What of it could not be used, in one line of the log that names it.
void tell(const Record& record);

// What the record's moves hold of `texts`.
struct Old {
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  std::vector<char> there;  // by text: its old entry whole in a recorded move
  std::vector<std::uint64_t> at;  // ... where that entry begins
  // The last move runs past the file's end, and this text's old entry goes
  // on from its last `cut_bytes` bytes: completed where it stopped.
  std::size_t cut = npos;
  std::size_t cut_bytes = 0;
  // The last move runs past the file's end; and another process holds
  // its journals: that one completes it.
  bool torn = false;
  bool elsewhere = false;
};
Old what_moves_hold(const Record& record, const Held& h, std::uint64_t size, const std::vector<journal::Text>& texts,
                    const Journals& journals);

// Done with: the record goes once none of the journals it names is in
// `folder` (or, where it names none or could not be read, once no journal
// of any process is there); a new copy of it an earlier version left goes
// in any case. False where it stays. A journal is one a start would move,
// as the start found them (`journals`): one another process holds, or
// this user's own file alone, still at its name. A folder, a link, a file
// with other names or another user's at such a name is none.
bool settle(const std::filesystem::path& path, const Record& record, const std::filesystem::path& folder,
            const Journals& journals);

}  // namespace legacy
}  // namespace session

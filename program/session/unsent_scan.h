#pragma once
// What unsent.txt holds already of the texts a move writes, found by the
// ids in its headings in one pass over the file: nothing is found by the
// bytes around an entry, so an edit anywhere, a deleted entry, an editor's
// save or two equal texts change nothing of it.
//
// A text is there when a heading names one of its ids and its text follows
// whole, or edited (anything but its own beginning followed by blank lines
// up to the next heading or the file's end). An entry that holds only the
// beginning of its text is one a kill cut short: not there. Where it is
// the last thing in the file, as this version wrote it, the move goes on
// from where it stopped (`cut`); elsewhere it is written again whole.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "program/keeping/journal.h"
#include "program/session/unsent_append.h"

namespace session {

// Each id of the texts, by its text's place among them.
using IdIndex = std::unordered_map<std::string, std::size_t>;
IdIndex index_ids(const std::vector<journal::Text>& texts);

struct Scan {
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  std::vector<char> there;  // by text
  // The file ends in the entry of this text cut short, its heading as
  // heading_of writes it: `cut_bytes` of the entry are there.
  std::size_t cut = npos;
  std::size_t cut_bytes = 0;
  bool cut_after_text = false;  // ... cut in its blank line: its text is there whole
  // The file's last entry is one of theirs (whole or cut short): what
  // comes after it is put after a blank line.
  bool ends_in_theirs = false;
  // The file's last line, with no line end, where it may be a heading cut
  // short.
  std::string partial;
  // The ids of the file's last heading.
  std::vector<std::string> last_ids;
  bool failed = false;  // it could not be read to its end
};

// One pass over the held file, to `size`.
Scan scan_entries(const Held& h, std::uint64_t size, const std::vector<journal::Text>& texts,
                  const IdIndex& ids);

}  // namespace session

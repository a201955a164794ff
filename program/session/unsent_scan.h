#pragma once
// What unsent.txt holds already of the texts a move writes, found by the
// ids in its headings in one pass over the file: nothing is found by the
// bytes around an entry, so an edit elsewhere, a deleted entry, an
// editor's save or two equal texts change nothing of it.
//
// A text is there only where its own bytes are: a heading names one of its
// ids and the text follows it whole, byte for byte, then its blank line
// (or a line end and the next heading, or the file's end). Anything else
// under its id (an entry edited, a part of it, other words, other line
// ends) is not it, however it came to be: the move writes the text again
// whole after it, and says so. So is a copy under what is left of its
// heading cut at its start, where another program wrote over the file in
// place while a write went on and the write's rest went after what it
// left (`-17 -----`, the text whole after it): found by an id still on
// that line, or, the id cut too, by the text, under a line that ends its
// heading. A text's words with nothing of its heading before them are
// anybody's to the scan, and no copy: only the write that put them there
// knows them for its own (EarlierTries, unsent_move.h). Whatever is under
// an id can cost a text at most a second entry, never its only copy. An
// entry an earlier version wrote (no id) under the heading it gave a
// text, that begins as the text does, is found too (`old_copy`): the text
// written beside it is a second copy as well, and said so. An entry that
// holds an exact beginning of its text and ends the file is one a kill
// cut short: the move goes on from where it stopped (`cut`), whatever its
// heading says besides the id.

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
  // By text: where the text of its entry found there begins (npos where
  // there is none).
  std::vector<std::uint64_t> body_at;
  // By text: an entry under its id that does not hold it whole, and does
  // not end the file; or a copy of it under its heading cut at its start.
  std::vector<char> not_whole;
  // By text: an entry under the heading an earlier version gave it (no
  // id) that holds it, whole or a beginning of it up to a line end or the
  // file's end: a copy no id names.
  std::vector<char> old_copy;
  // ... and the one of them the file ends in, before its blank line.
  std::size_t old_at_end = npos;
  // The file ends in an entry of this text cut short: the first
  // `cut_body` bytes of its text and blank line are under its heading.
  std::size_t cut = npos;
  std::size_t cut_body = 0;
  bool cut_after_text = false;  // ... cut in its blank line: its text is there whole
  // The file's last entry is one of theirs (whole or not): what comes
  // after it is put after a blank line.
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

#pragma once
// What a kill left beside unsent.txt of a write into a new one: a hidden
// ".unsent.txt.new-<letters>" (files::open_unplaced) holding the entries
// that write put in it, whole, the last perhaps cut short anywhere. It is
// removed only where it is the program's beyond doubt; a file of the
// user's at such a name is kept byte for byte, however it begins.
//
//   remove_leftovers(folder / kUnsentFile, texts);  // before a write holds unsent.txt
//
// The program's beyond doubt: one name, the user's, private (0600, or what
// a drive without permissions gives every file), no live writer holding
// it, no larger than any write leaves (files::remove_left_unplaced), and
// either empty or each entry in it, under a heading with ids, held whole
// elsewhere by one of its ids:
//
// - its text is the text of `texts` (the journals the caller read) that
//   holds that id, byte for byte, then its blank line; or
// - unsent.txt holds an entry under that id whose bytes after its heading
//   begin with all of this entry's, its blank line included.
//
// Its last entry, cut short by the kill, is the program's where every
// byte of it is a beginning of such an entry: its text cut anywhere, or
// its heading cut anywhere, a beginning of the heading of a text of
// `texts` or of a heading in unsent.txt (by its first id, where the cut
// left it whole; else by the account and minute a heading there begins
// with, the rest of its first id cut short). Anything else (notes under a
// heading-like line, a copy of unsent.txt holding an entry that is nowhere
// else, a text newer than its journal's) is the user's; so is an entry
// only an unsent.txt too large to look in could vouch for.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/common/files.h"
#include "program/keeping/journal.h"

namespace session {

// Removes the leftovers of writes into a new unsent.txt at `path` that are
// the program's beyond doubt, knowing `texts`; each other file at such a
// name is said in the log once while it stays as it is.
void remove_leftovers(const std::filesystem::path& path, const std::vector<journal::Text>& texts);

// The judgement of one file, for all the files of one look: what it knows
// of `texts` and of unsent.txt at `unsent` is gathered once, when a file
// first needs it. `texts` must outlive it.
class LeftoverJudge {
 public:
  LeftoverJudge(std::filesystem::path unsent, const std::vector<journal::Text>& texts);
  ~LeftoverJudge();
  LeftoverJudge(const LeftoverJudge&) = delete;
  LeftoverJudge& operator=(const LeftoverJudge&) = delete;
  // Whether `file` holds only what a write into a new unsent.txt left,
  // each entry held whole elsewhere; where not, `why`.
  bool operator()(files::LeftFile& file, std::string* why);

 private:
  struct Known;
  std::unique_ptr<Known> known_;
};

}  // namespace session

#pragma once
// Pieces of start-up that tests call on their own.

#include <string>

namespace program {

// "accounts" when that entry exists in the working folder, else
// $XDG_DATA_HOME/Quorva for Reddit (default ~/.local/share/...).
std::string choose_data_folder();

// Creates the data folder owner-only (0700), with any missing parents;
// true when it exists afterwards.
bool make_data_folder(const std::string& folder);

// Reads table.json and prefs.json of the working folder into g.table and
// g.prefs, once, for every screen to share. A file that is missing, not a
// regular file, too large or too deep, or not JSON leaves an empty list and
// costs only what it holds: the awards, the web preferences. The answer is
// what the user is told of them, in one text ("" when both were read
// whole); each problem is logged too.
std::string read_resources();

// Why the data folder `folder` is not used, in words for the user saying
// what to do: it is owned by another user, or others may write it. "" when
// it is the user's own or missing.
std::string data_folder_refusal(const std::string& folder);

}  // namespace program

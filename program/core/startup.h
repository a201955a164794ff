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

}  // namespace program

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

// The audio output opens on a worker a moment after the first
// screen is up, so start-up neither loads SDL nor waits for the sound
// server. A cue wanted sooner calls this: it has the output opened now and
// returns once that is done (at once when there is nothing to wait for).
void audio_needed();

}  // namespace program

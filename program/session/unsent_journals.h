#pragma once
// The journals of the data folder, by name, as a start found them: those
// it holds (the texts it moves are theirs), those another process held,
// and those it found but could not take (left alone, or staying). Who
// completes a move cut short goes by them.

#include <string>
#include <vector>

namespace session {

struct Journals {
  std::vector<std::string> held, elsewhere, not_taken;
};

}  // namespace session

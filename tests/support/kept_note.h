#pragma once
// What was said with the note that typed text went to the clipboard taken
// out: the note follows an outcome's first sentence, so a check of the
// outcome's own words would otherwise find them split by it.
#include <string>

#include "program/core/action.h"

namespace testing_support {

inline std::string without_kept_note(std::string said) {
  const std::string note = std::string(" ") + Outcome::kKeptNote;
  for (auto at = said.find(note); at != std::string::npos; at = said.find(note)) said.erase(at, note.size());
  return said;
}

}  // namespace testing_support

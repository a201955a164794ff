#pragma once
// The fifteen sort labels of the sort lists and the Sort choice each names.

#include <stdexcept>
#include <string>
#include <vector>

#include "appglobals/appglobals.h"

// A text that is none of the fifteen labels.
class SortLabelError : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
};

// The labels in the order the sort lists show them.
const std::vector<std::string>& sort_labels();

// The Sort choice of a label (exact text, letter case included); throws
// SortLabelError for any other text. A Sort choice is returned unchanged.
appglobals::SortChoice convert_choice(const std::string& text);
appglobals::SortChoice convert_choice(const char* text);
const appglobals::SortChoice& convert_choice(const appglobals::SortChoice& choice);
appglobals::SortChoice convert_choice(const appglobals::SortPreference& preference);

#pragma once
// The distinguish chooser: how a moderator marks a post or a comment, one
// of "yes" (as a moderator), "admin" and "special". Enter on a row or OK
// chooses the row under the cursor; Escape and the close box choose
// nothing. It makes no Reddit call.
//
//   distinguish chooser;
//   if (chooser.ShowModal() == wxID_OK) reddit::ItemModeration(*item).distinguish(*chooser.GetValue());

#include <optional>
#include <string>

#include "program/choosers/chooser.h"

class ListView;

namespace choosers {

class distinguish : public Chooser {
 public:
  distinguish();

  // The mode under the cursor: "yes", "admin" or "special".
  std::optional<std::string> GetValue() const;

  ListView* bmenu = nullptr;  // "Distinguish options."

 protected:
  std::string refusal() const override;
};

// The modes in row order.
extern const char* const kDistinguishModes[3];

}  // namespace choosers

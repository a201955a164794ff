#pragma once
// The award chooser: every award of the award table with its price and
// description, "Anonymous." and an optional message, and OK. Escape and the
// close box choose nothing; OK with no awards listed is refused. It makes no
// Reddit call: the caller gives the award.
//
//   AwardDialog chooser;                    // the table read at start-up
//   if (chooser.ShowModal() == wxID_OK) give(chooser.GetValue());

#include <string>
#include <vector>

#include "program/choosers/chooser.h"
#include "program/core/award_table.h"
#include "program/core/routes.h"

class ListView;
class wxCheckBox;
class wxTextCtrl;

namespace choosers {

class AwardDialog : public Chooser {
 public:
  AwardDialog();  // the rows of the table read at start-up
  explicit AwardDialog(std::vector<AwardRow> rows);

  // The award under the cursor, the box's state and the message as typed.
  Routes::AwardChoice GetValue() const;

  std::vector<AwardRow> rows;  // row i of bmenu is i
  ListView* bmenu = nullptr;   // "What award would you like to give?"
  wxCheckBox* anon = nullptr;  // "Anonymous."
  wxTextCtrl* t1 = nullptr;    // "Message to include (optional)."

 protected:
  std::string refusal() const override;
};

}  // namespace choosers

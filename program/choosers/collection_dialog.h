#pragma once
// The collection picker: a subreddit's collections by title, with the
// description of the one under the cursor below the list. Enter (or a
// double click) on a row chooses it; Escape and the close box choose
// nothing. It makes no Reddit call: the collections come with all they show.
//
//   collection_dlg picker(collections);
//   if (picker.ShowModal() == wxID_OK) use(*picker.GetValue());

#include <optional>
#include <string>
#include <vector>

#include "platform/reddit/fwd.h"
#include "program/choosers/chooser.h"

class ListView;
class FocusText;

namespace choosers {

class collection_dlg : public Chooser {
 public:
  explicit collection_dlg(std::vector<reddit::CollectionPtr> collections);

  // Shows the description of the collection of this row, caret at its start.
  void desc(long row);
  // Chooses the collection of this row and ends the run.
  void endit2(long row);
  // The collection_id chosen; nothing until a row was chosen.
  std::optional<std::string> GetValue() const { return v; }

  std::vector<reddit::CollectionPtr> collections;  // row i of menu is i
  ListView* menu = nullptr;                        // "Collections."
  FocusText* t1 = nullptr;                         // "Collection description."
  std::optional<std::string> v;
};

}  // namespace choosers

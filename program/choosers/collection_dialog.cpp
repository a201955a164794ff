#include "program/choosers/collection_dialog.h"

#include "platform/reddit/collection.h"
#include "program/toolkit/a11y.h"
#include "program/toolkit/listview.h"
#include "program/frame/screen.h"
#include "program/toolkit/view_text.h"

namespace choosers {

collection_dlg::collection_dlg(std::vector<reddit::CollectionPtr> list) : Chooser(""), collections(std::move(list)) {
  menu = new ListView(this, "Collections.");
  // The title bar stays empty; the screen reader names the dialog by its question.
  set_accessible_name(this, "Collections.");
  menu->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { endit2(e.GetIndex()); });
  for (const reddit::CollectionPtr& c : collections) menu->AppendItem(c->title());
  menu->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) { desc(e.GetIndex()); });
  // Read-only, yet Tab reaches it.
  t1 = new FocusText(this, wxID_ANY, "", wxDefaultPosition, wxSize(900, 900), wxTE_MULTILINE | wxTE_READONLY);
  set_accessible_name(t1, "Collection description.");
  menu->Focus(0);
  // Focus selects the row without a selection event when it was selected already.
  desc(menu->GetFocusedItem());

  lay_out({menu, t1});
  menu->SetFocus();
}

void collection_dlg::desc(long row) {
  show_text(t1, row >= 0 && static_cast<std::size_t>(row) < collections.size()
                    ? collections[static_cast<std::size_t>(row)]->description()
                    : std::string());
  t1->SetInsertionPoint(0);
  Refresh();
}

void collection_dlg::endit2(long row) {
  if (row < 0 || static_cast<std::size_t>(row) >= collections.size()) return;
  v = collections[static_cast<std::size_t>(row)]->collection_id();
  if (IsModal()) EndModal(wxID_OK);
}

}  // namespace choosers

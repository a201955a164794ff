/*
 * Passes a model's row operations on to the attached ListView, which must be set before any
 * ControlRows call because each one dereferences it.
 */
#include "program/toolkit/list_rows.h"

#include "program/toolkit/listview.h"

void ListRows::insert_many(long row, const std::vector<std::string>& texts) {
  // Advancing `row` keeps the order: two texts at row 2 land on 2 and 3.
  for (const std::string& t : texts) insert(row++, t);
}

long ControlRows::count() const { return list_->GetItemCount(); }
// Reads back the text as shown_row left it, or an empty string for an invalid row.
std::string ControlRows::text(long row) const { return list_->GetItemText(row); }
void ControlRows::insert(long row, const std::string& text) { list_->InsertItem(row, text); }
void ControlRows::insert_many(long row, const std::vector<std::string>& texts) {
  list_->Freeze();
  for (const std::string& t : texts) list_->InsertItem(row++, t);
  list_->Thaw();
}
void ControlRows::remove(long row) { list_->DeleteItem(row); }
void ControlRows::set_text(long row, const std::string& text) { list_->SetItemText(row, text); }
void ControlRows::clear() { list_->DeleteAllItems(); }
long ControlRows::focused() const { return list_->GetFocusedItem(); }
void ControlRows::focus(long row) { list_->Focus(row); }

/*
 * Forwards row counts and insertions to a list control, which must outlive the adapter.
 */
#include "program/home/list_rows.h"

#include "program/core/listview.h"

namespace home {

int ControlRows::count() const { return static_cast<int>(list_.GetItemCount()); }

void ControlRows::insert(int index, const std::string& text) { list_.InsertItem(index, text); }

}  // namespace home

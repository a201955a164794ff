#pragma once
// A one-column list that the screen reader reads row by row: a native GTK
// list (wxListBox) offering what a report-style wxListCtrl offers, so code
// reads the same. Use it for every list of a screen.
//
//   auto* list = new ListView(panel, "Screen Selection.");
//   list->InsertItem(list->GetItemCount(), "alice");   // or AppendItem
//   list->SetItemData(0, std::make_shared<Account>(...));
//   list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [](wxListEvent& e) { e.GetIndex(); e.GetText(); });
//   list->Bind(wxEVT_LIST_ITEM_SELECTED, ...);   // the selection moved
//   list->Focus(0);                                // cursor, selection, scrolled to
//   set_accessible_name(list, "Accounts.");        // its caption, once filled
//
// Events are wxListEvent: wxEVT_LIST_ITEM_ACTIVATED (Enter, double click,
// an assistive program's "activate" on a row: the cursor is on the row
// first), wxEVT_LIST_ITEM_SELECTED and wxEVT_LIST_ITEM_FOCUSED (the cursor
// moved, by key, mouse or Focus/Select). GetIndex() is the row, GetText()
// its text.
// Rows are indexed from 0; -1 means none. UI thread only.

#include <wx/listbox.h>
#include <wx/listctrl.h>

#include <any>
#include <string>
#include <vector>

// A row's text as a list or a tree shows it and the screen reader reads it:
// clean, bounded and without the program's secrets (scrub::shown; the rest
// of a long one is on the screen the row opens). The adapters apply it to
// every text they are given.
wxString shown_row(const std::string& text);

// Whenever a layout makes `control` (a list or a tree) taller or shorter,
// the row with the cursor is scrolled into view: shrunk, it would go on
// showing the rows above the one the screen reader is on. Both adapters do
// it for themselves.
void keep_cursor_in_view(wxWindow* control);

class ListView : public wxListBox {
 public:
  // `name` is the accessible name until the screen gives the caption.
  explicit ListView(wxWindow* parent, const std::string& name = "Screen Selection.",
                    wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize);

  long GetItemCount() const { return static_cast<long>(GetCount()); }
  // Inserts before `index` (at the end when index >= count); returns the row.
  long InsertItem(long index, const std::string& text, std::any data = {});
  long AppendItem(const std::string& text, std::any data = {});
  bool DeleteItem(long row);
  bool DeleteAllItems();

  bool SetItemText(long row, const std::string& text);
  std::string GetItemText(long row) const;

  // The row with the keyboard cursor (the one the screen reader is on).
  long GetFocusedItem() const;
  // Puts the cursor on `row`, selects it and scrolls it into view.
  void Focus(long row);
  // Selecting moves the cursor too (one row is selected at a time);
  // unselecting leaves no row selected.
  bool Select(long row, bool on = true);
  long GetFirstSelected() const;
  bool IsSelected(long row) const { return row >= 0 && wxListBox::IsSelected(static_cast<int>(row)); }
  void EnsureVisible(long row);

  // Any value per row, kept with the row through inserts and deletes.
  void SetItemData(long row, std::any data);
  const std::any& GetItemData(long row) const;
  template <class T>
  const T* item_data(long row) const {
    return std::any_cast<T>(&GetItemData(row));
  }

 protected:
  // Tall enough to show every row, up to three quarters of the display.
  wxSize DoGetBestSize() const override;

 private:
  // Its width and height follow its rows: the window it is in lays itself
  // out again.
  void rows_changed();
  void send(wxEventType type, long row);
  void on_selection(wxCommandEvent& event);
  void on_activate(wxCommandEvent& event);
  bool valid(long row) const { return row >= 0 && row < GetItemCount(); }

  std::vector<std::any> data_;
  long last_cursor_ = -1;
};

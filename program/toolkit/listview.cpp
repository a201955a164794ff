#include "program/toolkit/listview.h"

#include <gtk/gtk.h>
#include <wx/gdicmn.h>

#include <algorithm>

#include "platform/common/scrub.h"
#include "program/toolkit/a11y.h"
#include "program/toolkit/screen_fit.h"
#include "program/toolkit/wx_text.h"

namespace {

GtkTreeView* tree_view_of(const wxWindow* window) {
  auto* outer = static_cast<GtkWidget*>(window->GetHandle());
  if (outer && GTK_IS_SCROLLED_WINDOW(outer)) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(outer));
    if (child && GTK_IS_TREE_VIEW(child)) return GTK_TREE_VIEW(child);
  }
  return nullptr;
}

const std::any kNoData;

// The height GTK gives each row: the text cell's own height and the space
// the tree puts between rows.
int row_height(GtkTreeView* tv) {
  GtkTreeViewColumn* column = gtk_tree_view_get_column(tv, 0);
  if (!column) return 0;
  GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
  int natural = 0;
  if (cells) gtk_cell_renderer_get_preferred_height(GTK_CELL_RENDERER(cells->data), GTK_WIDGET(tv), nullptr, &natural);
  g_list_free(cells);
  int separator = 0;
  gtk_widget_style_get(GTK_WIDGET(tv), "vertical-separator", &separator, nullptr);
  return natural + separator;
}

// The height a list or tree was last given, plus one (0: none yet).
constexpr const char* kShownHeight = "quorva-shown-height";

void cursor_into_view(GtkWidget* widget, GdkRectangle* at, gpointer) {
  const int before = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), kShownHeight));
  g_object_set_data(G_OBJECT(widget), kShownHeight, GINT_TO_POINTER(at->height + 1));
  if (before == 0 || before == at->height + 1) return;
  GtkTreePath* path = nullptr;
  gtk_tree_view_get_cursor(GTK_TREE_VIEW(widget), &path, nullptr);
  if (!path) return;
  // As little as shows it, as the cursor keys scroll.
  gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(widget), path, nullptr, FALSE, 0, 0);
  gtk_tree_path_free(path);
}

// Above this a list scrolls: the rest of a screen needs room too.
constexpr double kTallestShare = 0.75;
constexpr int kFewestRows = 3;
constexpr int kFrame = 4;  // the scrolled window's border, both sides

}  // namespace

wxString shown_row(const std::string& text) { return wxs(scrub::shown(text, scrub::kRow)); }

void keep_cursor_in_view(wxWindow* control) {
  if (GtkTreeView* tv = control ? tree_view_of(control) : nullptr)
    g_signal_connect_after(tv, "size-allocate", G_CALLBACK(cursor_into_view), nullptr);
}

ListView::ListView(wxWindow* parent, const std::string& name, wxWindowID id, const wxPoint& pos,
                   const wxSize& size)
    : wxListBox(parent, id, pos, size, 0, nullptr, wxLB_SINGLE) {
  if (GtkTreeView* tv = tree_view_of(this)) {
    // GTK's type-to-search pops up an entry that takes the focus and the
    // keys a screen's own handlers expect.
    gtk_tree_view_set_enable_search(tv, FALSE);
  }
  keep_cursor_in_view(this);
  set_accessible_name(this, name);
  Bind(wxEVT_LISTBOX, &ListView::on_selection, this);
  Bind(wxEVT_LISTBOX_DCLICK, &ListView::on_activate, this);
}

wxSize ListView::DoGetBestSize() const {
  wxSize best = wxListBox::DoGetBestSize();
  GtkTreeView* tv = tree_view_of(this);
  int row = tv ? row_height(tv) : 0;
  if (row <= 0) return best;
  // Tall enough for every row where the display allows: a list that must
  // scroll makes every key that moves in it cost the screen reader the
  // scroll bar's events too.
  int wanted = static_cast<int>(std::max<long>(GetItemCount(), kFewestRows)) * row + kFrame;
  int tallest = static_cast<int>(wxGetClientDisplayRect().GetHeight() * kTallestShare);
  best.y = std::max(best.y, std::min(wanted, tallest));
  return best;
}

void ListView::rows_changed() {
  InvalidateBestSize();
  lay_out_again_soon(this);
}

long ListView::InsertItem(long index, const std::string& text, std::any data) {
  long count = GetItemCount();
  if (index < 0 || index > count) index = count;
  if (index == count) {
    wxListBox::Append(shown_row(text));
  } else {
    wxListBox::Insert(shown_row(text), static_cast<unsigned int>(index));
  }
  data_.insert(data_.begin() + index, std::move(data));
  if (last_cursor_ >= index) ++last_cursor_;
  rows_changed();
  return index;
}

long ListView::AppendItem(const std::string& text, std::any data) {
  return InsertItem(GetItemCount(), text, std::move(data));
}

bool ListView::DeleteItem(long row) {
  if (!valid(row)) return false;
  wxListBox::Delete(static_cast<unsigned int>(row));
  data_.erase(data_.begin() + row);
  rows_changed();
  if (last_cursor_ == row) {
    last_cursor_ = -1;
  } else if (last_cursor_ > row) {
    --last_cursor_;
  }
  return true;
}

bool ListView::DeleteAllItems() {
  wxListBox::Clear();
  data_.clear();
  last_cursor_ = -1;
  rows_changed();
  return true;
}

bool ListView::SetItemText(long row, const std::string& text) {
  if (!valid(row)) return false;
  const wxString shown = shown_row(text);
  // The same words again change nothing: set anyway, the row would be
  // drawn again and the screen laid out again.
  if (GetString(static_cast<unsigned int>(row)) == shown) return true;
  SetString(static_cast<unsigned int>(row), shown);
  rows_changed();
  return true;
}

std::string ListView::GetItemText(long row) const {
  if (!valid(row)) return {};
  return u8(GetString(static_cast<unsigned int>(row)));
}

long ListView::GetFocusedItem() const {
  GtkTreeView* tv = tree_view_of(this);
  if (!tv) return GetSelection();
  GtkTreePath* path = nullptr;
  gtk_tree_view_get_cursor(tv, &path, nullptr);
  if (!path) return -1;
  long row = gtk_tree_path_get_depth(path) > 0 ? gtk_tree_path_get_indices(path)[0] : -1;
  gtk_tree_path_free(path);
  return valid(row) ? row : -1;
}

void ListView::Focus(long row) {
  if (!valid(row)) return;
  GtkTreeView* tv = tree_view_of(this);
  if (!tv) {
    SetSelection(static_cast<int>(row));
    send(wxEVT_LIST_ITEM_SELECTED, row);
    return;
  }
  GtkTreePath* path = gtk_tree_path_new_from_indices(static_cast<int>(row), -1);
  // Moves the cursor and, in a single-selection list, selects the row; the
  // selection change reaches on_selection like a key press would.
  gtk_tree_view_set_cursor(tv, path, nullptr, FALSE);
  gtk_tree_view_scroll_to_cell(tv, path, nullptr, FALSE, 0, 0);
  gtk_tree_path_free(path);
  if (GetSelection() != row) SetSelection(static_cast<int>(row));
}

bool ListView::Select(long row, bool on) {
  if (!valid(row)) return false;
  if (on) {
    Focus(row);
  } else if (IsSelected(row)) {
    Deselect(static_cast<int>(row));
  }
  return true;
}

long ListView::GetFirstSelected() const { return GetSelection(); }

void ListView::EnsureVisible(long row) {
  if (!valid(row)) return;
  if (GtkTreeView* tv = tree_view_of(this)) {
    GtkTreePath* path = gtk_tree_path_new_from_indices(static_cast<int>(row), -1);
    gtk_tree_view_scroll_to_cell(tv, path, nullptr, FALSE, 0, 0);
    gtk_tree_path_free(path);
  } else {
    SetFirstItem(static_cast<int>(row));
  }
}

void ListView::SetItemData(long row, std::any data) {
  if (valid(row)) data_[static_cast<std::size_t>(row)] = std::move(data);
}

const std::any& ListView::GetItemData(long row) const {
  if (!valid(row)) return kNoData;
  return data_[static_cast<std::size_t>(row)];
}

void ListView::send(wxEventType type, long row) {
  wxListEvent event(type, GetId());
  event.SetEventObject(this);
  event.SetIndex(row);
  wxListItem item;
  item.SetId(row);
  item.SetText(GetString(static_cast<unsigned int>(row)));
  event.SetItem(item);
  GetEventHandler()->ProcessEvent(event);
}

void ListView::on_selection(wxCommandEvent& event) {
  long row = GetSelection();
  if (!valid(row)) return;
  send(wxEVT_LIST_ITEM_SELECTED, row);
  if (row != last_cursor_) {
    last_cursor_ = row;
    send(wxEVT_LIST_ITEM_FOCUSED, row);
  }
}

void ListView::on_activate(wxCommandEvent& event) {
  // The row GTK activated: the cursor's for Enter, the one clicked, or the
  // one an assistive program named, which the cursor may not be on. The
  // cursor goes there first, so the screen's handlers that read the cursor
  // and the screen reader agree with the row acted on.
  long row = event.GetInt();
  if (!valid(row)) row = GetFocusedItem();
  if (!valid(row)) return;
  if (GetFocusedItem() != row) Focus(row);
  send(wxEVT_LIST_ITEM_ACTIVATED, row);
}

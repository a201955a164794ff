// The editors of a wiki page.

#include "program/wiki/page_editors.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "platform/reddit/wiki_page.h"
#include "program/toolkit/a11y.h"
#include "program/frame/navigator.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/frame/prompt.h"
#include "program/wiki/wiki_opener.h"

namespace wiki {

namespace {

// Shows who may edit a wiki page and lets the user add or remove editors. The constructor makes an
// empty list, load() fills it and only then has the opener show it. Enter on a row goes to
// weditors(), which picks the action from the row's text and passes changes to change(). Loading
// and changing both get their rows from read_rows() and show them through refresh_weditors().
constexpr const char* kEditorsHelp = "There are no special keystrokes for this screen, only the standard arrow keys and tab key.";
constexpr const char* kEditorsFetchFailed = "An error occurred while fetching the wiki.";
constexpr long kEditorsInfoBox = wxOK | wxICON_INFORMATION;

// The rows as Reddit gives them now.
wiki::EditorRows read_rows(const reddit::WikiPagePtr& page) {
  try {
    return wiki::editor_rows(page->mod().settings().editors);
  } catch (...) {
    // A failed read becomes rows too, with the exception carried in them, so callers need no
    // failure path for it and the list still gets something to show.
    return wiki::editor_rows_after(std::current_exception());
  }
}

}  // namespace

WikiEditors::WikiEditors(WikiOpener& opener, reddit::WikiPagePtr page)
    : WikiScreen(opener, kEditorsHelp), page_(std::move(page)) {
  wxBoxSizer* row = wiki_row(this);
  add_to_row(row, new wxStaticText(this, wxID_ANY, "Editors."), 0);
  list_ = new ListView(this, "Screen Selection.");
  add_to_row(row, list_, 1);
  list_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { weditors(u8(e.GetText())); });
  set_accessible_name(list_, "Editors.");
  set_first_focus(list_);
  Layout();
}

void WikiEditors::load() {
  reddit::WikiPagePtr page = page_;
  load_async(
      *this, [page] { return read_rows(page); },
      [](WikiEditors& e, wiki::EditorRows rows) {
        // A failure is said before the list shows.
        e.refresh_weditors(rows);
        e.opener().present(&e);
      });
}

// The whole list is replaced, so the rows follow what Reddit returned and not what the last change
// was expected to do.
void WikiEditors::refresh_weditors(const wiki::EditorRows& rows) {
  list_->DeleteAllItems();
  for (const std::string& text : rows.rows) list_->AppendItem(text);
  list_->Focus(0);
  if (rows.failure) send_error2(rows.failure, kEditorsFetchFailed);
}

void WikiEditors::weditors(const std::string& row) {
  if (refused_while_busy()) return;
  // The two command rows are compared first; any other text is taken as an editor's name and leads
  // to the removal question.
  if (row == wiki::kBack) {
    if (Navigator* nav = navigator()) nav->close(this);
  } else if (row == wiki::kAdd) {
    std::string name = ask("Please enter the name of a redditor you wish to add.");
    // An empty name ends here, before anything is sent.
    if (name.empty()) return;
    change(true, name);
  } else {
    if (show_dialog("Are you sure you wish to remove " + row + " as an editor of this page?", "Question.", wxYES_NO) !=
        wxYES)
      return;
    change(false, row);
  }
}

// One path serves both directions: the flag picks the call and both messages.
void WikiEditors::change(bool adding, const std::string& name) {
  reddit::WikiPagePtr page = page_;
  send(
      *this,
      [page, adding, name] {
        adding ? page->mod().add(name) : page->mod().remove(name);
        // This runs only if the change went through, as a throw above skips it. Should the reading
        // itself fail, read_rows() does not throw, so the change still counts as a success and
        // refresh_weditors() reports the failed reading apart from it.
        return read_rows(page);
      },
      [adding](WikiEditors* e, wiki::EditorRows rows) {
        if (e) e->refresh_weditors(rows);
        return Outcome::shown(adding ? "I have successfully added the entered redditor as an editor of this wiki page!"
                                     : "I have successfully removed the selected redditor as an editor of this wiki page!",
                              "Awesome", kEditorsInfoBox);
      },
      [adding](WikiEditors*, std::exception_ptr error) {
        return Outcome::failed(error, adding ? "An error cropped up while adding an editor."
                                             : "An error cropped up while removing an editor.");
      });
}

}  // namespace wiki

// The wiki's page list and its moderator menu.

#include "program/wiki/page_list.h"

#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "appglobals/appglobals.h"
#include "platform/reddit/subreddit.h"
#include "platform/reddit/wiki_page.h"
#include "program/toolkit/a11y.h"
#include "program/frame/app_window.h"
#include "program/core/errors.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/wiki/wiki_model.h"
#include "program/wiki/wiki_opener.h"

namespace wiki {

using appglobals::g;

namespace {

// Lists a wiki's pages and offers a moderator menu for the focused one. load() fetches the pages
// and the moderator flag off the UI thread, then build() fills the list and g.pages side by side:
// a row's index is also its page's index there, and add_page() must keep the two in step.
// Activation and the menu both find their page through page_at(). The menu's chosen page is left
// in the opener's cur_page, where togglepagew() picks it up.
constexpr const char* kPageListHelp = "There are no special keystrokes for this screen, only the standard arrow keys and tab key.";
constexpr const char* kListFailed = "An error occurred while fetching the wiki.";
constexpr const char* kUpdateFailed = "An error cropped up while updating the settings of this page.";
constexpr long kListInfoBox = wxOK | wxICON_INFORMATION;

// Carries the results of two independent reads to the UI thread; the defaults stand for whatever
// could not be read.
struct ListFetched {
  reddit::WikiPages pages;
  std::exception_ptr failure;  // the listing failed
  bool moderator = false;
};

// The page behind a row of the page list; null for "New Page." and "Back.".
reddit::WikiPagePtr page_at(long row) {
  if (row < 0) return nullptr;
  // The command rows lie past the end of g.pages and so give null: with 3 pages, rows 0 to 2 are
  // pages and row 3 has none.
  return g.pages.at(static_cast<std::size_t>(row)).value_or(nullptr);
}

}  // namespace

WikiPageList::WikiPageList(WikiOpener& opener, reddit::SubredditWiki wiki)
    : WikiScreen(opener, kPageListHelp), wiki_(std::move(wiki)) {}

void WikiPageList::load() {
  reddit::SubredditWiki wiki = wiki_;
  load_async(
      *this,
      [wiki] {
        ListFetched f;
        // Each read has its own try, so a failed listing does not hide the moderator flag, nor a
        // failed flag the pages.
        try {
          f.pages = wiki.pages();
        } catch (...) {
          f.failure = std::current_exception();
        }
        try {
          f.moderator = wiki.subreddit()->user_is_moderator();
        } catch (...) {
          errors::log_swallowed("page_list: WikiPageList::load");
          // Not known to moderate: no moderator menu.
        }
        return f;
      },
      [](WikiPageList& l, ListFetched f) {
        // Said before the list shows, while the opener still has the focus.
        if (f.failure) send_error2(f.failure, kListFailed);
        if (auto left_out = wiki::left_out_sentence(f.pages.left_out)) speak_outcome(*left_out);
        l.build(f.pages.pages, f.moderator);
        l.opener().present(&l);
      });
}

void WikiPageList::build(const std::vector<reddit::WikiPagePtr>& pages, bool moderator) {
  moderator_ = moderator;
  wxBoxSizer* row = wiki_row(this);
  add_to_row(row, new wxStaticText(this, wxID_ANY, "Pages."), 0);
  list_ = new ListView(this, "Screen Selection.");
  add_to_row(row, list_, 1);

  std::vector<std::string> names;
  for (const auto& p : pages) names.push_back(p->name());
  // The pages go in the same order as the names that make the rows, since page_at() looks them up
  // by row index.
  g.pages.set(pages);
  for (const std::string& text : wiki::page_rows(names)) list_->AppendItem(text);
  list_->Focus(0);
  list_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { swp(e.GetIndex(), u8(e.GetText())); });
  list_->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent&) {
    // The flag is tested when the key is pressed; for anyone else nothing opens.
    if (moderator_) wikiadmin();
  });
  set_accessible_name(list_, "Pages.");
  set_first_focus(list_);
  Layout();
}

void WikiPageList::swp(long row, const std::string& text) {
  // The page is looked up before the text is compared, so a wiki page whose name equals a command
  // row's text still opens as a page.
  if (reddit::WikiPagePtr page = page_at(row)) {
    opener().show_wiki_page(page, 2);
  } else if (text == wiki::kNewPage) {
    opener().newpage();
  } else if (text == wiki::kBack) {
    back();
  }
}

void WikiPageList::back() {
  if (Navigator* nav = navigator()) nav->close(this);
}

void WikiPageList::add_page(const reddit::WikiPagePtr& page, const std::string& title) {
  // The last two rows are commands. With 3 pages there are 5 rows, so the new one goes in at index
  // 3, after the last page.
  long at = list_->GetItemCount() - 2;
  if (at < 0) at = 0;
  list_->InsertItem(at, title);
  g.pages.update([&](std::vector<reddit::WikiPagePtr>& v) {
    // The page goes in at the same index as its row, or the rows below would open the wrong pages.
    // The limit keeps the insertion inside the vector should it be shorter than the list.
    v.insert(v.begin() + std::min<std::size_t>(static_cast<std::size_t>(at), v.size()), page);
  });
  list_->Focus(at);
}

void WikiPageList::wikiadmin() {
  reddit::WikiPagePtr page = page_at(list_->GetFocusedItem());
  // No menu opens on a command row or when no row has the focus.
  if (!page) return;
  opener().cur_page = page;
  // What the menu needs, read before it opens.
  load_async(
      *this, [page] { return page->mod().settings().listed; },
      [page](WikiPageList& l, bool listed) { l.show_menu(page, listed); },
      [](WikiPageList&, std::exception_ptr) {
        // The menu needs the page's settings.
        speak_outcome("I couldn't read the settings of this page.");
      },
      LoadOptions{.waiting = "Waiting for Reddit.", .lane = lanes::side});
}

void WikiPageList::show_menu(const reddit::WikiPagePtr& page, bool listed) {
  AppWindow* w = app_window_ptr();
  // The settings took a while to arrive, and the list may have been left in the meantime; a menu
  // popping up over another screen would confuse.
  if (!w || !IsShown()) return;
  WikiOpener& s = opener();
  wxMenu menu;
  menu.Append(w->command_id("wiki.editwpage", [&s, page](wxCommandEvent&) { s.editwikipage(page, 2); }), "Edit page.");
  menu.Append(w->command_id("wiki.revisionsp", [&s](wxCommandEvent&) { s.revisionsp(); }), "Revisions.");
  menu.Append(w->command_id("wiki.editorsw", [&s](wxCommandEvent&) { s.editorsw(); }), "Contributors.");
  // The toggle runs on this list, so its handler holds a weak reference, which turns null if the
  // list is destroyed.
  wxWeakRef<WikiPageList> self(this);
  menu.Append(w->command_id("wiki.togglepagew",
                   [self](wxCommandEvent&) {
                     if (self) self->togglepagew();
                   }),
              wxs(wiki::listing_item(listed)));
  // PopupMenu returns once the menu has closed, so the menu can live on the stack.
  w->PopupMenu(&menu);
}

void WikiPageList::togglepagew() {
  reddit::WikiPagePtr page = opener().cur_page;
  if (!page) return;
  send(
      *this,
      [page] {
        reddit::WikiPageSettings now = page->mod().settings();
        // The current settings are read first because update() takes both values: a listed page is
        // sent false, and its permlevel goes back unchanged.
        page->mod().update(!now.listed, now.permlevel);
        return true;
      },
      [](WikiPageList*, bool) { return Outcome::shown("Setting updated!", "Right Oh.", kListInfoBox); },
      [](WikiPageList*, std::exception_ptr e) { return Outcome::failed(e, kUpdateFailed); });
}

}  // namespace wiki

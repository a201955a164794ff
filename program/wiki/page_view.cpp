// The page view of one wiki page.

#include "program/wiki/page_view.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "platform/reddit/subreddit.h"
#include "platform/reddit/wiki_page.h"
#include "program/toolkit/a11y.h"
#include "program/frame/app_window.h"
#include "program/frame/navigator.h"
#include "program/core/errors.h"
#include "program/core/markdown.h"
#include "program/toolkit/view_text.h"
#include "program/wiki/wiki_opener.h"

namespace wiki {

namespace {

constexpr const char* kPageViewHelp =
    "This is a wiki page of a subreddit. You can use your web navigation keystrokes: h for heading, k for link, l for "
    "list and q for block quote to quickly jump through the page. Use tab to find the back button.";
constexpr const char* kPageUnreadable = "Unable to retrieve page.";

struct PageFetched {
  std::optional<std::string> markdown;  // nothing: it could not be read
  bool moderator = false;
};

}  // namespace

WikiPageView::WikiPageView(WikiOpener& opener, reddit::WikiPagePtr page, bool index_of_wiki)
    : WikiScreen(opener, kPageViewHelp), page_(std::move(page)), index_of_wiki_(index_of_wiki) {}

void WikiPageView::load() {
  reddit::WikiPagePtr page = page_;
  load_async(
      *this,
      [page] {
        PageFetched f;
        try {
          f.markdown = page->content_md();
        } catch (...) {
          errors::log_swallowed("page_view: WikiPageView::load");
        }
        // Also for a page that cannot be read: a moderator can still write
        // it and reach the other pages.
        try {
          f.moderator = page->subreddit()->user_is_moderator();
        } catch (...) {
          errors::log_swallowed("page_view: WikiPageView::load");
          // Not known to moderate: the page is read like anyone's.
        }
        return f;
      },
      [](WikiPageView& v, PageFetched f) {
        if (!f.markdown && v.index_of_wiki_) {
          // No readable first page: the wiki's list of pages instead.
          v.opener().index_unreadable(v);
          return;
        }
        v.build(f.markdown.value_or(kPageUnreadable), f.moderator);
        v.opener().present(&v);
      });
}

void WikiPageView::build(const std::string& markdown, bool moderator) {
  markdown_ = markdown;
  moderator_ = moderator;
  wxBoxSizer* row = wiki_row(this);
  const std::string& name = page_->name();
  add_to_row(row, new wxStaticText(this, wxID_ANY, wxs(name)), 0);
  // The text goes in as the control is made: filled later, the screen
  // reader would announce a change instead of the page.
  t1_ = new FocusText(this, wxID_ANY, "", wxDefaultPosition, wxSize(700, 700), wxTE_READONLY | wxTE_MULTILINE);
  ::show_text(t1_, parse_markdown(markdown));
  t1_->SetInsertionPoint(0);
  set_accessible_name(t1_, name);
  bind_reading_keys(t1_);
  add_to_row(row, t1_, 1);
  if (moderator) {
    auto* edit = new wxButton(this, wxID_ANY, "Edit.");
    edit->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { edit_page(); });
    add_to_row(row, edit, 1);
    auto* list = new wxButton(this, wxID_ANY, "Page list.");
    list->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { opener().list_wiki(page_->subreddit()->wiki()); });
    add_to_row(row, list, 1);
  }
  auto* close = new wxButton(this, wxID_ANY, "Close.");
  close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { backwiki(); });
  add_to_row(row, close, 1);
  set_first_focus(t1_);
  Layout();
}

void WikiPageView::show_text(const std::string& markdown) {
  if (!t1_) return;
  markdown_ = markdown;
  ::show_text(t1_, parse_markdown(markdown));
  t1_->SetInsertionPoint(0);
}

void WikiPageView::edit_page() { opener().editwikipage(page_, 1); }

void WikiPageView::backwiki() {
  if (Navigator* nav = navigator()) nav->close(this);
}

void WikiPageView::on_return() {
  if (!t1_) return;
  parse_markdown(markdown_);
  // Back from the editor the page is read again from its text, whichever
  // button opened the editor.
  t1_->SetFocus();
}

}  // namespace wiki

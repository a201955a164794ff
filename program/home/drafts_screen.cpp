// The drafts screen: the user's Reddit drafts, loaded by a worker thread,
// with "Back." as the last row.

#include "program/home/drafts_screen.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "program/toolkit/a11y.h"
#include "program/frame/navigator.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/frame/loader.h"
#include "program/core/routes.h"
#include "program/home/drafts_model.h"

namespace home {

using appglobals::g;

namespace {

constexpr const char* kDraftsHelp =
    "This is a list of your saved drafts. Use your arrow keys to navigate the list and press enter to open one of "
    "the drafts. Go to the end of the list to go back.";

}  // namespace

DraftsScreen::DraftsScreen(wxWindow* parent) : Screen(parent, kDraftsHelp) {
  SetWindowStyleFlag(GetWindowStyleFlag() | wxWANTS_CHARS);
  SetBackgroundColour(wxColour("white"));
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "Your Drafts."), 0, wxEXPAND | wxALIGN_LEFT | wxALL, 5);
  list_ = new ListView(this, "Screen Selection.");
  row->Add(list_, 1, wxEXPAND | wxALIGN_LEFT | wxALL, 5);
  list_->InsertItem(0, "Back.");
  list_->Focus(0);
  list_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { edit_draft(e); });
  list_->Bind(wxEVT_LIST_ITEM_FOCUSED, [this](wxListEvent& e) {
    // Row 0 does not count as a move: the list starts there, and load puts the focus there itself.
    if (e.GetIndex() != 0) moved_ = true;
  });
  set_accessible_name(list_, "Drafts.");
  column->Add(row, 1, wxEXPAND, 0);
  SetSizer(column);
  set_first_focus(list_);
}

void DraftsScreen::load(const reddit::RedditPtr& session, std::function<void(DraftsScreen&)> ready) {
  // Without a session no load starts and ready is never called, so a caller waiting on ready must
  // test the session first.
  if (!session) return;
  load_async(*this, [session, ready](const LoadTicket& ticket) {
    // Titles are read in the worker callbacks too, so whatever title() costs is not spent on the
    // UI thread; the deliver calls carry finished text to the screen.
    home::load_drafts(
        [ticket] { return ticket.current(); }, [session] { return session->drafts().list(); },
        [](const reddit::DraftPtr& draft) { return draft->title(); },
        [ticket](reddit::DraftPtr draft, std::string title) {
          ticket.deliver<DraftsScreen>([draft, title](DraftsScreen& s) {
            ControlRows rows(*s.list_);
            // Read before the insertion: a count of 1 means "Back." alone, so only a draft that
            // lands in an empty list may pull the focus to row 0, and later ones leave it where
            // the user is.
            bool first = s.list_->GetItemCount() == 1;
            home::accept_draft(true, draft, title, rows, g.drafts);
            // The user came for the drafts, not for "Back.".
            if (first && !s.moved_) s.list_->Focus(0);
          });
        },
        [ticket, ready] {
          ticket.deliver<DraftsScreen>([ready](DraftsScreen& s) {
            s.Refresh();
            ready(s);
          });
        },
        [ticket, ready] {
          // ready runs after a failure as well, so the opener can still show the screen, with
          // whatever drafts had arrived above "Back.".
          ticket.deliver<DraftsScreen>([ready](DraftsScreen& s) {
            speak_outcome("I couldn't load your drafts.");
            ready(s);
          });
        });
  });
}

void DraftsScreen::edit_draft(wxListEvent& event) {
  long index = event.GetIndex();
  std::size_t count = g.drafts.size();
  // Rows and entries share their index, so the first row past the entries is "Back.": with 3
  // drafts it is row 3, and with none it is row 0. A negative index leaves the screen too.
  if (count == 0 || index < 0 || static_cast<std::size_t>(index) >= count) {
    if (Navigator* nav = navigator()) nav->close(this);
    return;
  }
  std::optional<reddit::DraftPtr> draft = g.drafts.at(static_cast<std::size_t>(index));
  if (!draft || !*draft) return;
  go(routes().compose, &ComposeRoutes::open_draft, "opening a draft.", *draft);
}

}  // namespace home

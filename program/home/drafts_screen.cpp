// The drafts screen: the user's Reddit drafts, loaded by a worker thread,
// with "Back." as the last row.

#include <wx/sizer.h>
#include <wx/stattext.h>

#include <thread>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "program/core/a11y.h"
#include "program/core/feedback.h"
#include "program/core/listview.h"
#include "program/core/mywin.h"
#include "program/core/screen.h"
#include "program/core/ui_call.h"
#include "program/home/drafts_model.h"
#include "program/home/home_screens.h"

using appglobals::g;

namespace {

constexpr const char* kDraftsHelp =
    "This is a list of your saved drafts. Use your arrow keys to navigate the list and press enter to open one of "
    "the drafts. Go to the end of the list to go back.";

}  // namespace

void HomeScreens::draftlist() {
  Mywin& w = mywin_of(this);
  if (homepanel) homepanel->Hide();

  auto* screen = new Screen(&w);
  draftpanel = screen;
  screen->SetWindowStyleFlag(screen->GetWindowStyleFlag() | wxWANTS_CHARS);
  screen->help = kDraftsHelp;
  screen->SetBackgroundColour(wxColour("white"));
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(screen, wxID_ANY, "Your Drafts."), 0, wxEXPAND | wxALIGN_LEFT | wxALL, 5);
  auto* list = new ListView(screen, "Screen Selection.");
  drafts = list;
  row->Add(list, 1, wxEXPAND | wxALIGN_LEFT | wxALL, 5);
  list->InsertItem(0, "Back.");
  list->Focus(0);
  list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { edit_draft(e); });
  set_accessible_name(list, "Drafts.");
  column->Add(row, 0, 0, 0);
  screen->SetSizer(column);
  w.showpanel(screen);
  list->SetFocus();

  long id = thread_pool.next_generation();
  thread_pool.id1 = id;
  g.drafts.clear();

  reddit::RedditPtr session = g.reddit.get();
  Mywin* window = &w;
  std::thread([window, session, id] {
    home::load_drafts(
        id, [&session] { return session->drafts().list(); },
        [](const reddit::DraftPtr& draft) { return draft->title(); },
        [window, id](reddit::DraftPtr draft, std::string title) {
          run_on_ui([window, id, draft, title] {
            if (!window->drafts) return;  // the screen is gone
            home::ControlRows rows(*window->drafts);
            home::accept_draft(id, draft, title, rows, g.drafts);
          });
        },
        [window, id] {
          run_on_ui([window, id] {
            if (window->drafts && thread_pool.id1.load() == id) window->Refresh();
          });
        },
        [] { speak("I couldn't load your drafts."); });
  }).detach();
}

void HomeScreens::edit_draft(wxListEvent& event) {
  Mywin& w = mywin_of(this);
  long index = event.GetIndex();
  std::size_t count = g.drafts.size();
  if (count == 0 || index < 0 || static_cast<std::size_t>(index) >= count) {
    if (draftpanel) destroy_later(draftpanel);
    // Hidden now: the loader must not take it for the open list.
    draftpanel = nullptr;
    drafts = nullptr;
    if (homepanel) w.showpanel(homepanel);
    if (homelist) homelist->SetFocus();
    return;
  }
  // The new-post dialog that edits a draft comes with a later part of the
  // program; the drafts screen stays until then.
  speak("Not available yet: opening a draft.");
}

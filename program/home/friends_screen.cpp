// The friends screen: the user's Reddit friends by name, then "Back.".

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "program/core/a11y.h"
#include "program/core/feedback.h"
#include "program/core/listview.h"
#include "program/core/mywin.h"
#include "program/core/screen.h"
#include "program/home/home_screens.h"

using appglobals::g;

namespace {
constexpr const char* kFriendsHelp =
    "this is a list of your friendables! Navigate this list with the up and down arrows then press enter on a "
    "friend to open their profile. To add a friend, either find something they wrote, or find them using the "
    "subredditor option, then on their profile, click add friend.";
}

void HomeScreens::view_friends() {
  Mywin& w = mywin_of(this);
  if (homepanel) homepanel->Hide();
  auto* screen = new Screen(&w);
  panel = screen;
  screen->SetWindowStyleFlag(screen->GetWindowStyleFlag() | wxWANTS_CHARS);
  screen->help = kFriendsHelp;
  screen->SetBackgroundColour(wxColour("white"));
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(screen, wxID_ANY, "Friends."), 0, wxEXPAND | wxALIGN_LEFT | wxALL, 5);
  auto* list = new ListView(screen, "Screen Selection.");
  rlist = list;
  row->Add(list, 1, wxEXPAND | wxALIGN_LEFT | wxALL, 5);

  try {
    friends = g.reddit.get()->user().friends();
  } catch (...) {
    send_error2(std::current_exception(), "An error occurred while fetching your friends.");
    friends.clear();
  }
  friends2.clear();
  for (const reddit::RedditorPtr& friend_ : friends) {
    std::string name;
    try {
      name = friend_->name();
    } catch (...) {
      continue;  // a friend without a readable name cannot be listed
    }
    friends2.push_back(friend_);
    list->InsertItem(static_cast<long>(friends2.size() - 1), name);
  }
  list->InsertItem(static_cast<long>(friends2.size()), "Back.");
  list->Focus(0);
  list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { run_friends(e); });
  set_accessible_name(list, "Friends.");
  column->Add(row, 0, 0, 0);
  screen->SetSizer(column);
  list->SetFocus();

  screen->accel_tbl = w.commands.table({
      {wxACCEL_NORMAL, WXK_ESCAPE, "friends.gohome", [this](wxCommandEvent&) { gohome(); }},
      {wxACCEL_CTRL, 'h', "makemin", [&w](wxCommandEvent& e) { w.makemin(e); }},
      {wxACCEL_NORMAL, WXK_F1, "speakhelp", [&w](wxCommandEvent& e) { w.speakhelp(e); }},
  });
  w.showpanel(screen);
  list->SetFocus();
}

void HomeScreens::run_friends(wxListEvent& event) {
  long index = event.GetIndex();
  if (index < 0 || static_cast<std::size_t>(index) >= friends2.size()) {
    gohome();
    return;
  }
  // Profiles come with a later part of the program; the list stays until then.
  speak("Not available yet: " + rlist->GetItemText(index) + "'s profile.");
}

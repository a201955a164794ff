// The friends screen: the user's Reddit friends by name, then "Back.".

#include "program/home/friends_screen.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "appglobals/appglobals.h"
#include "platform/reddit/names.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "program/toolkit/a11y.h"
#include "program/frame/navigator.h"
#include "program/core/errors.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/frame/loader.h"
#include "program/core/routes.h"

namespace home {

using appglobals::g;

namespace {

constexpr const char* kFriendsHelp =
    "this is a list of your friendables! Navigate this list with the up and down arrows then press enter on a "
    "friend to open their profile. To add a friend, either find something they wrote, or find them using the "
    "subredditor option, then on their profile, click add friend.";

// A friend and the name its row shows.
struct Named {
  reddit::RedditorPtr user;
  std::string name;
};

}  // namespace

FriendsScreen::FriendsScreen(wxWindow* parent) : Screen(parent, kFriendsHelp) {
  SetWindowStyleFlag(GetWindowStyleFlag() | wxWANTS_CHARS);
  SetBackgroundColour(wxColour("white"));
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "Friends."), 0, wxEXPAND | wxALIGN_LEFT | wxALL, 5);
  rlist_ = new ListView(this, "Screen Selection.");
  row->Add(rlist_, 1, wxEXPAND | wxALIGN_LEFT | wxALL, 5);
  // This row is there from the start, so a failed load still leaves a way out; load inserts each
  // friend above it.
  rlist_->InsertItem(0, "Back.");
  rlist_->Focus(0);
  rlist_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { run_friends(e); });
  set_accessible_name(rlist_, "Friends.");
  column->Add(row, 1, wxEXPAND, 0);
  SetSizer(column);
  set_first_focus(rlist_);
  set_keys({{wxACCEL_NORMAL, WXK_ESCAPE, "friends.gohome", [](wxCommandEvent&) { go(routes().home, &HomeRoutes::gohome, "Home."); }}});
}

void FriendsScreen::load(const reddit::RedditPtr& session, std::function<void(FriendsScreen&)> ready) {
  if (!session) return;
  load_async(
      *this,
      [session] {
        // This call stands outside the per-friend try, so its exception ends the load and reaches
        // the error callback below, while one unreadable name costs only that friend.
        std::vector<reddit::RedditorPtr> all = session->user().friends();
        std::vector<Named> named;
        for (const reddit::RedditorPtr& friend_ : all) {
          try {
            // Reddit lists a friend whose account is gone as "[deleted]".
            std::string name = friend_->name();
            // The user is kept along with the substitute label, so the row still leads to
            // view_user with that friend.
            named.push_back({friend_, reddit::is_redditor_name(name) ? name : "Deleted account."});
          } catch (...) {
            errors::log_swallowed("friends_screen: FriendsScreen::load");
            // A friend without a readable name cannot be listed.
          }
        }
        // Both lists go back: of 5 friends with 1 unreadable name, friends gets 5 and friends2 the
        // 4 that have rows.
        return std::make_pair(all, named);
      },
      [ready](FriendsScreen& s, std::pair<std::vector<reddit::RedditorPtr>, std::vector<Named>> got) {
        s.friends = std::move(got.first);
        s.friends2.clear();
        for (const Named& n : got.second) {
          // The size before push_back is the next free row: the first friend goes in at 0 and the
          // second at 1, with "Back." pushed down to 2. Appending first would shift each row by
          // one from its entry.
          s.rlist_->InsertItem(static_cast<long>(s.friends2.size()), n.name);
          s.friends2.push_back(n.user);
        }
        s.rlist_->Focus(0);
        ready(s);
      },
      [ready](FriendsScreen& s, std::exception_ptr error) {
        // With friends2 empty, "Back." at row 0 is past its end, so run_friends takes it home.
        s.friends.clear();
        s.friends2.clear();
        send_error2(error, "An error occurred while fetching your friends.");
        ready(s);
      });
}

void FriendsScreen::run_friends(wxListEvent& event) {
  long index = event.GetIndex();
  // With 4 listed friends, rows 0 to 3 are theirs and row 4 is "Back.".
  if (index < 0 || static_cast<std::size_t>(index) >= friends2.size()) {
    go(routes().home, &HomeRoutes::gohome, "Home.");
    return;
  }
  // directory is dereferenced directly below instead of being passed to go, so it must be tested
  // here; the message can then name the friend's row.
  if (!routes().directory) {
    say_not_available(rlist_->GetItemText(index) + "'s profile.");
    return;
  }
  routes().directory->view_user(friends2[static_cast<std::size_t>(index)], 2);
}

}  // namespace home

#pragma once
// The friends screen: the user's Reddit friends by name, then "Back.".

#include <functional>
#include <vector>

#include "platform/reddit/fwd.h"
#include <wx/listctrl.h>

#include "program/frame/screen.h"

class ListView;

namespace home {

class FriendsScreen : public Screen {
 public:
  explicit FriendsScreen(wxWindow* parent);
  ListView* list() const { return rlist_; }

  // Fetches the friends with `session` off the UI thread; `ready` runs
  // once they are listed, or could not be fetched ("Back." alone).
  void load(const reddit::RedditPtr& session, std::function<void(FriendsScreen&)> ready);
  // Enter on a friend opens the profile; on "Back." goes home.
  void run_friends(wxListEvent& event);

  // The friends as fetched, and those listed (row i is friends2[i]).
  std::vector<reddit::RedditorPtr> friends;
  std::vector<reddit::RedditorPtr> friends2;

 private:
  ListView* rlist_;
};

}  // namespace home

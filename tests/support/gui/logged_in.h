#pragma once
// The shared state of a user logged in to Reddit as the screens' tests start
// from it: rows read "%title by %author", information boxes are spoken (so
// the speech recorder hears them) and every question is answered yes.
//
//   session_ = reddit::Reddit::open(testing_support::reddit_config(server_), "refresh-1");
//   gui_test::logged_in(session_, "alice", {"Inbox.", "Logout."});
#include <optional>
#include <string>
#include <utility>

#include <wx/defs.h>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "program/core/feedback.h"

namespace gui_test {

inline void logged_in(const reddit::RedditPtr& session, const std::string& account, appglobals::Strings homelist) {
  auto& g = appglobals::g;
  g.reddit.set(session);
  g.accountname.set(account);
  g.homelist.set(std::move(homelist));
  g.pack.set("default");
  g.postformat.set("%title by %author");
  g.msp.set(true);
  g.log_ok.set(false);
  g.sort_preference.set(appglobals::SortChoice{"new", std::nullopt});
  set_message_box_for_tests([](const std::string&, const std::string&, long) { return wxYES; });
}

}  // namespace gui_test

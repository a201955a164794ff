#pragma once
// The two lookup menus (ways to find subreddits, ways to find redditors)
// and the redditor list their results and a subreddit's moderators show in.

#include <wx/listctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/reddit/fwd.h"
#include "program/frame/screen.h"
#include "program/directory/directory_fetch.h"

class ListView;

namespace directory {

class DirectoryOpener;

// A menu of ways to look something up: a label and a list whose last row
// is "Back."; Escape goes home.
class LookupMenu : public Screen {
 public:
  LookupMenu(wxWindow* parent, const std::string& help, const std::string& caption,
             const std::vector<std::string>& rows);
  ListView* list() const { return rlist_; }
  void on_return() override;

 protected:
  virtual void run_row(long row) = 0;

  ListView* rlist_;
};

class SubredditLookupMenu : public LookupMenu {
 public:
  SubredditLookupMenu(wxWindow* parent, DirectoryOpener& opener);

 protected:
  void run_row(long row) override;

 private:
  // Gathers the lookup's subreddits on a worker, then opens their list
  // over this menu; `failure` is said when they cannot be gathered.
  void prepared(std::function<std::vector<reddit::ThingPtr>()> fetch, const char* failure);

  DirectoryOpener& opener_;
};

class RedditorLookupMenu : public LookupMenu {
 public:
  RedditorLookupMenu(wxWindow* parent, DirectoryOpener& opener);

 protected:
  void run_row(long row) override;

 private:
  DirectoryOpener& opener_;
};

// People, sorted by name, then "Back.": Enter on a redditor opens the
// profile, on a profile subreddit its posts.
class RedditorListScreen : public Screen {
 public:
  // `code` 0: the result of the redditor lookup; 1: a subreddit's moderators.
  RedditorListScreen(wxWindow* parent, DirectoryOpener& opener, int code);
  ListView* list() const { return rlist_; }
  int kl() const { return kl_; }
  const std::vector<reddit::ThingPtr>& choices() const { return choices_; }

  // Reads `source` on a worker; `ready` runs once the rows are in, `failed`
  // when they cannot be read.
  void load(directory::Source source, std::function<void(RedditorListScreen&)> ready,
            std::function<void(RedditorListScreen&, std::exception_ptr)> failed);
  // Enter (on `row`) and Escape (no row: -1).
  void view_user2(long row);

  void on_return() override;

 private:
  void add_rows(std::vector<directory::PersonRow> rows);

  DirectoryOpener& opener_;
  int kl_;
  ListView* rlist_;
  std::vector<reddit::ThingPtr> choices_;
};

}  // namespace directory

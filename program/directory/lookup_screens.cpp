// The lookup menus and the redditor list.

#include "program/directory/lookup_screens.h"

#include <wx/msgdlg.h>

#include "appglobals/appglobals.h"
#include "platform/reddit/names.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/subreddits.h"
#include "platform/reddit/things.h"
#include "program/toolkit/a11y.h"
#include "program/core/action.h"
#include "program/frame/app_window.h"
#include "program/frame/navigator.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/frame/loader.h"
#include "program/frame/prompt.h"
#include "program/core/routes.h"
#include "program/directory/common.h"
#include "program/directory/directory_model.h"
#include "program/directory/directory_opener.h"
#include "program/directory/layout.h"

namespace directory {

using appglobals::g;

namespace {

// How many subreddits or profiles a lookup lists: one full page.
constexpr int kLookupSize = 100;

constexpr const char* kSubredditMenuHelp =
    "This is a menu of ways to look up a sbureddit. Use your arrow keys and enter to move through the list. to go "
    "back, press escape.";
constexpr const char* kRedditorMenuHelp =
    "This is a list of ways you can look up a redditor. Use your arrow keys to navigate and then press enter. Press "
    "escape to go back.";
constexpr const char* kRedditorListHelp =
    "this is a list of redditors. Press enter on a redditor to open their profile. Press escape to go back.";
constexpr const char* kListFailed = "An error occurred while fetching your requested subreddit list.";

template <class Row>
std::vector<std::string> row_texts(const std::vector<Row>& rows) {
  // Keeps the table's order, so a position in the result is also the index that run_row looks up
  // in the table.
  std::vector<std::string> out;
  for (const Row& r : rows) out.emplace_back(r.text);
  return out;
}

// A listing read to its end, as a lookup's source.
directory::Source read_whole(reddit::ListingPtr listing) {
  // Nothing is read here: all() runs when the loader calls the returned function. The listing
  // pointer is captured by value, so it stays usable after the caller has returned.
  return [listing] { return listing->all(); };
}

}  // namespace

// ---- a lookup menu ----

LookupMenu::LookupMenu(wxWindow* parent, const std::string& help, const std::string& caption,
                       const std::vector<std::string>& rows)
    : Screen(parent, help) {
  ScreenRow row(this);
  row.label(caption);
  rlist_ = new ListView(this, "Screen Selection.");
  row.add(rlist_);
  // Rows go in at their own index, so the index of an activated row can be passed to run_row
  // unchanged.
  for (std::size_t i = 0; i < rows.size(); ++i) rlist_->InsertItem(static_cast<long>(i), rows[i]);
  rlist_->Focus(0);
  // run_row is the derived menu's. Binding it in this base constructor works because the call is
  // made only when a row is activated, after the whole object has been built.
  rlist_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { run_row(e.GetIndex()); });
  // The caption beside the list is a separate control, so the list gets the same text as its own
  // name for a screen reader.
  set_accessible_name(rlist_, caption);
  row.done();
  set_first_focus(rlist_);
  // Escape does what the menus' "Back." row does.
  set_keys({{wxACCEL_NORMAL, WXK_ESCAPE, "lookup.gohome", [this](wxCommandEvent&) { directory::close_screen(this); }}});
}

// Only the focus moves to the list; the focused row is not reset, so the user comes back to the
// entry they chose.
void LookupMenu::on_return() { rlist_->SetFocus(); }

// ---- ways to find subreddits ----

SubredditLookupMenu::SubredditLookupMenu(wxWindow* parent, DirectoryOpener& opener)
    : LookupMenu(parent, kSubredditMenuHelp, "Subreddit lookup options.", row_texts(directory::subreddit_lookup_rows())),
      opener_(opener) {}

// Runs `fetch` while the menu stays open and opens a list only when it succeeds, so a failure is
// reported at the menu and no empty list appears. This differs from handing list_lookup a listing,
// which is read after the list screen has been made. `failure` is kept as a bare pointer until the
// load ends, so it must be a string that lives that long, such as a literal.
void SubredditLookupMenu::prepared(std::function<std::vector<reddit::ThingPtr>()> fetch, const char* failure) {
  load_async(
      *this, std::move(fetch),
      [this](SubredditLookupMenu& s, std::vector<reddit::ThingPtr> found) {
        // Only over this menu: the user may have gone elsewhere meanwhile.
        if (opener_.window().navigator().current() != &s) return;
        // The new list's loader gets a source that returns the things already found, so they are
        // not fetched a second time.
        opener_.list_lookup([found] { return found; });
      },
      [failure](SubredditLookupMenu&, std::exception_ptr e) { send_error2(e, failure); },
      LoadOptions{directory::kWaiting});
}

void SubredditLookupMenu::run_row(long row) {
  using directory::SubredditLookup;
  const auto& rows = directory::subreddit_lookup_rows();
  // An index outside the table does nothing. The negative case is tested before the cast, since -1
  // as an unsigned value would be a huge number.
  if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) return;
  SubredditLookup kind = rows[static_cast<std::size_t>(row)].kind;
  // Handled before the session is looked at, so the way back works without one too.
  if (kind == SubredditLookup::back) {
    directory::close_screen(this);
    return;
  }
  reddit::RedditPtr session = g.reddit.get();
  if (!session) return;
  reddit::Subreddits subs(session);
  const reddit::ListingParams page{.limit = kLookupSize};
  switch (kind) {
    case SubredditLookup::defaults:
      opener_.list_lookup(read_whole(subs.default_(page)));
      return;
    case SubredditLookup::popular:
      opener_.list_lookup(read_whole(subs.popular(page)));
      return;
    case SubredditLookup::premium:
      opener_.list_lookup(read_whole(subs.premium(page)));
      return;
    case SubredditLookup::moderated:
      // Takes no page limit, unlike the other listings of this menu.
      opener_.list_lookup(read_whole(subs.moderated()));
      return;
    case SubredditLookup::search: {
      std::string query = ask("Please enter something to search for.");
      // An empty answer ends here without a message, and the menu stays as it was.
      if (query.empty()) return;
      opener_.list_lookup(read_whole(subs.search(query, page)));
      return;
    }
    case SubredditLookup::recommended: {
      // Read now and captured, so the work function does not touch g. It may be null; `like` then
      // stays empty and the recommendations are asked for with no names to go by.
      reddit::MultiredditPtr stream = g.stream.get();
      prepared(
          [session, stream] {
            std::vector<std::string> like;
            if (stream)
              for (const reddit::SubredditPtr& s : stream->subreddits()) like.push_back(s->display_name());
            std::vector<reddit::ThingPtr> out;
            for (auto& s : reddit::Subreddits(session).recommended(like)) out.push_back(s);
            return out;
          },
          kListFailed);
      return;
    }
    case SubredditLookup::random:
      // Wrapped in a vector of one, so that a single subreddit goes through the same list screen
      // as a longer result.
      prepared([session] { return std::vector<reddit::ThingPtr>{reddit::Subreddits(session).random()}; },
               kListFailed);
      return;
    case SubredditLookup::create: {
      std::string answer = ask("Please enter the name of the subreddit you wish to create.");
      if (answer.empty()) return;
      std::string name = reddit::typed_name(answer, 'r');
      // Checked before any request is made. The name tested and later sent is the one typed_name
      // returned, not the raw answer.
      if (!reddit::is_new_subreddit_name(name)) {
        show_dialog("I couldn't create that subreddit. A new subreddit's name is 3 to 21 letters, digits or "
                    "underscores, and does not begin with an underscore.",
                    "Oops!", directory::kInfoBox);
        return;
      }
      // The work function holds its own copies of the session and the name. Success and failure
      // are both told as an outcome, and no list is opened, so the user remains at this menu.
      act(
          *this, [session, name] { reddit::Subreddits(session).create(name); },
          [](SubredditLookupMenu*) { return Outcome::shown("Subreddit created!", "Great!", directory::kInfoBox); },
          [](SubredditLookupMenu*, std::exception_ptr e) {
            return Outcome::failed(e, "I couldn't create that subreddit.");
          },
          directory::kWaiting);
      return;
    }
    case SubredditLookup::by_name: {
      std::string answer = ask("Please enter the name of a subreddit.");
      if (answer.empty()) return;
      std::string name = reddit::typed_name(answer, 'r');
      // A different check from the one for creating: as the two messages put it, a new name must
      // have 3 to 21 characters and no leading underscore, while an existing one is held only to
      // its letters, digits and underscores.
      if (!reddit::is_subreddit_name(name)) {
        show_dialog("I couldn't find a subreddit by that name. A subreddit's name is letters, digits and "
                    "underscores.",
                    "Oops!", directory::kInfoBox);
        return;
      }
      prepared(
          [session, name] {
            reddit::SubredditPtr sub = session->subreddit(name);
            sub->fullname();  // fetches it: a name Reddit does not know fails here
            return std::vector<reddit::ThingPtr>{sub};
          },
          "I couldn't find a subreddit by that name.");
      return;
    }
    // Already dealt with above the session check; listed so that the switch covers each kind.
    case SubredditLookup::back:
      return;
  }
}

// ---- ways to find redditors ----

RedditorLookupMenu::RedditorLookupMenu(wxWindow* parent, DirectoryOpener& opener)
    : LookupMenu(parent, kRedditorMenuHelp, "Redditor lookup options.", row_texts(directory::redditor_lookup_rows())),
      opener_(opener) {}

// Goes through the same steps as the subreddit menu: range check, "Back." before the session is
// needed, then the chosen lookup. The results open with code 0, which puts the list in this menu's
// place.
void RedditorLookupMenu::run_row(long row) {
  using directory::RedditorLookup;
  const auto& rows = directory::redditor_lookup_rows();
  if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) return;
  RedditorLookup kind = rows[static_cast<std::size_t>(row)].kind;
  if (kind == RedditorLookup::back) {
    directory::close_screen(this);
    return;
  }
  reddit::RedditPtr session = g.reddit.get();
  if (!session) return;
  const reddit::ListingParams page{.limit = kLookupSize};
  switch (kind) {
    case RedditorLookup::popular:
      opener_.list_users(read_whole(session->redditors().popular(page)), 0);
      return;
    case RedditorLookup::search:
      // Searched as typed, an empty answer too.
      opener_.list_users(read_whole(session->redditors().search(ask("Please enter a name to look up."), page)), 0);
      return;
    case RedditorLookup::by_name: {
      std::string name = reddit::typed_name(ask("Please enter a name."), 'u');
      // A name that cannot belong to a redditor is turned down here, before anything is asked of
      // Reddit.
      if (!reddit::is_redditor_name(name)) {
        show_dialog("I could not find that person. A user name is letters, digits, underscores and hyphens.",
                    "Oops!", directory::kInfoBox);
        return;
      }
      load_async(
          *this,
          [session, name] {
            reddit::RedditorPtr user = session->redditor(name);
            // Fetched here: a name Reddit does not know fails (NotFound).
            // What else the answer holds is the profile's to read: a
            // suspended account's names it and gives little more.
            user->fetch();
            return user;
          },
          [this](RedditorLookupMenu& s, reddit::RedditorPtr user) {
            // list_users with code 0 takes the place of a screen instead of covering it, so a late
            // answer may go ahead only while this menu is the current screen.
            if (opener_.window().navigator().current() != &s) return;
            // The redditor just fetched becomes a list of one row; choosing that row opens the
            // profile.
            opener_.list_users([user] { return std::vector<reddit::ThingPtr>{user}; }, 0);
          },
          [](RedditorLookupMenu&, std::exception_ptr e) { send_error2(e, "I could not find that person."); },
          LoadOptions{directory::kWaiting});
      return;
    }
    case RedditorLookup::back:
      return;
  }
}

// ---- the redditor list ----

RedditorListScreen::RedditorListScreen(wxWindow* parent, DirectoryOpener& opener, int code)
    : Screen(parent, kRedditorListHelp), opener_(opener), kl_(code) {
  ScreenRow row(this);
  row.label("Redditors.");
  rlist_ = new ListView(this, "Screen Selection.");
  row.add(rlist_);
  // Inserted first but ends up last: add_rows puts its rows in from index 0 and pushes this one
  // down. With three redditors it moves from row 0 to row 3.
  rlist_->InsertItem(0, "Back.");
  rlist_->Focus(0);
  rlist_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { view_user2(e.GetIndex()); });
  set_accessible_name(rlist_, "Redditors.");
  row.done();
  set_first_focus(rlist_);
  // -1 stands for "Back." in view_user2, wherever that row is at the moment.
  set_keys({{wxACCEL_NORMAL, WXK_ESCAPE, "redditors.back", [this](wxCommandEvent&) { view_user2(-1); }}});
}

void RedditorListScreen::load(directory::Source source, std::function<void(RedditorListScreen&)> ready,
                              std::function<void(RedditorListScreen&, std::exception_ptr)> failed) {
  // `source` is moved into the work function, and read_people turns what it gives into rows. On
  // success the rows are added before `ready` runs, so a caller that shows the screen there shows
  // it complete. On failure no rows are added and the caller decides whether the screen is shown
  // or dropped.
  load_async(
      *this, [source = std::move(source)] { return directory::read_people(source); },
      [ready](RedditorListScreen& s, std::vector<directory::PersonRow> rows) {
        s.add_rows(std::move(rows));
        ready(s);
      },
      [failed](RedditorListScreen& s, std::exception_ptr e) { failed(s, e); });
}

void RedditorListScreen::add_rows(std::vector<directory::PersonRow> rows) {
  // An empty result is spoken, since the list then holds nothing but "Back." and would not explain
  // itself.
  if (rows.empty()) speak_outcome("No redditors were found.");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // choices_[i] must stay the item behind row i, as view_user2 looks it up by row number. This
    // holds for one call per screen: a second would insert its texts at the top again while
    // choices_ grew at its end.
    choices_.push_back(rows[i].item);
    rlist_->InsertItem(static_cast<long>(i), rows[i].text);
  }
  // Puts the focus on the first redditor, or on "Back." when there are none.
  rlist_->Focus(0);
  Refresh();
}

void RedditorListScreen::view_user2(long row) {
  // The row after the last choice is "Back.", and -1 from Escape is mapped to it. With three
  // choices, rows 0 to 2 are items, and both 3 and -1 take the way back.
  std::size_t i = row < 0 ? choices_.size() : static_cast<std::size_t>(row);
  if (i >= choices_.size()) {
    // With code 0 this list took the lookup menu's place, so there is no menu underneath to
    // uncover. With another code, closing the list brings back the screen it was opened over.
    if (kl_ == 0) {
      // A new lookup menu in this list's place.
      auto* menu = new RedditorLookupMenu(&opener_.window(), opener_);
      opener_.window().navigator().replace(menu);
    } else {
      directory::close_screen(this);
    }
    return;
  }
  const reddit::ThingPtr& item = choices_[i];
  // The item's real type decides what opens: a subreddit goes to the post listing under the text
  // its row shows, a redditor to the profile. An item of neither type does nothing.
  if (auto sub = std::dynamic_pointer_cast<reddit::Subreddit>(item)) {
    go(routes().listing, &ListingRoutes::browse_sub, rlist_->GetItemText(static_cast<long>(i)), appglobals::PostSource{sub, std::nullopt, std::nullopt},
       2, std::optional<std::string>());
  } else if (auto user = std::dynamic_pointer_cast<reddit::Redditor>(item)) {
    // The 2 tells the profile that it was opened from a list of people.
    opener_.view_user(user, 2);
  }
}

void RedditorListScreen::on_return() { rlist_->SetFocus(); }

}  // namespace directory

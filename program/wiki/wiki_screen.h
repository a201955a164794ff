#pragma once
// What every wiki screen is: a screen made hidden that loads what it shows
// and is shown by its opener once that has come (wiki_opener.h), and
// whose Reddit actions (action.h) run one at a time.
//
//   class WikiPageView : public WikiScreen { ... };
//   auto* view = new WikiPageView(opener, page);    // hidden
//   opener.begin(view, WikiOpener::Place::over, "Loading the wiki page.");
//   view->load();                                    // its delivery calls opener.present(view)

#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "program/core/action.h"
#include "program/core/discard_guard.h"
#include "program/frame/loader.h"
#include "program/frame/screen.h"

class wxBoxSizer;

namespace wiki {

class WikiOpener;

class WikiScreen : public Screen {
 public:
  WikiScreen(WikiOpener& opener, const std::string& help);

  WikiOpener& opener() const { return opener_; }
  // Whether an action of this screen is waiting for Reddit.
  bool busy() const { return busy_; }

 protected:
  // An action of the screen (action.h): `done(screen, result)` and
  // `failed(screen, error)` return its outcome; the screen is null once it
  // has closed. While one runs, another is refused with a spoken word, so
  // that a key pressed twice never sends twice, and the boxes the screen's
  // discard guard watches take no edits (discard_guard.h `hold`): what a
  // save sends is what the screen closes with. A send of what the boxes
  // hold (Carries::the_boxes) is kept as one text should the program close
  // before Reddit answers (ActOptions::keeping).
  template <class S, class Work, class Done, class Failed>
  void send(S& self, Work work, Done done, Failed failed, Carries carries = Carries::nothing_typed) {
    if (refused_while_busy()) return;
    ActOptions options{"Waiting for Reddit."};
    if (DiscardGuard* guard = DiscardGuard::of(this); guard && carries == Carries::the_boxes)
      options = std::move(options).keeping(*guard);
    set_busy(true);
    ::act(
        self, std::move(work),
        [done = std::move(done)](S* s, auto result) mutable {
          if (s) static_cast<WikiScreen*>(s)->set_busy(false);
          return done(s, std::move(result));
        },
        [failed = std::move(failed)](S* s, std::exception_ptr e) {
          if (s) static_cast<WikiScreen*>(s)->set_busy(false);
          return failed(s, e);
        },
        std::move(options));
  }
  // Says so and answers true while an action runs.
  bool refused_while_busy() const;
  // The answer to its action closes the screen, wherever the user is by
  // then, asking nothing (Navigator::close_answered): what the boxes held
  // went with the send.
  void close_answered();

 private:
  void set_busy(bool busy);

  WikiOpener& opener_;
  bool busy_ = false;
};

// The layout every wiki screen has: its controls side by side in one row,
// labels at their size and the rest sharing the width.
wxBoxSizer* wiki_row(wxWindow* screen);

}  // namespace wiki

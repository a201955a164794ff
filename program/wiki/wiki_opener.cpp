// The wiki opener: opening the wiki's screens once what they show has
// come, and what they share.

#include "program/wiki/wiki_opener.h"

#include <wx/timer.h>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/subreddit.h"
#include "platform/reddit/wiki_page.h"
#include "program/frame/app_window.h"
#include "program/core/feedback.h"
#include "program/wiki/new_page.h"
#include "program/wiki/page_editor.h"
#include "program/wiki/page_editors.h"
#include "program/wiki/revisions.h"

namespace wiki {

using appglobals::g;

namespace {

constexpr int kWaitMs = 1000;

// A wiki screen a new one of its kind takes the place of: one page view,
// one page list, one editor at a time.
bool same_kind(const Screen* a, const Screen* b) {
  // Both screens must be of the same class. A revisions list, revision view, editors list or
  // new-page form matches nothing, so present() closes no earlier one of those.
  return (dynamic_cast<const WikiPageList*>(a) && dynamic_cast<const WikiPageList*>(b)) ||
         (dynamic_cast<const WikiPageEditor*>(a) && dynamic_cast<const WikiPageEditor*>(b)) ||
         (dynamic_cast<const WikiPageView*>(a) && dynamic_cast<const WikiPageView*>(b));
}

}  // namespace

WikiOpener::WikiOpener(AppWindow& window) : w_(window) {}

// Defined here, where wxTimer is a complete type; the header only declares it, and the unique_ptr
// needs the full type to delete it.
WikiOpener::~WikiOpener() = default;

// ---- ways in ----

void WikiOpener::show_wiki_page(const reddit::SubredditPtr& subreddit, int actual) {
  if (!subreddit) return;
  wikiactual = actual;
  wikifrom = actual;
  wiki = subreddit->wiki();
  auto* view = new WikiPageView(*this, wiki->page("index"), true);
  begin(view, Place::over, "Loading the wiki.");
  view->load();
}

void WikiOpener::show_wiki_page(const reddit::WikiPagePtr& page, int actual) {
  if (!page) return;
  wikiactual = actual;
  // A page chosen in the page list comes with 2 and must not hide the starting point: a wiki
  // opened with 3 then has wikiactual 2 and wikifrom still 3.
  if (actual != 2) wikifrom = actual;
  wiki = page->subreddit()->wiki();
  auto* view = new WikiPageView(*this, page, false);
  // One page view at a time: a page opened from a page view takes its place.
  Place place = dynamic_cast<WikiPageView*>(w_.navigator().current()) ? Place::instead : Place::over;
  begin(view, place, "Loading the page.");
  view->load();
}

// ---- between the wiki's screens ----

void WikiOpener::list_wiki(const reddit::SubredditWiki& of) {
  wiki = of;
  auto* list = new WikiPageList(*this, of);
  Place place = dynamic_cast<WikiPageView*>(w_.navigator().current()) ? Place::instead : Place::over;
  begin(list, place, "Loading the wiki's pages.");
  list->load();
}

void WikiOpener::index_unreadable(WikiPageView& view) {
  // A view that is no longer awaited has been superseded, so its failure must not put a page list
  // in place of what the user asked for since.
  if (pending_.get() != &view) {
    destroy_later(&view);
    return;
  }
  // Awaited for the same opener, in the same place, with the wait going on.
  auto* list = new WikiPageList(*this, view.page()->subreddit()->wiki());
  // Set directly, not through begin(), which would record the current screen as a new opener and
  // start the wait again. It also comes before the view is destroyed, so the weak reference
  // already points at the list.
  pending_ = list;
  destroy_later(&view);
  list->load();
}

void WikiOpener::editwikipage(const reddit::WikiPagePtr& page, int which) {
  if (!page) return;
  num = which;
  auto* editor = new WikiPageEditor(*this, page, which);
  begin(editor, Place::over, "Loading the page.");
  editor->load();
}

void WikiOpener::newpage() {
  WikiPageList* list = wpanel();
  if (!list) return;
  auto* form = new WikiNewPage(*this, list->wiki());
  // The form has nothing to load, so it is presented at once. It still goes through begin(),
  // because present() drops any screen that is not the pending one.
  begin(form, Place::over, "");
  present(form);
}

void WikiOpener::revisionsp() {
  if (!cur_page) return;
  auto* list = new WikiRevisions(*this, cur_page);
  begin(list, Place::over, "Loading the revisions.");
  list->load();
}

void WikiOpener::editorsw() {
  if (!cur_page) return;
  auto* list = new WikiEditors(*this, cur_page);
  begin(list, Place::over, "Loading the page's editors.");
  list->load();
}

void WikiOpener::view_revision(const reddit::WikiPagePtr& which) {
  if (!which) return;
  revision = which;
  auto* view = new WikiRevisionView(*this, which);
  begin(view, Place::over, "Loading the revision.");
  view->load();
}

void WikiOpener::page_saved(const reddit::WikiPagePtr& page, const std::string& markdown, int which) {
  WikiPageView* view = wppanel();
  // Only an edit started from the page view (1) updates it; one from the page list (2) leaves an
  // open view's text alone.
  if (which != 1 || !view || !page) return;
  const reddit::WikiPagePtr& shown = view->page();
  // Compared by subreddit and name, as the saved page may be another object than the one the view
  // holds.
  if (shown && shown->subreddit() == page->subreddit() && shown->name() == page->name()) view->show_text(markdown);
}

void WikiOpener::page_created(const reddit::WikiPagePtr& page, const std::string& title) {
  if (WikiPageList* list = wpanel()) list->add_page(page, title);
}

// ---- shown once loaded ----

void WikiOpener::begin(WikiScreen* screen, Place place, const std::string& waiting) {
  // A superseded screen was never handed to the navigator, so it is destroyed here. The second
  // test keeps a screen that is begun twice from destroying itself.
  if (WikiScreen* earlier = pending_.get(); earlier && earlier != screen) destroy_later(earlier);
  Screen* current = w_.navigator().current();
  pending_ = screen;
  pending_place_ = place;
  pending_opener_ = current;
  // The weak reference turns null when the opener is destroyed, which would look the same as
  // having had no opener; this flag tells present() which it was.
  pending_had_opener_ = current != nullptr;
  pending_waiting_ = waiting;
  if (!waiting_) {
    waiting_ = std::make_unique<wxTimer>();
    // Bound once and kept: the handler reads the pending fields when it fires, so it speaks for
    // the latest screen begun, not the one that created the timer.
    waiting_->Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      // Only while the user is still where the wiki was asked for, and its
      // load has not ended (a failure may still be up).
      if (pending_ && pending_->loading() && !pending_waiting_.empty() &&
          w_.navigator().current() == pending_opener_.get())
        speak(pending_waiting_);
    });
  }
  // Starting a running timer restarts it, so each opening gets its own full second.
  waiting_->StartOnce(kWaitMs);
}

bool WikiOpener::present(WikiScreen* screen) {
  if (!screen) return false;
  // The load of a dropped screen can still end and call here; the wait for the newer screen is
  // left untouched.
  if (pending_.get() != screen) {
    destroy_later(screen);
    return false;
  }
  // Cleared before the navigator takes the screen over; otherwise the next begin() would destroy a
  // screen that is on show.
  pending_ = nullptr;
  if (waiting_) waiting_->Stop();
  Navigator& nav = w_.navigator();
  Screen* opener = pending_opener_.get();
  // With an opener, that same screen must be alive and current; without one, there must still be
  // no current screen.
  bool still_there = pending_had_opener_ ? (opener && nav.current() == opener) : nav.current() == nullptr;
  if (!still_there) {
    // The user has gone elsewhere meanwhile: nothing jumps in front of them.
    destroy_later(screen);
    return false;
  }
  Place place = pending_place_;
  // One of each kind: an earlier one below is closed, not left behind.
  for (Screen* old : {static_cast<Screen*>(wpanel()), rewpanel(), static_cast<Screen*>(wppanel())}) {
    if (!old || old == screen || !same_kind(old, screen)) continue;
    // An earlier screen that is also the opener is replaced rather than closed here. For example,
    // a page list asked for from a page list begins as "over" and becomes "instead", so going back
    // does not meet the old list.
    if (old == opener) {
      place = Place::instead;
    } else {
      nav.close(old);
    }
  }
  // Set only for a page view that is really shown, so a load that is dropped does not change the
  // page the moderator tools act on.
  if (auto* view = dynamic_cast<WikiPageView*>(screen)) cur_page = view->page();
  // With no opener there is nothing to replace, so the screen is pushed even when "instead" was
  // asked for.
  if (place == Place::instead && pending_had_opener_) {
    nav.replace(screen);
  } else {
    nav.push(screen);
  }
  return true;
}

WikiPageView* WikiOpener::wppanel() const { return w_.navigator().find<WikiPageView>(); }
WikiPageList* WikiOpener::wpanel() const { return w_.navigator().find<WikiPageList>(); }

Screen* WikiOpener::ewpanel() const {
  return w_.navigator().find_if([](Screen* s) {
    return dynamic_cast<WikiRevisions*>(s) != nullptr || dynamic_cast<WikiEditors*>(s) != nullptr;
  });
}

Screen* WikiOpener::rewpanel() const {
  return w_.navigator().find_if([](Screen* s) {
    return dynamic_cast<WikiRevisionView*>(s) != nullptr || dynamic_cast<WikiPageEditor*>(s) != nullptr ||
           dynamic_cast<WikiNewPage*>(s) != nullptr;
  });
}

ListView* WikiOpener::pages() const {
  WikiPageList* list = wpanel();
  return list ? list->list() : nullptr;
}

ListView* WikiOpener::editors() const {
  Screen* s = ewpanel();
  if (auto* r = dynamic_cast<WikiRevisions*>(s)) return r->list();
  if (auto* e = dynamic_cast<WikiEditors*>(s)) return e->list();
  return nullptr;
}

// The wait is stopped only if it belongs to this screen; the screen itself is destroyed either
// way.
void WikiOpener::abandon(WikiScreen* screen) {
  if (pending_.get() == screen) {
    pending_ = nullptr;
    if (waiting_) waiting_->Stop();
  }
  destroy_later(screen);
}

void WikiOpener::clear_wiki() {
  // An awaited screen is not yet on the navigator, so closing the open screens would not reach it.
  if (pending_) destroy_later(pending_.get());
  pending_ = nullptr;
  pending_opener_ = nullptr;
  if (waiting_) waiting_->Stop();
  wiki.reset();
  cur_page = nullptr;
  revision = nullptr;
  wikiactual = 0;
  wikifrom = 0;
  num = 0;
  g.pages.clear();
}

}  // namespace wiki

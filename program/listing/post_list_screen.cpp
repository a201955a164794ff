// The post list screen: its controls, its keys, and how its rows are loaded
// (the first page, refills, "Load More.", sorts) and opened.

#include "program/listing/post_list_screen.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <memory>

#include "platform/common/log.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "program/toolkit/a11y.h"
#include "program/frame/navigator.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/frame/loader.h"
#include "program/core/routes.h"
#include "program/core/sortchoice.h"
#include "program/core/workers.h"

namespace listing {

using appglobals::g;

namespace {

constexpr const char* kPostListHelp =
    "This is a list of posts. Open the post by pressing enter on it. you can also see more options with the post by "
    "pressing the context key, (f10 on some systems) such as reporting, cross posting, awarding and editing. to "
    "upvote this post, press control up arrow. To downvote this post, press control down arrow. To clear your vote, "
    "press control backspace.";
// A "Load More." whose page brought nothing: the rows stay as they were.
constexpr const char* kNoMorePosts = "No more posts.";

}  // namespace

// ---- the list control as rows ----

// ---- the screen ----

PostListScreen::PostListScreen(wxWindow* parent, int backto, appglobals::PostSource source)
    : Screen(parent, kPostListHelp),
      backto(backto),
      source_(std::move(source)),
      front_(listing::is_front(source_)),
      model_(rows_, g.subrc) {
  SetWindowStyleFlag(GetWindowStyleFlag() | wxWANTS_CHARS);
  SetBackgroundColour(wxColour("white"));
  auto* column = new wxBoxSizer(wxVERTICAL);
  row_sizer_ = new wxBoxSizer(wxHORIZONTAL);
  add_to_row(row_sizer_, new wxStaticText(this, wxID_ANY, "Subreddit content."), 0);
  creddit_ = new ListView(this, "Post list.");
  rows_.attach(creddit_);
  add_to_row(row_sizer_, creddit_, 1);
  creddit_->Bind(wxEVT_LIST_ITEM_ACTIVATED,
                 [this](wxListEvent& e) { pre_thread(e.GetIndex(), u8(e.GetText()), false); });
  creddit_->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) {
    play_vote(e.GetIndex());
    e.Skip();
  });
  creddit_->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent&) { submissioncontext(); });

  add_to_row(row_sizer_, new wxStaticText(this, wxID_ANY, "Sort by."), 0);
  sort_by_ = new ListView(this, "Screen Selection.");
  add_to_row(row_sizer_, sort_by_, 1);
  sort_by_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { change_sort(u8(e.GetText())); });
  set_accessible_name(sort_by_, "Sort by.");
  const auto& labels = sort_labels();
  for (std::size_t i = 0; i < labels.size(); ++i) sort_by_->InsertItem(static_cast<long>(i), labels[i]);
  appglobals::SortChoice current = convert_choice(g.sort_preference.get());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (convert_choice(labels[i]) == current) {
      sort_by_->Focus(static_cast<long>(i));
      break;
    }
  }
  column->Add(row_sizer_, 0, 0, 0);
  SetSizer(column);
  set_first_focus(creddit_);

  set_keys({
      {wxACCEL_CTRL, WXK_UP, "listing.upvote", [this](wxCommandEvent&) { upvote_submission(); }},
      {wxACCEL_CTRL, WXK_DOWN, "listing.downvote", [this](wxCommandEvent&) { downvote_submission(); }},
      {wxACCEL_CTRL, WXK_BACK, "listing.clearvote", [this](wxCommandEvent&) { clear_vote_submission(); }},
      {wxACCEL_CTRL, 't', "listing.report", [this](wxCommandEvent&) { report_submission(); }},
      {wxACCEL_NORMAL, WXK_DELETE, "listing.delete", [this](wxCommandEvent&) { delete_submission(); }},
      {wxACCEL_NORMAL, WXK_ESCAPE, "listing.goback", [this](wxCommandEvent&) { pre_thread(-1, "", true); }},
      {wxACCEL_ALT, 'n', "listing.newpost", [this](wxCommandEvent&) { new_post(); }},
      {wxACCEL_ALT, 's', "listing.search", [this](wxCommandEvent&) { search_r(); }},
  });

  wait_timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    // A load that has ended (its failure may still be up) waits for nothing.
    if (!opened_ && !token()->closed.load() && loading()) speak("Loading posts.");
  });
}

PostListScreen::~PostListScreen() = default;

void PostListScreen::open(const std::optional<std::string>& title, listing::ListingRequest request,
                          std::function<bool(PostListScreen&)> ready,
                          std::function<void(PostListScreen&, std::exception_ptr)> failed) {
  long gen = model_.start_fill();
  request_ = request;
  // Kept here, on the UI thread: the opener's handlers never go to the worker.
  ready_ = std::move(ready);
  failed_ = std::move(failed);
  reddit::RedditPtr session = g.reddit.get();
  appglobals::PostSource source = source_;
  bool front = front_;
  bool stickies_first = g.always_show_sticky.get() && !front;
  int limit = g.limit.get();
  wait_timer_.StartOnce(1000);
  load_async(*this, [=](const LoadTicket& t) {
    auto facts = workers::fork([session, source, title] { return listing::gather_facts(session, source, title); });
    auto fail = [t](std::exception_ptr e) {
      t.deliver<PostListScreen>([e](PostListScreen& s) {
        if (s.failed_) s.failed_(s, e);
      });
    };
    std::vector<listing::RowItem> stickies;
    if (stickies_first) stickies = listing::fetch_stickies(listing::subreddit_of(source), front);
    reddit::ListingPtr listing;
    try {
      listing = listing::make_listing(source, request, limit);
    } catch (...) {
      fail(std::current_exception());
      return;
    }
    bool first = true;
    listing::walk(
        listing, {}, front, [t] { return t.current(); },
        [&](listing::Batch batch) {
          auto b = std::make_shared<listing::Batch>(std::move(batch));
          if (!first) {
            t.deliver<PostListScreen>([gen, b](PostListScreen& s) { s.take_batch(gen, std::move(*b)); });
            return;
          }
          first = false;
          auto f = std::make_shared<listing::ScreenFacts>(facts.get());
          t.deliver<PostListScreen>([gen, b, f](PostListScreen& s) {
            s.facts_ = std::move(*f);
            s.opened_ = true;
            s.wait_timer_.Stop();
            set_accessible_name(s.creddit_, s.facts_.title);
            s.add_buttons();
            // Asked before the rows go in: a list that is not shown after
            // all must leave the shown one's items alone.
            if (!s.ready_ || !s.ready_(s)) return;
            s.take_batch(gen, std::move(*b));
            if (Navigator* nav = s.navigator()) nav->push(&s);
          });
        },
        listing::Batch{.stickies = stickies}, 100, fail);
  });
}

void PostListScreen::add_buttons() {
  struct Button {
    bool shown;
    const char* caption;
    void (PostListScreen::*handler)();
  };
  const listing::ScreenFacts& f = facts_;
  const Button all[] = {
      {f.can_post, "New Post.", &PostListScreen::new_post},
      {f.can_search, "Search.", &PostListScreen::search_r},
      {f.wiki, "Wiki.", &PostListScreen::view_wiki2},
      {f.rules, "Rules.", &PostListScreen::show_rules},
      {f.moderator, "Moderation.", &PostListScreen::mod_inbox},
      {f.collections_read && !f.collections.empty(), "View a collection.", &PostListScreen::pickcollection},
      {f.widgets, "Top and side bar items.", &PostListScreen::topside},
  };
  for (const Button& b : all) {
    if (!b.shown) continue;
    auto* button = new wxButton(this, wxID_ANY, b.caption);
    auto handler = b.handler;
    button->Bind(wxEVT_BUTTON, [this, handler](wxCommandEvent&) { (this->*handler)(); });
    add_to_row(row_sizer_, button, 1);
    buttons_.push_back(button);
  }
  Layout();
}

bool PostListScreen::take_batch(long gen, listing::Batch batch) {
  bool was_collection = model_.collection_mode();
  bool found_nothing = model_.paging() && batch.complete && batch.items.empty();
  bool filled = model_.filling();
  if (!model_.deliver(gen, std::move(batch))) return false;
  if (found_nothing) speak_outcome(kNoMorePosts);
  // New rows, a new name: a search's results, or the list's own posts
  // again (after a collection, or a sort after a search).
  if (filled) set_accessible_name(creddit_, gen == search_gen_ ? kSearchResults : facts_.title);
  else if (was_collection && !model_.collection_mode()) set_accessible_name(creddit_, facts_.title);
  if (sorted_words_ && sorted_words_->first == gen) {
    speak(sorted_words_->second);
    sorted_words_.reset();
  }
  return true;
}

void PostListScreen::show_listed_sort() {
  if (request_.kind != listing::ListingRequest::Kind::sorted) return;
  const auto& labels = sort_labels();
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (convert_choice(labels[i]) == request_.sort) {
      sort_by_->Focus(static_cast<long>(i));
      return;
    }
  }
}

void PostListScreen::start_walk(long gen, listing::ListingRequest request, std::optional<std::string> after,
                                std::vector<reddit::ThingPtr> on_screen, bool fill, std::string failure,
                                std::string refused) {
  appglobals::PostSource source = source_;
  bool front = front_;
  bool stickies_first = fill && g.always_show_sticky.get() && !front;
  int limit = g.limit.get();
  std::string typed = request.kind == listing::ListingRequest::Kind::search ? request.typed : "";
  LoadOptions options{fill ? "Loading posts." : "Loading more posts."};
  load_async(
      *this,
      [=](const LoadTicket& t) {
        // Nothing came: the rows, what "Load More." continues and the sort
        // shown stay as they were, and the user hears why.
        auto fail = [t, gen, typed](std::exception_ptr e, std::string words) {
          t.deliver<PostListScreen>([gen, e, words, typed](PostListScreen& s) {
            if (!s.model_.current(gen)) return;
            s.model_.stop();
            // The rows stay, and so does what they are called.
            if (gen == s.search_gen_) set_accessible_name(s.creddit_, s.name_before_search_);
            if (s.sorted_words_ && s.sorted_words_->first == gen) {
              s.sorted_words_.reset();
              s.show_listed_sort();
            }
            // The next search dialog starts with the query that failed.
            if (!typed.empty()) s.search_text_ = typed;
            send_error2(e, words);
          });
        };
        std::vector<listing::RowItem> stickies;
        if (stickies_first) stickies = listing::fetch_stickies(listing::subreddit_of(source), front);
        reddit::ListingPtr listing;
        try {
          listing = listing::make_listing(source, request, limit, after);
        } catch (...) {
          fail(std::current_exception(), refused);
          return;
        }
        auto shown = std::make_shared<const listing::ListingRequest>(request);
        listing::walk(
            listing, on_screen, front, [t] { return t.current(); },
            [t, gen, fill, shown](listing::Batch batch) {
              auto b = std::make_shared<listing::Batch>(std::move(batch));
              t.deliver<PostListScreen>([gen, fill, shown, b](PostListScreen& s) {
                // Once its rows are in, a refill is what the list shows.
                if (s.take_batch(gen, std::move(*b)) && fill) s.request_ = *shown;
              });
            },
            listing::Batch{.stickies = stickies}, 100, [fail, failure](std::exception_ptr e) { fail(e, failure); });
      },
      options);
}

void PostListScreen::fill_creddit(listing::ListingRequest request, const std::string& failure) {
  long gen = model_.start_fill();
  start_walk(gen, std::move(request), std::nullopt, {}, true, failure, failure);
}

listing::ListingRequest PostListScreen::callstr() const {
  long row = sort_by_->GetFocusedItem();
  if (row >= 0) return listing::sorted_request(convert_choice(sort_by_->GetItemText(row)));
  return listing::sorted_request(convert_choice(g.sort_preference.get()));
}

void PostListScreen::load_more() {
  const char* failure = "Doesn't look like I'm able to load more items right now!";
  if (model_.collection_mode()) return;
  std::vector<reddit::ThingPtr> items = g.subrc.get();
  std::string after;
  try {
    if (items.empty()) throw reddit::ClientException("there is no item to continue from");
    after = items.back()->fullname();
  } catch (...) {
    send_error2(std::current_exception(), failure);
    return;
  }
  // What the rows list goes on: the search, or the sort their page came in.
  // A post already listed gets no second row, however Reddit's pages moved.
  long gen = model_.start_more();
  start_walk(gen, request_, after, std::move(items), false, failure, failure);
}

void PostListScreen::change_sort(const std::string& label) {
  // Said only where the listing has no such sort: a page that fails is a
  // failure, and says its cause.
  const char* refused = "that sorting mode is not available here.";
  appglobals::SortChoice choice;
  try {
    choice = convert_choice(label);
  } catch (...) {
    send_error2(std::current_exception(), refused);
    return;
  }
  long gen = model_.start_fill();
  // Said when the list has the new order: the focus stays on the sorts.
  sorted_words_ = {gen, "Sorted by " + label + "."};
  start_walk(gen, listing::sorted_request(choice), std::nullopt, {}, true,
             "I couldn't load the posts sorted by " + label + ".", refused);
}

// ---- opening a row and leaving ----

reddit::ThingPtr PostListScreen::focused_item() const { return model_.item_at(creddit_->GetFocusedItem()); }

void PostListScreen::pre_thread(long row, const std::string& text, bool escape) {
  auto open_post = [](const reddit::ThingPtr& item) {
    reddit::SubmissionPtr post = std::dynamic_pointer_cast<reddit::Submission>(item);
    if (auto comment = std::dynamic_pointer_cast<reddit::Comment>(item)) {
      try {
        post = comment->submission();
      } catch (...) {
        send_error2(std::current_exception(), "I couldn't find the post of this comment.");
        return;
      }
    }
    if (post) go(routes().thread, &ThreadRoutes::view_thread, "the post screen.", post, 0);
  };
  long n = model_.items();
  // Escape names no row: it stands past the last post.
  if (escape) row = n;
  if (model_.collection_mode()) {
    if (escape || row >= n) {
      fill_creddit(callstr());
      return;
    }
    open_post(model_.item_at(row));
    return;
  }
  if (!escape && row >= n && text == listing::kLoadMore) {
    load_more();
    return;
  }
  if (n == 0 || (row >= n && (escape || text == listing::kBack))) {
    model_.stop();
    Navigator* nav = navigator();
    if (!nav) return;
    // The openers that wait below (subreddits, redditors, a profile, a post)
    // pass their own codes; any other code leads home, whatever lies between.
    if (backto == 0 || backto == 2 || backto == 4 || backto == 7)
      nav->close(this);
    else
      nav->home();
    return;
  }
  if (row >= 0 && row < n) open_post(model_.item_at(row));
}

void PostListScreen::on_return() { creddit_->SetFocus(); }

}  // namespace listing

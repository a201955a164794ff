// What the post list's keys, buttons and menu do to the post of a row or to
// the listing's subreddit: votes and their cues, report, delete, link
// flair, a new post, search, collections, and the rules, wiki, moderation
// and side bar screens. What the user asks Reddit to do is an action
// (action.h), whose outcome is told also once the list has closed; what a
// menu, dialog or screen needs first is a load in the side lane (loader.h).

#include <wx/msgdlg.h>

#include <algorithm>

#include "platform/common/log.h"
#include "platform/common/text.h"
#include "platform/reddit/collection.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "platform/reddit/widgets.h"
#include "platform/sound/sound.h"
#include "program/toolkit/a11y.h"
#include "program/core/action.h"
#include "program/frame/app_window.h"
#include "program/frame/loader.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/frame/prompt.h"
#include "program/core/routes.h"
#include "program/core/votes.h"
#include "program/listing/bars_model.h"
#include "program/listing/bars_screens.h"
#include "program/listing/post_list_screen.h"
#include "program/listing/search_dialog.h"

namespace listing {

using appglobals::g;

namespace {

constexpr long kInfo = wxOK | wxICON_INFORMATION;

void push(Screen* screen) {
  if (Navigator* nav = screen->navigator()) nav->push(screen);
}

using text::lower;

}  // namespace

// ---- votes and the selection cues ----

void PostListScreen::vote(reddit::VoteDirection direction) {
  reddit::ThingPtr item = model_.item_at(creddit_->GetFocusedItem());
  // The row shows the vote: a copy of its post, since the item itself may
  // be in the hands of a vote on its way. Its name was read before any
  // vote is shown.
  votes::cast(item, direction, votes::Target::post, [token = token(), item](std::optional<bool> likes) {
    if (auto* s = token->open<PostListScreen>()) s->show_vote(item->fullname(), likes);
  });
}

void PostListScreen::show_vote(const std::string& fullname, std::optional<bool> likes) {
  long at = model_.row_of(fullname);
  reddit::ThingPtr item = model_.item_at(at);
  auto* votable = dynamic_cast<reddit::Votable*>(item.get());
  if (!votable || votable->likes() == likes) return;
  if (auto copy = votes::with_likes(item, likes)) model_.replace(at, copy);
}

void PostListScreen::upvote_submission() { vote(reddit::VoteDirection::up); }
void PostListScreen::downvote_submission() { vote(reddit::VoteDirection::down); }
void PostListScreen::clear_vote_submission() { vote(reddit::VoteDirection::clear); }

void PostListScreen::play_vote(long row) {
  reddit::ThingPtr item = model_.item_at(row);
  auto post = std::dynamic_pointer_cast<reddit::Submission>(item);
  if (!post) return;
  try {
    if (post->num_comments() > 0 && g.hasmore1.get()) {
      if (AppWindow* w = app_window_ptr()) w->play_more();
    }
    if (facts_.me.empty()) return;
    reddit::Author author = post->author();
    if (author.is_redditor() && lower(author.redditor()->name()) == lower(facts_.me)) return;
    std::optional<bool> likes = post->likes();
    if (likes == std::optional<bool>(true)) play(cue("upvote"));
    else if (likes == std::optional<bool>(false)) play(cue("downvote"));
  } catch (const std::exception& e) {
    logging::info(std::string("no selection cue: ") + e.what());
  }
}

// ---- report and delete ----

void PostListScreen::report_submission() {
  reddit::ThingPtr item = focused_item();
  if (!item) return;
  std::string reason = ask("What is your reason for reporting?", "", "", true);
  if (reason.empty()) return;
  act(
      *this, [item, reason] { dynamic_cast<reddit::Reportable&>(*item).report(reason); },
      [](PostListScreen*) { return Outcome::shown("Report sent!", "Okay!"); },
      [reason](PostListScreen*, std::exception_ptr e) {
        return Outcome::failed_keeping(
            e, "The report did not go through.",
            reason);
      },
      ActOptions{}.keeping(reason));
}

void PostListScreen::delete_submission() {
  reddit::ThingPtr item = focused_item();
  if (!item) return;
  std::optional<int> answer =
      show_dialog("Are you sure you wish to delete this submission?", "Confirmation.", wxYES_NO);
  if (answer != std::optional<int>(wxYES)) return;
  act(
      *this, [item] { dynamic_cast<reddit::Deletable&>(*item).delete_(); },
      [](PostListScreen* s) {
        return Outcome::shown("Submission deleted.", "Okay!").then(on_window(s, [](PostListScreen& list) {
          list.fill_creddit(list.callstr());
        }));
      },
      [](PostListScreen*, std::exception_ptr e) { return Outcome::failed(e, "Unable to delete submission."); });
}

// ---- link flair ----

void PostListScreen::change_flair() {
  reddit::ThingPtr item = focused_item();
  reddit::SubredditPtr sub = listing::subreddit_of(source_);
  if (!item || !sub) return;
  std::string fullname;
  std::string post_subreddit;
  try {
    fullname = item->fullname();
    auto post = std::dynamic_pointer_cast<reddit::Submission>(item);
    post_subreddit = post ? post->subreddit()->display_name() : sub->display_name();
  } catch (const std::exception&) {
    return;
  }
  bool front = front_;
  reddit::RedditPtr session = g.reddit.get();
  load_async(
      *this, [sub] { return sub->flair().link_templates_user_selectable(); },
      [=](PostListScreen& s, std::vector<reddit::FlairTemplate> choices) {
        // Without a template to pick there is nothing to change.
        if (choices.empty()) return;
        if (!routes().choosers) {
          say_not_available("the flair chooser.");
          return;
        }
        std::vector<Routes::FlairTemplate> templates;
        for (const auto& c : choices) templates.push_back({c.text, c.id});
        std::optional<std::string> chosen = routes().choosers->launch_choose_flair(templates);
        if (!chosen) return;
        std::string template_id = *chosen;
        act(
            s,
            [=] {
              reddit::SubredditFlair(session, post_subreddit).select_link(fullname, template_id);
              // Fetched again by its id: a link post's address is another site.
              reddit::SubmissionPtr fresh = session->submission(fullname);
              fresh->fetch();
              return listing::RowItem{fresh, listing::row_text(fresh, front)};
            },
            [fullname](PostListScreen* s, listing::RowItem r) {
              long at = s ? s->model_.row_of(fullname) : -1;
              if (at >= 0) s->model_.replace(at, r.item, r.text);
              return Outcome::none();
            },
            [](PostListScreen*, std::exception_ptr e) {
              return Outcome::failed(e, "An error occurred while changing the flair.");
            });
      },
      [](PostListScreen&, std::exception_ptr e) {
        send_error2(e, "I couldn't get the link flairs of this subreddit.");
      },
      LoadOptions{.lane = lanes::side});
}

// ---- a new post ----

void PostListScreen::new_post() {
  std::optional<std::string> name = listing::display_name_of(source_);
  // Saved, upvoted and a redditor's posts name no place to post to.
  if (!name) return;
  if (!routes().compose) {
    say_not_available("the new-post dialog.");
    return;
  }
  reddit::RedditPtr session = g.reddit.get();
  reddit::SubredditPtr own = listing::subreddit_of(source_);
  std::string shown = *name;
  using Targets = Routes::SubredditRows;
  load_async(
      *this,
      [session, own, shown] {
        Targets rows;
        try {
          for (reddit::ThingPtr t : reddit::items(session->user().subreddits())) {
            if (auto sub = std::dynamic_pointer_cast<reddit::Subreddit>(t)) rows.emplace_back(sub, sub->display_name());
          }
          std::stable_sort(rows.begin(), rows.end(),
                           [](const auto& a, const auto& b) { return lower(a.second) < lower(b.second); });
        } catch (const std::exception& e) {
          // With nowhere else to post to, the failure is what the user hears.
          if (!own) throw;
          // A subreddit's own list can still post there.
          logging::warn(std::string("the subscriptions could not be read: ") + e.what());
          rows.clear();
        }
        int which = -1;
        for (std::size_t i = 0; i < rows.size(); ++i)
          if (rows[i].second == shown) which = static_cast<int>(i);
        // A list that is no subreddit (the front page) is nowhere to post:
        // the subscriptions alone, the first chosen.
        if (which < 0 && !own) return std::make_pair(rows, 0);
        if (which < 0) {
          rows.emplace_back(own, shown);
          which = static_cast<int>(rows.size()) - 1;
        }
        return std::make_pair(rows, which);
      },
      [](PostListScreen& s, std::pair<Targets, int> targets) {
        if (!routes().compose) return;
        int posted = routes().compose->launch_new_post(targets.first, targets.second, "", "", nullptr);
        if (posted == 1) s.fill_creddit(s.callstr());
      },
      [](PostListScreen&, std::exception_ptr e) { send_error2(e, "I couldn't fetch your subscriptions."); },
      LoadOptions{.waiting = "Loading your subreddits.", .lane = lanes::side});
}

// ---- search ----

void PostListScreen::search_r() {
  appglobals::PostSource searched = source_;
  // The front page's search is Reddit's whole, as on the web site.
  if (front_) {
    reddit::RedditPtr session = g.reddit.get();
    if (!session) return;
    searched.source = session->subreddit("all");
  }
  std::string name = accessible_name(creddit_);
  // Named before the dialog closes, so the focus comes back to what it
  // will show; a search that fails gives the list its name back.
  std::optional<listing::ListingRequest> request =
      do_search(searched, facts_.flairs, search_text_, [this] { set_accessible_name(creddit_, kSearchResults); });
  if (!request) return;
  // Kept again only should this search fail too.
  search_text_.clear();
  fill_creddit(*request);
  search_gen_ = model_.generation();
  name_before_search_ = name;
  creddit_->SetFocus();
}

// ---- the screens of the subreddit ----

void PostListScreen::view_wiki2() {
  if (auto sub = listing::subreddit_of(source_)) go(routes().wiki, &WikiRoutes::show_wiki_page, "the wiki.", sub, 3);
}

void PostListScreen::mod_inbox() {
  if (auto sub = listing::subreddit_of(source_)) go(routes().moderation, &ModerationRoutes::mod_inbox, "the moderation screen.", sub);
}

void PostListScreen::show_rules() {
  reddit::SubredditPtr sub = listing::subreddit_of(source_);
  if (!sub) return;
  load_async(
      *this,
      [sub] {
        try {
          return listing::rules_text(sub->rules().list());
        } catch (const std::exception& e) {
          logging::info(std::string("the rules could not be read: ") + e.what());
          return std::string(listing::kNoRules);
        }
      },
      [](PostListScreen& s, std::string text) {
        if (s.IsShown()) push(new RulesScreen(s.GetParent(), text));
      },
      [](PostListScreen&, std::exception_ptr) {}, LoadOptions{.waiting = "Loading the rules.", .lane = lanes::side});
}

void PostListScreen::topside() {
  reddit::SubredditPtr sub = listing::subreddit_of(source_);
  if (!sub) return;
  load_async(
      *this, [sub] { return listing::bar_items(sub->widgets().fetch()); },
      [](PostListScreen& s, std::vector<listing::BarItem> items) {
        if (s.IsShown()) push(new WidgetsScreen(s.GetParent(), std::move(items)));
      },
      [](PostListScreen&, std::exception_ptr e) {
        send_error2(e, "I couldn't get the top and side bar items of this subreddit.");
      },
      LoadOptions{.waiting = "Loading the top and side bar.", .lane = lanes::side});
}

// ---- collections ----

void PostListScreen::pickcollection() {
  reddit::SubredditPtr sub = listing::subreddit_of(source_);
  if (!sub) return;
  if (!routes().choosers) {
    say_not_available("the collection chooser.");
    return;
  }
  std::optional<std::string> id = routes().choosers->launch_collection_picker(facts_.collections);
  if (!id) return;
  struct Shown {
    reddit::CollectionPtr collection;
    std::string title;
    std::vector<listing::RowItem> posts;
  };
  std::string collection_id = *id;
  // The list's content: it makes a walk still running stale.
  load_async(
      *this,
      [sub, collection_id] {
        Shown shown;
        shown.collection = sub->collection(collection_id);
        for (const reddit::ThingPtr& post : shown.collection->sorted_links())
          shown.posts.push_back({post, listing::row_text(post, false)});
        shown.title = shown.collection->title();
        return shown;
      },
      [](PostListScreen& s, Shown shown) {
        s.col_ = shown.collection;
        s.model_.show_collection(std::move(shown.posts));
        set_accessible_name(s.creddit_, shown.title);
        s.creddit_->SetFocus();
      },
      [](PostListScreen&, std::exception_ptr) {
        show_dialog("I could not retrieve the collection information.", "Uh oh.", kInfo);
      },
      LoadOptions{"Loading the collection."});
}

void PostListScreen::remove_collection_row(const reddit::ThingPtr& post) {
  if (!post || !model_.collection_mode()) return;
  long row = model_.row_of(post->fullname());
  if (row >= 0) model_.remove_collection_row(row);
}

// ---- the post menu ----

void PostListScreen::submissioncontext() {
  long row = creddit_->GetFocusedItem();
  if (row < 0) {
    show_dialog("No item was selected.", "Oops.", kInfo);
    return;
  }
  reddit::ThingPtr item = model_.item_at(row);
  if (!item) return;
  Routes::PostMenu menu;
  menu.post = item;
  menu.row = row;
  menu.subreddit = listing::subreddit_of(source_);
  menu.moderator = facts_.moderator;
  menu.collections = facts_.collections;
  if (model_.collection_mode()) menu.col = col_;
  go(routes().items, &ItemRoutes::submissioncontext, "the post menu.", menu);
}

}  // namespace listing

// What the items of the comment menu, the post menu and the post facts menu
// do. Every Reddit call is an action (action.h): its outcome is told on
// whatever screen is current, and a screen is touched only if it is still
// there then (looked up on the UI thread).

#include <wx/msgdlg.h>

#include "appglobals/appglobals.h"
#include "platform/reddit/item_actions.h"
#include "platform/reddit/item_edits.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/actions.h"
#include "platform/reddit/things.h"
#include "program/choosers/choosers.h"
#include "program/core/action.h"
#include "program/frame/navigator.h"
#include "program/toolkit/desktop.h"
#include "program/core/feedback.h"
#include "program/frame/loader.h"
#include "program/frame/prompt.h"
#include "program/toolkit/treeview.h"
#include "program/items/comment_model.h"
#include "program/items/item_facts.h"
#include "program/items/item_opener.h"
#include "program/thread/post_screen.h"
#include "program/thread/thread_opener.h"

namespace items {

using appglobals::g;

namespace {

constexpr long kInfo = wxOK | wxICON_INFORMATION;

// Tells and does not ask: the box has just an OK button and no answer comes back to the caller.
void confirm(const std::string& message, const std::string& caption) { show_dialog(message, caption, kInfo); }

// Reddit's address and a permalink, with one slash between them.
std::string post_link(std::string base, const std::string& permalink) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  // The loop has taken every slash off the end of the base, so exactly one goes back in: "r/x"
  // gets it here, "/r/x" brings its own. An empty permalink adds nothing and leaves the bare base.
  if (!permalink.empty() && permalink.front() != '/') base += '/';
  return base + permalink;
}

// Makes the exception without throwing it, so that a refusal decided here can go through
// send_error2 just as a caught error does.
std::exception_ptr failure(const std::string& what) {
  return std::make_exception_ptr(reddit::ClientException(what));
}

}  // namespace

// ---- dispatch ----

void ItemOpener::run_comment_action(Action action, const items::Target& target) {
  // A reference into target, good for the length of this call. The methods that finish later
  // capture the pointer by value, which keeps the item alive until their outcome is told.
  const reddit::ThingPtr& item = target.item;
  switch (action) {
    // The true closes the comment screen before the profile opens; the facts menu passes false for
    // the same action.
    case Action::view_comment_author: view_author(target, true); return;
    case Action::delete_comment_flair: delete_flair(target); return;
    case Action::assign_comment_flair: assign_flair(target); return;
    case Action::edit_comment: edit_item(target, true); return;
    case Action::delete_comment: delete_item(item, false); return;
    case Action::award_comment: award_item(item, true); return;
    case Action::report_comment: report_item(item); return;
    case Action::enable_inbox_comment:
      inbox_replies(item, true, "Something went wrong. Isn't that helpful?");
      return;
    case Action::disable_inbox_comment:
      inbox_replies(item, false, "something went wrong. Isn't that helpful?");
      return;
    // Whatever has no case above is tried as a moderator action, and moderate() drops what it does
    // not know without a word. A new comment action therefore needs its own case here, or its menu
    // row does nothing.
    default: moderate(item, action, false); return;
  }
}

void ItemOpener::run_post_action(Action action, const Routes::PostMenu& menu, const items::Target& target) {
  const reddit::ThingPtr& item = target.item;
  switch (action) {
    case Action::crosspost:
      if (auto post = std::dynamic_pointer_cast<reddit::Submission>(item))
        choosers::crosspost(post);
      else
        speak("Only a post can be crossposted.");
      return;
    case Action::edit_post: edit_item(target, false); return;
    // The row's item, a comment among the rows too.
    case Action::save_post: save_item(item); return;
    // Only a value equal to true unsubscribes; anything else, an unsettled state too, takes the
    // subscribe branch.
    case Action::toggle_subscription:
      // The listing's own subreddit, whatever the list was opened from.
      if (target.subscribed == true)
        go(routes().listing, &ListingRoutes::un_sub, "Unsubscribing.", menu.subreddit);
      else
        go(routes().listing, &ListingRoutes::do_sub, "Subscribing.", menu.subreddit);
      return;
    case Action::delete_post: delete_item(item, true); return;
    case Action::award_post: award_item(item, false); return;
    case Action::report_post: report_item(item); return;
    case Action::enable_inbox: inbox_replies(item, true, "something went wrong. Isn't that helpful?"); return;
    case Action::disable_inbox: inbox_replies(item, false, "something went wrong. Isn't that helpful?"); return;
    case Action::change_flair: go(routes().listing, &ListingRoutes::change_flair, "Change flair."); return;
    case Action::add_to_collection: {
      // The picker runs before anything is sent. No collection picked, or a list with no
      // subreddit, ends the action with nothing said.
      std::optional<std::string> id = choosers::collection_picker(menu.collections);
      if (!id || !menu.subreddit) return;
      reddit::SubredditPtr sub = menu.subreddit;
      std::string fullname = item->fullname();
      // Success is silent here and a failure is told. The worker gets its own copies of the
      // subreddit pointer, the id and the name, since menu and the locals are gone when it runs.
      act([sub, id = *id, fullname] { sub->collection(id)->add_post(fullname); }, [] { return Outcome::none(); },
          [](std::exception_ptr e) {
            return Outcome::failed(e, "an error occurred while adding the post to the collection.");
          });
      return;
    }
    case Action::remove_from_collection: {
      reddit::CollectionPtr col = menu.col;
      if (!col) return;
      std::string fullname = item->fullname();
      act([col, fullname] { col->remove_post(fullname); },
          [item] {
            // The row goes only after the removal has succeeded, so a failed request leaves the
            // list as it was.
            go(routes().listing, &ListingRoutes::remove_collection_row, "Removing the row.", item);
            return Outcome::none();
          },
          [](std::exception_ptr e) {
            return Outcome::failed(e, "an error occurred while removing the post from the collection.");
          });
      return;
    }
    // As for comments: moderator actions end up here, and an action moderate() does not know is
    // ignored.
    default: moderate(item, action, true); return;
  }
}

void ItemOpener::run_facts_action(Action action, const items::Target& target, const std::string& row,
                                   int /*actual*/) {
  std::string link;
  // Built ahead of the switch because both copy_link and launch_in_browser use it; the base comes
  // from the session's settings, not from a constant here.
  if (reddit::RedditPtr session = g.reddit.get()) link = post_link(session->config().www_base, target.permalink);
  switch (action) {
    case Action::copy: copy_to_clipboard(row); return;
    case Action::author_profile: view_author(target, false); return;
    case Action::message_author:
      if (target.author) go(routes().compose, &ComposeRoutes::launch_new_message, "Message author.", reddit::SubredditPtr(), *target.author);
      return;
    case Action::author_submissions: open_listing(target, true); return;
    case Action::view_subreddit: open_listing(target, false); return;
    case Action::copy_link: copy_to_clipboard(link); return;
    case Action::launch_in_browser: open_in_browser(link); return;
    case Action::delete_post_flair: delete_flair(target); return;
    case Action::assign_post_flair: assign_flair(target); return;
    default: return;
  }
}

// ---- the tree ----

void ItemOpener::with_node(const reddit::Thing* item,
                            const std::function<void(thread::PostScreen&, const wxDataViewItem&)>& fn) {
  // Looked up anew at each call, because the screen may have closed or been replaced while a
  // request ran. The cast gives null both for no panel and for a panel of another type, and fn is
  // then not called.
  auto* screen = dynamic_cast<thread::PostScreen*>(thread_.postpanel());
  if (!screen) return;
  // The node is searched for by item and not remembered from when the action began, as the tree
  // may have changed since. A comment without a node in it is passed over.
  TreeView::Item node = screen->find_node(item);
  if (node.IsOk()) fn(*screen, node);
}

// ---- author and reader actions ----

void ItemOpener::edit_item(const items::Target& target, bool comment) {
  if (!target.author) {
    send_error2(failure("the item has no author"), comment ? "I can't edit this for some reason. Are you actually a moderator?"
                                                            : "I can't edit this submission.");
    return;
  }
  // Anything but a definite true refuses, and it does so before the user is asked to write.
  if (target.own() != true) {
    confirm("I can't edit this submission.", "Uh oh.");
    return;
  }
  std::string text = ask(comment ? "Please enter the edit for this comment." : "Please enter the edit for this post.",
                         "", target.text, true);
  // An empty answer sends nothing, so this dialog cannot be used to blank a body.
  if (text.empty()) return;
  reddit::ThingPtr item = target.item;
  // The text is copied into the worker, the success step and the failure step, and given to
  // keeping() as well, so that what the user wrote is not lost when the request fails.
  act([item, text] { reddit::edit(*item, text); },
      [this, item, text, comment] {
        // The comment's node reads the new text itself.
        if (comment) with_node(item.get(), [&](thread::PostScreen& s, const wxDataViewItem& node) {
            // Only a comment has its node relabelled; an edited post gets the message box and no
            // change on a screen from here.
            s.comments()->SetItemText(node, text);
          });
        return Outcome::shown("Body changed.", "Great!");
      },
      [text](std::exception_ptr e) {
        return Outcome::failed_keeping(
            e, "I can't edit this submission.",
            text);
      },
      ActOptions{}.keeping(text));
}

// For callers that hold a submission; it takes the same path as any row's item.
void ItemOpener::save_post(const reddit::SubmissionPtr& post) { save_item(post); }

void ItemOpener::save_item(const reddit::ThingPtr& item) {
  // Items that cannot be saved are dropped silently here, before any request is made.
  auto savable = std::dynamic_pointer_cast<reddit::Savable>(item);
  if (!savable) return;
  act([savable] { savable->save(); }, [] { return Outcome::shown("Post saved successfully!", "You got it!"); },
      [](std::exception_ptr e) { return Outcome::failed(e, "Something went wrong and I couldn't save the post."); });
}

void ItemOpener::award_item(const reddit::ThingPtr& item, bool comment) {
  // Asked with the chooser still up: No goes back to it, the message kept.
  std::optional<Routes::AwardChoice> choice = choosers::award_dlg(
      comment ? "Are you sure you wish to award this comment?" : "Are you sure you wish to award this post?");
  // No choice means nothing is sent and nothing is said.
  if (!choice) return;
  // The choice is copied out of the optional for the worker. The failure step takes the message
  // alone, the one part the user typed.
  act([item, choice = *choice] { reddit::award(*item, choice.id, choice.anonymous, choice.message); },
      [] { return Outcome::shown("Award given!", "Okay!"); },
      [message = choice->message](std::exception_ptr e) {
        return Outcome::failed_keeping(e, "something went wrong. Isn't that helpful?", message);
      },
      ActOptions{}.keeping(choice->message));
}

void ItemOpener::report_item(const reddit::ThingPtr& item) {
  constexpr const char* kNobody = "Nobody is logged in to report this as.";
  // Said before a reason is asked for, or, gone while it was written,
  // with the reason kept as a failed send's is.
  if (!g.reddit.get()) {
    refuse_keeping(kNobody, "");
    return;
  }
  // No answer and an empty answer are folded into one value, and both end the report on the next
  // line.
  std::string reason = ask_written("Please enter a summary of what you want to report about this item.").value_or("");
  if (reason.empty()) return;
  if (!g.reddit.get()) {
    refuse_keeping(kNobody, reason);
    return;
  }
  // The cast to a reference throws std::bad_cast when the item cannot be reported. As it happens
  // inside the action, that reaches the failure step with the reason kept, unlike save_item, where
  // the pointer cast ends quietly.
  act([item, reason] { dynamic_cast<reddit::Reportable&>(*item).report(reason); },
      [] { return Outcome::shown("Your report has been submitted.", "Right oh."); },
      [reason](std::exception_ptr e) {
        return Outcome::failed_keeping(
            e, "The report didn't go through!",
            reason);
      },
      ActOptions{}.keeping(reason));
}

void ItemOpener::inbox_replies(const reddit::ThingPtr& item, bool on, const std::string& failure_text) {
  // The failure text arrives by reference, often to a temporary made from a literal, so the
  // failure step must hold a copy: it runs after this method has returned.
  act([item, on] { reddit::set_inbox_replies(*item, on); }, [] { return Outcome::shown("All set.", "Okay!"); },
      [failure_text](std::exception_ptr e) { return Outcome::failed(e, failure_text); });
}

void ItemOpener::show_item_gone(const reddit::ThingPtr& item, bool from_post_list) {
  // A post list is filled again as a whole. In the comment tree the node stays and is only
  // relabelled, because taking it out would take the replies below it too.
  if (from_post_list) {
    if (routes().listing) routes().listing->fill_creddit();
    return;
  }
  with_node(item.get(), [](thread::PostScreen& s, const wxDataViewItem& node) {
    s.comments()->SetItemText(node, "deleted.");
    // Replies not opened yet go with the marker; those shown stay readable.
    if (s.comments()->GetChildrenCount(node) == 0) s.comments()->SetItemHasChildren(node, false);
  });
}

void ItemOpener::delete_item(const reddit::ThingPtr& item, bool from_post_list) {
  // The session is only tested for: without one nothing is sent. The request itself goes through
  // the item.
  reddit::RedditPtr session = g.reddit.get();
  if (!session) return;
  act([item] { dynamic_cast<reddit::Deletable&>(*item).delete_(); },
      [this, item, from_post_list] {
        // After a logout the lists shown are another account's.
        if (action_account_current()) show_item_gone(item, from_post_list);
        // The outcome is told whether or not the screen was touched, since the deletion took place
        // under the account that asked for it.
        return Outcome::shown("The selected item has been deleted.", "Okay!");
      },
      [](std::exception_ptr e) { return Outcome::failed(e, "I couldn't delete the item."); });
}

void ItemOpener::view_author(const items::Target& target, bool leave_comment_screen) {
  if (!target.author || !target.author_is_redditor) return;
  reddit::RedditPtr session = g.reddit.get();
  if (!session) return;
  // Tested before the comment screen is closed, so that when there is no directory the user stays
  // where they were.
  if (!routes().directory) {
    say_not_available("View Author Profile.");
    return;
  }
  // The profile comes back to the post screen, not to a comment screen.
  if (leave_comment_screen) close_comment_screen();
  routes().directory->view_user(session->redditor(*target.author), 4);
}

void ItemOpener::open_listing(const items::Target& target, bool author_posts) {
  reddit::RedditPtr session = g.reddit.get();
  if (!session || !routes().listing) {
    say_not_available(author_posts ? "View author submissions." : "View subreddit.");
    return;
  }
  if (author_posts) {
    if (!target.author) return;
    std::string title = "Posts by " + *target.author;
    // Filled inside the try and used after it. If making the source throws, the method returns
    // before endpost(), and the post screen is still there behind the error.
    std::optional<appglobals::PostSource> source;
    try {
      source = appglobals::PostSource{session->redditor(*target.author)->submissions(), title, std::nullopt};
    } catch (...) {
      send_error2(std::current_exception(), "I could not fetch That author's posts.");
      return;
    }
    // The author's posts take the post screen's place; their way back is home.
    thread_.endpost();
    routes().listing->browse_sub(*source, 6, title + ".");
    return;
  }
  // The same pattern as above, but nothing is closed at the end, since this list goes on top of
  // the post screen.
  std::optional<appglobals::PostSource> source;
  try {
    source = appglobals::PostSource{session->subreddit(target.subreddit), std::nullopt, std::nullopt};
  } catch (...) {
    send_error2(std::current_exception(), "I could not open the post's subreddit.");
    return;
  }
  // Over the post screen, which "Back." shows again.
  routes().listing->browse_sub(*source, 7, std::nullopt);
}

// ---- user flair ----

void ItemOpener::assign_flair(const items::Target& target) {
  if (!target.author) return;
  reddit::RedditPtr session = g.reddit.get();
  if (!session) return;
  // Carries rows and error together, so a load that fails halfway can still deliver the subreddits
  // it had found by then.
  struct Gathered {
    items::FlairRows rows;
    std::exception_ptr error;
  };
  // Copied because the dialog opens after the load, when target may no longer exist.
  std::string author = *target.author;
  load_for_current(
      [session] {
        Gathered out;
        Routes::SubredditRows moderated;
        std::optional<std::pair<reddit::SubredditPtr, std::string>> listing;
        try {
          // This runs on the worker: it walks the user's subreddits and keeps those they moderate,
          // in the order they come. If a step throws, the rows already added stay in moderated.
          for (const reddit::ThingPtr& item : reddit::items(session->user().subreddits())) {
            auto sub = std::dynamic_pointer_cast<reddit::Subreddit>(item);
            if (sub && sub->user_is_moderator()) moderated.emplace_back(sub, sub->display_name());
          }
          std::optional<appglobals::PostSource> source = g.subr.get();
          // Checked after the loop, so with no list opened the moderated rows are already complete
          // and only the listing's row is lacking.
          if (!source) throw reddit::ClientException("no post list has been opened");
          // Only a subreddit has user flair to give.
          if (auto sub = std::dynamic_pointer_cast<reddit::Subreddit>(source->source))
            listing.emplace(sub, sub->display_name());
        } catch (...) {
          out.error = std::current_exception();
        }
        // With b and d moderated and a listing of c, the rows become b, c, d and which is 1. After
        // an error the listing is left out: the rows stay b, d in their given order and which is
        // 0.
        out.rows = items::flair_rows(moderated, out.error ? std::nullopt : listing);
        return out;
      },
      [author](wxWindow&, Gathered got) {
        // The error does not end it: it is told first, then the dialog opens with whatever rows
        // were gathered.
        if (got.error) send_error2(got.error, "An error occurred while fetching your subscriptions.");
        choosers::userflair(got.rows.rows, got.rows.which, author);
      },
      [](wxWindow&, std::exception_ptr) {});
}

void ItemOpener::delete_flair(const items::Target& target) {
  if (!target.author) return;
  reddit::RedditPtr session = g.reddit.get();
  if (!session) return;
  std::string author = *target.author;
  // The listing's subreddit, whose moderator the menu offered the item to;
  // a list that is no subreddit (the front page, saved posts) has no flair.
  std::optional<std::string> sub = target.listing_subreddit;
  act(
      [session, author, sub] {
        // Thrown inside the action, so that a list without a subreddit is reported through the
        // same failure step as a refused request.
        if (!sub) throw reddit::ClientException("the list shown is not a subreddit");
        reddit::delete_user_flair(*session, *sub, author);
      },
      [] { return Outcome::shown("Flair removed. You may need to refresh the post to see this take affect.", "Great!"); },
      [](std::exception_ptr e) { return Outcome::failed(e, "An error occurred and the flair was not removed."); });
}

// ---- moderator items ----

void ItemOpener::moderate(const reddit::ThingPtr& item, Action action, bool from_post_list) {
  // Left unset on purpose: each case below sets it, and the default returns before it could be
  // read.
  ModHandler handler;
  switch (action) {
    case Action::distinguish: handler = ModHandler::manage_distinguish; break;
    case Action::ignore_reports: handler = ModHandler::ignore_reports; break;
    case Action::unignore_reports: handler = ModHandler::unignore_reports; break;
    case Action::lock: handler = ModHandler::lock_submission; break;
    case Action::set_nsfw: handler = ModHandler::set_nsfw; break;
    case Action::remove: handler = ModHandler::kill_submission; break;
    case Action::set_original: handler = ModHandler::set_original; break;
    case Action::set_spoiler: handler = ModHandler::set_spoiler; break;
    case Action::set_sticky: handler = ModHandler::set_stick; break;
    // The end of the line for both menus' default cases, where an action nobody handles stops
    // without a message.
    default: return;
  }
  // Handed along with the action as its follow-up. Only a removal changes what is shown, and only
  // while the account that asked is still current; for the other handlers this does nothing.
  std::function<void()> done = [this, item, handler, from_post_list] {
    if (handler != ModHandler::kill_submission || !action_account_current()) return;
    show_item_gone(item, from_post_list);
    // A removed comment's own screen goes: back to its row in the tree.
    if (!from_post_list) close_comment_screen_of(item);
  };
  go(routes().moderation, &ModerationRoutes::mod_item_action, "Moderator actions.", item, handler, done);
}

}  // namespace items

#include "program/moderation/item_mod_actions.h"

#include <wx/defs.h>
#include <wx/msgdlg.h>

#include "platform/reddit/comment.h"
#include "platform/reddit/item_moderation.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/submission.h"
#include "platform/reddit/thing.h"
#include "platform/reddit/actions.h"
#include "program/choosers/distinguish_dialog.h"
#include "program/core/action.h"
#include "program/core/feedback.h"
#include "program/frame/prompt.h"

namespace moderation {

namespace {

constexpr long kInfo = wxOK | wxICON_INFORMATION;
constexpr const char* kCannotEdit = "I can't edit this for some reason. Are you actually a moderator?";
constexpr const char* kDeleted = "The selected item has been deleted.";
constexpr const char* kCannotDelete = "I couldn't delete the item.";
constexpr const char* kDistinctionFailed = "something went wrong. Isn't that helpful?";

// Sends `work` as an action; confirms with `confirmation` or reports with
// `failure`.
void send(std::function<void()> work, std::string confirmation, std::string caption, std::string failure,
          std::function<void()> done) {
  act([work = std::move(work)] { work(); },
      [confirmation, caption, done] {
        if (done) done();
        return Outcome::shown(confirmation, caption, kInfo);
      },
      [failure](std::exception_ptr e) { return Outcome::failed(e, failure); });
}

// Reads a comment again after its lock changed, so that the next menu of
// its node (which holds this same object) offers the other direction. The
// change itself is confirmed already: a failure here stays quiet.
void refetch(const reddit::CommentPtr& comment) {
  act([comment] { comment->refresh(); }, [] { return Outcome::none(); },
      [](std::exception_ptr) { return Outcome::none(); });
}

}  // namespace

Texts texts(Toggle toggle) {
  switch (toggle) {
    case Toggle::ignore_reports: return {"Reports are now being ignored.", "you got it!", kCannotEdit};
    case Toggle::unignore_reports: return {"No longer ignoring reports.", "you got it!", kCannotEdit};
    case Toggle::lock: return {"The selected item has been locked.", "Okay!", kCannotEdit};
    case Toggle::unlock: return {"The selected item has been unlocked.", "Okay!", kCannotEdit};
    case Toggle::spoiler: return {"The selected item has been marked as containing spoilers.", "Okay!", kCannotEdit};
    case Toggle::unspoiler:
      return {"The selected item has been set as not containing spoilers.", "Okay!", kCannotEdit};
    case Toggle::sticky: return {"The selected item has been marked as being sticky.", "Okay!", kCannotEdit};
    case Toggle::unsticky: return {"The selected item has been set as not being sticky.", "Okay!", kCannotEdit};
    case Toggle::nsfw: return {"The selected item has been marked as not safe for work.", "Okay!", kCannotEdit};
    case Toggle::sfw: return {"The selected item has been marked as safe for work.", "Okay!", kCannotEdit};
    case Toggle::original: return {"The selected item has been marked as original content.", "Okay!", kCannotEdit};
    case Toggle::not_original: return {"The selected item has been marked as not original.", "Okay!", kCannotEdit};
  }
  return {"", "", kCannotEdit};
}

ItemState state_of(const reddit::Thing& item) {
  ItemState s;
  s.distinguished = item.distinguished().has_value();
  if (auto* post = dynamic_cast<const reddit::Submission*>(&item)) {
    s.is_post = true;
    s.locked = post->locked();
    s.spoiler = post->spoiler();
    s.stickied = post->stickied();
    s.over_18 = post->over_18();
    s.original = post->is_original_content();
  } else if (auto* comment = dynamic_cast<const reddit::Comment*>(&item)) {
    s.locked = comment->locked();
  }
  return s;
}

std::optional<Toggle> toggle_for(ModHandler handler, const ItemState& s) {
  switch (handler) {
    case ModHandler::ignore_reports: return Toggle::ignore_reports;
    case ModHandler::unignore_reports: return Toggle::unignore_reports;
    case ModHandler::lock_submission: return s.locked ? Toggle::unlock : Toggle::lock;
    case ModHandler::set_spoiler:
      if (!s.is_post) return std::nullopt;
      return s.spoiler ? Toggle::unspoiler : Toggle::spoiler;
    case ModHandler::set_stick:
      if (!s.is_post) return std::nullopt;
      return s.stickied ? Toggle::unsticky : Toggle::sticky;
    case ModHandler::set_nsfw:
      if (!s.is_post) return std::nullopt;
      return s.over_18 ? Toggle::sfw : Toggle::nsfw;
    case ModHandler::set_original:
      if (!s.is_post) return std::nullopt;
      return s.original ? Toggle::not_original : Toggle::original;
    case ModHandler::manage_distinguish:
    case ModHandler::kill_submission:
    case ModHandler::delete_item:
      return std::nullopt;
  }
  return std::nullopt;
}

void run_toggle(const reddit::RedditPtr& session, const reddit::ThingPtr& item, Toggle toggle,
                std::function<void()> done) {
  if (!session || !item) return;
  Texts t = texts(toggle);
  auto work = [item, toggle] {
    reddit::ItemModeration mod(*item);
    // A post's marks, refused on a comment before anything is sent.
    reddit::SubmissionModeration post(*item);
    switch (toggle) {
      case Toggle::ignore_reports: mod.ignore_reports(); break;
      case Toggle::unignore_reports: mod.unignore_reports(); break;
      case Toggle::lock: mod.lock(); break;
      case Toggle::unlock: mod.unlock(); break;
      case Toggle::spoiler: post.set_spoiler(true); break;
      case Toggle::unspoiler: post.set_spoiler(false); break;
      case Toggle::sticky: post.set_sticky(true); break;
      case Toggle::unsticky: post.set_sticky(false); break;
      case Toggle::nsfw: post.set_nsfw(true); break;
      case Toggle::sfw: post.set_nsfw(false); break;
      case Toggle::original: post.set_original_content(true); break;
      case Toggle::not_original: post.set_original_content(false); break;
    }
  };
  if (toggle == Toggle::lock || toggle == Toggle::unlock) {
    if (auto comment = std::dynamic_pointer_cast<reddit::Comment>(item)) {
      done = [comment, done = std::move(done)] {
        refetch(comment);
        if (done) done();
      };
    }
  }
  send(work, t.confirmation, t.caption, t.failure, std::move(done));
}

bool run_handler(const reddit::RedditPtr& session, const reddit::ThingPtr& item, ModHandler handler,
                 std::function<void()> done) {
  if (!item) return false;
  switch (handler) {
    case ModHandler::manage_distinguish:
      manage_distinguish(session, item, std::move(done));
      return true;
    case ModHandler::kill_submission:
      kill_submission(session, item, std::move(done));
      return true;
    case ModHandler::delete_item:
      delete_item(session, item, std::move(done));
      return true;
    default:
      break;
  }
  std::optional<Toggle> t = toggle_for(handler, state_of(*item));
  if (!t) return false;
  run_toggle(session, item, *t, std::move(done));
  return true;
}

void manage_distinguish(const reddit::RedditPtr& session, const reddit::ThingPtr& item, std::function<void()> done) {
  if (!session || !item) return;
  if (item->distinguished()) {
    send([item] { reddit::ItemModeration(*item).distinguish("no"); }, "The distinction has been removed.",
         "Okay!", kDistinctionFailed, std::move(done));
    return;
  }
  std::optional<std::string> how;
  {
    choosers::distinguish chooser;
    if (chooser.ShowModal() == wxID_OK) how = chooser.GetValue();
  }
  if (!how) return;  // closed: nothing is sent
  send([item, how = *how] { reddit::ItemModeration(*item).distinguish(how); }, "Distinction given!", "Okay!",
       kDistinctionFailed, std::move(done));
}

void kill_submission(const reddit::RedditPtr& session, const reddit::ThingPtr& item, std::function<void()> done) {
  if (!session || !item) return;
  std::optional<std::string> note = ask_written("Please enter the reason this item is being removed.");
  if (!note) return;
  send([item, note = *note] { reddit::ItemModeration(*item).remove({.spam = false, .mod_note = note}); },
       kDeleted, "Okay!", kCannotDelete, std::move(done));
}

void delete_item(const reddit::RedditPtr& session, const reddit::ThingPtr& item, std::function<void()> done) {
  if (!session || !item) return;
  send([item] { dynamic_cast<reddit::Deletable&>(*item).delete_(); }, kDeleted, "Okay!", kCannotDelete, std::move(done));
}

}  // namespace moderation

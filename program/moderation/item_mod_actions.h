#pragma once
// A moderator's actions on one post or comment, for the item menus and the
// post screen's "Moderator Actions.": the toggles (reports, lock, spoiler,
// sticky, NSFW, original content, distinction), removing with a note, and
// the author's delete. Each call asks what it needs on the UI
// thread, sends the change from a worker, then confirms it or reports the
// failure; nothing is sent when a prompt or chooser is cancelled. The item
// keeps the state it was loaded with, except a comment whose lock changed,
// which is read again from Reddit in place: `done` (UI thread, after
// success) is where a caller brings its rows in line.
//
//   moderation::run_handler(session, item, ModHandler::lock_submission);  // "Lock." or "Unlock." by its state
//   moderation::kill_submission(session, item, [row] { mark_deleted(row); });

#include <functional>
#include <optional>
#include <string>

#include "platform/reddit/fwd.h"
#include "program/core/routes.h"

namespace moderation {

enum class Toggle {
  ignore_reports,
  unignore_reports,
  lock,
  unlock,
  spoiler,
  unspoiler,
  sticky,
  unsticky,
  nsfw,
  sfw,
  original,
  not_original,
};

// What the user hears after the change, and before the error's explanation
// when it fails.
struct Texts {
  const char* confirmation;
  const char* caption;
  const char* failure;
};
Texts texts(Toggle toggle);

// The state a menu handler reads, as the item was loaded.
struct ItemState {
  bool is_post = false;
  bool locked = false;
  bool spoiler = false;
  bool stickied = false;
  bool over_18 = false;
  bool original = false;
  bool distinguished = false;
};
ItemState state_of(const reddit::Thing& item);

// The toggle that `handler` applies to an item in `state`; empty for a
// handler that is no toggle or a post-only one on a comment.
std::optional<Toggle> toggle_for(ModHandler handler, const ItemState& state);

// Sends `toggle` for `item`, then confirms or reports it. After a comment's
// lock or unlock the comment is fetched again on a worker (a failure of
// that is not reported).
void run_toggle(const reddit::RedditPtr& session, const reddit::ThingPtr& item, Toggle toggle,
                std::function<void()> done = {});
// Runs `handler`: a toggle above, a distinction, a removal or a delete.
// False when it does not apply to the item (nothing happens).
bool run_handler(const reddit::RedditPtr& session, const reddit::ThingPtr& item, ModHandler handler,
                 std::function<void()> done = {});

// "Distinguish." (the chooser first; closing it chooses nothing) or
// "Undistinguish.", by the item's loaded distinction.
void manage_distinguish(const reddit::RedditPtr& session, const reddit::ThingPtr& item, std::function<void()> done = {});
// "Remove.": asks for a note for the other moderators, then removes.
void kill_submission(const reddit::RedditPtr& session, const reddit::ThingPtr& item, std::function<void()> done = {});
// "Delete post." / "Delete comment.": the author's own item.
void delete_item(const reddit::RedditPtr& session, const reddit::ThingPtr& item, std::function<void()> done = {});

}  // namespace moderation

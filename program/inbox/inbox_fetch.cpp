/*
 * Carries out the inbox's session calls and hands what they return to the model functions that
 * plan pages, judge invitations and choose neighbours. Opening an item marks it read, then fills
 * one MessageFacts in steps, where the conversation fetched early on serves both the "later
 * message" flag and the context lines. A move through a conversation ends in that same opening
 * step. Nothing is kept between calls; each works from the session and item it is given.
 */
#include "program/inbox/inbox_fetch.h"

#include "platform/reddit/reddit.h"
#include "program/core/errors.h"
#include "program/core/formatting.h"

namespace inbox {

namespace {

// Stands in for the context lines when gathering them throws, so the message itself can still be
// shown.
constexpr const char* kNoContext = "--- What this message refers to could not be loaded. ---";

// Falls back to the plain name text when the author is not a redditor. Callers compare the result
// with the user's own login, so it must stay a bare name rather than a display form.
std::string author_login(const reddit::ThingPtr& item) {
  reddit::Author who = item->author();
  if (who.is_redditor()) return who.redditor()->name();
  return who.name_text();
}

std::string user_name(const reddit::RedditPtr& session) { return session->user().me()->name(); }

// The message a later message answers: from its conversation when that was
// read, else fetched.
reddit::MessagePtr answered_message(const reddit::ThingPtr& item, const reddit::MessagePtr& opening) {
  // The cast is used unchecked below; open_message has already refused anything that is not an
  // inbox item before this can run.
  auto inbox_item = std::dynamic_pointer_cast<reddit::InboxItem>(item);
  if (opening) {
    std::string parent = item->field("parent_id").str();
    // parent_id is compared with fullnames, so both sides carry the kind prefix. The opening
    // message is tried first because it is not among its own replies.
    if (opening->fullname() == parent) return opening;
    for (const reddit::MessagePtr& m : opening->replies())
      if (m->fullname() == parent) return m;
  }
  // Also reached when the conversation was read but does not hold the parent. The result is null
  // when the parent is not a private message.
  return std::dynamic_pointer_cast<reddit::Message>(inbox_item->parent());
}

// The lines the item's type adds below its body. `opening` is the
// conversation of a later message, when it could be read.
std::vector<std::string> context_lines(const reddit::ThingPtr& item, const std::string& type, bool opens_conversation,
                                       const reddit::MessagePtr& opening) {
  auto inbox_item = std::dynamic_pointer_cast<reddit::InboxItem>(item);
  if (type == "post_reply") {
    auto comment = std::dynamic_pointer_cast<reddit::Comment>(item);
    if (!comment) return {};
    return {"--- Original Post Begins below this line: ---", comment->submission()->selftext()};
  }
  if (type == "comment_reply") {
    auto parent = std::dynamic_pointer_cast<reddit::Comment>(inbox_item->parent());
    if (!parent) return {};
    return {"--- Your comment appears below: ---", parent->body()};
  }
  if (type == "username_mention") {
    reddit::ThingPtr parent = inbox_item->parent();
    if (!parent) return {};
    auto comment = std::dynamic_pointer_cast<reddit::Comment>(parent);
    auto post = std::dynamic_pointer_cast<reddit::Submission>(parent);
    std::vector<std::string> lines{comment ? "--- This was in response to a comment, which is shown below: ---"
                                           : "--- This was in response to a submission, which is shown below: ---"};
    lines.push_back("Author: " + format_author(parent));
    lines.push_back("Created: " + nice_date(parent->created_utc()));
    // A parent that is neither a comment nor a post still gets its author and date, with an empty
    // last line.
    lines.push_back(comment ? comment->body() : post ? post->selftext() : std::string());
    return lines;
  }
  // An opening message answers nothing, so it gets no context. The types handled above must return
  // before this test, because a comment also counts as opening its conversation.
  if (opens_conversation) return {};
  reddit::MessagePtr answered = answered_message(item, opening);
  if (!answered) return {};
  return {"--- Message that this was in response to begins below: ---", answered->body()};
}

}  // namespace

Page fetch_page(const reddit::RedditPtr& session, const std::string& listing, const std::optional<std::string>& after,
                const std::vector<reddit::ThingPtr>& shown) {
  reddit::ListingParams params;
  params.limit = kPageSize;
  if (after) params.params.emplace_back("after", *after);
  Page page;
  reddit::ListingPtr items = session->inbox().listing(listing, std::move(params));
  // The items to leave out are named before all() collects the page, so the nodes planned from it
  // do not repeat what the tree already shows.
  items->skip(shown);
  page.items = items->all();
  page.nodes = plan_page(page.items);
  return page;
}

std::string continue_after(const reddit::RedditPtr& session, const reddit::ThingPtr& last) {
  if (std::optional<std::string> opening = opening_message_id(last))
    return session->inbox().message(*opening)->fullname();
  return last->fullname();
}

MessageFacts open_message(const reddit::RedditPtr& session, const reddit::ThingPtr& item) {
  auto inbox_item = std::dynamic_pointer_cast<reddit::InboxItem>(item);
  if (!inbox_item) throw std::invalid_argument("not an inbox item");
  // This stands outside the try blocks, so a failure here reaches the caller and no facts are
  // gathered.
  inbox_item->mark_read();

  MessageFacts f;
  f.item = item;
  f.type = inbox_item->type();
  f.subject = inbox_item->subject();
  f.from = format_author(item);
  f.to = format_author(item, false, true);
  f.created = item->created_utc();
  auto message = std::dynamic_pointer_cast<reddit::Message>(item);
  auto comment = std::dynamic_pointer_cast<reddit::Comment>(item);
  f.body = message ? message->body() : comment ? comment->body() : std::string();
  reddit::Author who = item->author();
  if (who.is_redditor()) f.sender = who.redditor();
  // No sender: a subreddit's moderators wrote it, or the account is gone.
  if (who.absent()) {
    try {
      // A missing author on a message that has a subreddit means moderators wrote it; on a
      // comment, or a message without one, it means a deleted account. If the subreddit cannot be
      // read, the flag stays false.
      f.sender_deleted = !(message && message->subreddit());
    } catch (...) {
      errors::log_swallowed("inbox_fetch: open_message");
    }
  }
  if (comment) f.submission = comment->submission();

  std::optional<std::string> opening_id = opening_message_id(item);
  // True for comments as well, since opening_message_id gives nothing for them.
  f.opens_conversation = !opening_id;
  // A later message's conversation, read once, says what it answers and
  // whether another follows it.
  reddit::MessagePtr opening;
  if (opening_id) {
    try {
      opening = session->inbox().message(*opening_id);
    } catch (...) {
      errors::log_swallowed("inbox_fetch: open_message");
      // The moves say so when they are tried; reading goes on.
    }
  }
  if (opening) {
    std::vector<reddit::MessagePtr> replies = opening->replies();
    // Replies run oldest first, so a later message exists unless this item is the last one. With
    // replies r1, r2, r3, opening r2 gives true and r3 false.
    f.has_later = !replies.empty() && replies.back()->fullname() != item->fullname();
  } else if (!opening_id) {
    // Reached only by an item that opens its conversation. When a later message's conversation
    // could not be fetched, neither branch runs and has_later stays false.
    f.has_later = message && !message->replies().empty();
  }
  try {
    f.context = context_lines(item, f.type, f.opens_conversation, opening);
  } catch (...) {
    errors::log_swallowed("inbox_fetch: open_message");
    f.context = {kNoContext};
  }
  // The subject is tested first, so that ordinary messages do not cost a subreddit field read or a
  // look-up of the user's name.
  if (message && invited_subreddit(f.subject)) {
    try {
      reddit::Value sub = message->field("subreddit");
      std::optional<std::string> from_sub;
      // A null or empty subreddit leaves from_sub unset, which is_acceptable_invitation then
      // refuses.
      if (sub.is_string() && !sub.view().empty()) from_sub = sub.str();
      f.invitation = is_acceptable_invitation(f.type, f.subject, from_sub, author_login(item), user_name(session));
    } catch (...) {
      errors::log_swallowed("inbox_fetch: open_message");
      f.invitation = false;
    }
  }
  return f;
}

// Unlike open_message, this lets a failed conversation fetch through, as no neighbour can be
// chosen without it.
Neighbour move_in_thread(const reddit::RedditPtr& session, const reddit::ThingPtr& item, bool forward) {
  Neighbour out;
  std::optional<std::string> opening_id = opening_message_id(item);
  reddit::MessagePtr opening;
  if (opening_id) {
    opening = session->inbox().message(*opening_id);
  } else if (forward) {
    // The message that opened its conversation holds its later messages.
    opening = std::dynamic_pointer_cast<reddit::Message>(item);
  }
  // `opening` is null for a comment, and for a step back from an opening message; both then give
  // not_found, not at_end.
  out.move = forward ? next_in_thread(opening, item->fullname()) : previous_in_thread(opening, item->fullname());
  // The neighbour goes through the full opening step, so moving to a message also marks it read.
  if (out.move.kind == Move::Kind::found) out.facts = open_message(session, out.move.target);
  return out;
}

void delete_item(const reddit::RedditPtr& session, const reddit::ThingPtr& item) {
  auto inbox_item = std::dynamic_pointer_cast<reddit::InboxItem>(item);
  if (!inbox_item) throw std::invalid_argument("not an inbox item");
  // Only comments need the ownership test; private messages go straight to deletion.
  if (std::dynamic_pointer_cast<reddit::Comment>(item)) {
    std::string author = author_login(item);
    // An empty author, as when no name is known, counts as someone else. Case is ignored on both
    // sides, so "Abc" and "abc" are the same user.
    if (author.empty() || reddit::lower(author) != reddit::lower(user_name(session))) throw NotYours();
  }
  inbox_item->delete_();
}

}  // namespace inbox

/*
 * Turns inbox items into tree nodes, store keys, view text, option rows and conversation moves,
 * without drawing anything. plan_page fixes the node order, store_page hands out rising keys in
 * that order, and cursor_item relies on both when it walks back from a "Load More." key to the
 * last real item. The view functions read a MessageFacts filled elsewhere, and the move functions
 * need the conversation's opening message, since its replies hold all the others.
 */
#include "program/inbox/inbox_model.h"

#include <algorithm>

#include "platform/reddit/things.h"
#include "platform/reddit/url.h"
#include "program/core/formatting.h"

namespace inbox {

namespace {

constexpr const char* kInvitation = "invitation to moderate /r/";

// The later messages of a conversation an item opened; none for anything
// but a private message.
std::vector<reddit::MessagePtr> conversation_replies(const reddit::ThingPtr& item) {
  if (auto m = std::dynamic_pointer_cast<reddit::Message>(item)) return m->replies();
  return {};
}

std::string inbox_subject(const reddit::ThingPtr& item) {
  auto inbox_item = std::dynamic_pointer_cast<reddit::InboxItem>(item);
  return inbox_item ? inbox_item->subject() : std::string();
}

}  // namespace

const std::vector<std::string>& categories() {
  static const std::vector<std::string> rows{"unread",   "all",  "comment replies",   "mentions",
                                             "messages", "sent", "submission replies"};
  return rows;
}

std::string listing_name(const std::string& row_text) {
  std::string name = row_text;
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

std::string node_text(const reddit::ThingPtr& item) { return inbox_subject(item) + ", from " + format_author(item); }

std::vector<PlannedNode> plan_page(const std::vector<reddit::ThingPtr>& items) {
  std::vector<PlannedNode> plan;
  // One extra place for the "Load More." node.
  plan.reserve(items.size() + 1);
  auto add = [&plan](int parent, const reddit::ThingPtr& item, bool conversation) {
    // Must run before node_text, which reads the subject that this call may rewrite.
    message_format(item);
    plan.push_back({parent, item, node_text(item), conversation});
  };
  for (const reddit::ThingPtr& item : items) {
    if (!item) continue;
    std::vector<reddit::MessagePtr> later = conversation_replies(item);
    if (later.empty()) {
      add(-1, item, false);
      continue;
    }
    // The newest message stands for the conversation; the rest follow it
    // newest first, down to the message that opened it.
    int node = static_cast<int>(plan.size());
    add(-1, later.back(), true);
    // Starts one below the newest reply, which is already placed. With a single reply the loop
    // does not run, and only the opening message goes underneath.
    for (std::size_t i = later.size() - 1; i-- > 0;) add(node, later[i], false);
    add(node, item, false);
  }
  plan.push_back({-1, nullptr, "Load More.", false});
  return plan;
}

std::vector<int> store_page(appglobals::MessageStore& store, const std::vector<PlannedNode>& plan) {
  std::vector<int> keys;
  keys.reserve(plan.size());
  for (const PlannedNode& node : plan) {
    // The counter lives in the store and only goes up here, so a later page gets higher keys than
    // an earlier one.
    int key = store.id++;
    store.entries[key] = node.item;
    keys.push_back(key);
  }
  return keys;
}

reddit::ThingPtr cursor_item(const appglobals::MessageStore& store, int load_more_key) {
  // Gives the first key not below load_more_key, so the first step back already lands under it.
  // Null entries left by earlier "Load More." nodes are passed over: with items at 0 and 1 and
  // nulls at 2 and 3, key 3 leads to the item at 1.
  auto it = store.entries.lower_bound(load_more_key);
  while (it != store.entries.begin()) {
    --it;
    if (it->second) return it->second;
  }
  return nullptr;
}

std::optional<std::string> opening_message_id(const reddit::ThingPtr& item) {
  auto m = std::dynamic_pointer_cast<reddit::Message>(item);
  if (!m) return std::nullopt;
  // Null for the opening message itself.
  std::optional<std::string> name = m->first_message_name();
  // A name of three characters or fewer has nothing after the kind prefix. A name equal to the
  // item's own means that it is the opening message. Otherwise "t4_abc" gives "abc".
  if (!name || name->size() <= 3 || *name == m->fullname()) return std::nullopt;
  return name->substr(3);
}

bool unread_now(const reddit::ThingPtr& item) {
  // has() is asked first so that field() is not called for a value the item lacks, which could
  // start a fetch.
  return item && item->has("new") && item->field("new").boolean();
}

// ---- the message view ----

std::string compose_text(const MessageFacts& facts) {
  // The last entry holds several lines by itself: the date, the "Message:" heading and the body.
  std::vector<std::string> lines{
      "From: " + facts.from,
      "To: " + facts.to,
      "Received on: " + nice_date(facts.created) + "\nMessage:\t\t\t\t\n" + facts.body,
  };
  lines.insert(lines.end(), facts.context.begin(), facts.context.end());
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

const char* option_label(MessageOption option) {
  switch (option) {
    case MessageOption::reply: return "Reply.";
    case MessageOption::view_sender: return "View sender.";
    case MessageOption::block_sender: return "Block sender.";
    case MessageOption::mark_unread: return "Mark as unread.";
    case MessageOption::accept_invite: return "Accept invite.";
    case MessageOption::previous: return "Previous in thread.";
    case MessageOption::next: return "Next in thread.";
    case MessageOption::view_submission: return "View Submission.";
  }
  return "";
}

// The order of the inserts decides the rows. A later message with a successor and an invitation
// reads previous, next, accept_invite, reply and so on, because the thread moves are put in front
// last.
std::vector<MessageOption> options(const MessageFacts& facts) {
  using O = MessageOption;
  std::vector<O> rows{O::reply, O::view_sender, O::block_sender, O::mark_unread};
  if (facts.invitation) rows.insert(rows.begin(), O::accept_invite);
  if (!facts.opens_conversation) {
    rows.insert(rows.begin(), O::previous);
    if (facts.has_later) rows.insert(rows.begin() + 1, O::next);
  } else if (facts.has_later) {
    // Without a previous row, next goes second, behind whichever row is first: after reply, or
    // after accept_invite when there is an invitation.
    rows.insert(rows.begin() + 1, O::next);
  }
  if (facts.type != "unknown") rows.push_back(O::view_submission);
  return rows;
}

std::optional<std::string> invited_subreddit(const std::string& subject) {
  // rfind with position 0 can match only at the start, so a subject such as "re: invitation to
  // moderate /r/abc" is refused.
  if (subject.rfind(kInvitation, 0) != 0) return std::nullopt;
  std::string rest = subject.substr(std::string(kInvitation).size());
  // The name stops at a blank, tab or slash: "/r/abc/ now" gives "abc". With none of these, the
  // rest of the subject is the name.
  std::string name = rest.substr(0, rest.find_first_of(" \t/"));
  if (name.empty()) return std::nullopt;
  return name;
}

bool is_acceptable_invitation(const std::string& type, const std::string& subject,
                              const std::optional<std::string>& from_subreddit, const std::string& author,
                              const std::string& me) {
  if (type != "unknown") return false;
  std::optional<std::string> named = invited_subreddit(subject);
  if (!named || !from_subreddit) return false;
  if (reddit::lower(*named) != reddit::lower(*from_subreddit)) return false;
  // One the user sent to someone else is not theirs to accept.
  return me.empty() || reddit::lower(author) != reddit::lower(me);
}

namespace {

// Where `shown` stands among the replies; empty when it is not there.
std::optional<std::size_t> reply_position(const std::vector<reddit::MessagePtr>& replies, const std::string& shown) {
  // Null replies are stepped over but still count, so the index fits the caller's own vector.
  for (std::size_t i = 0; i < replies.size(); ++i)
    if (replies[i] && replies[i]->fullname() == shown) return i;
  return std::nullopt;
}

}  // namespace

Move next_in_thread(const reddit::MessagePtr& opening, const std::string& shown) {
  // The empty Move has kind not_found, which tells an unreadable or unrelated conversation apart
  // from having reached its end.
  if (!opening) return {};
  std::vector<reddit::MessagePtr> replies = opening->replies();
  if (opening->fullname() == shown) {
    // The opening message is not among the replies, so it is handled apart: its successor is the
    // oldest reply.
    if (replies.empty()) return {Move::Kind::at_end, nullptr};
    return {Move::Kind::found, replies.front()};
  }
  std::optional<std::size_t> at = reply_position(replies, shown);
  if (!at) return {};
  if (*at + 1 >= replies.size()) return {Move::Kind::at_end, nullptr};
  return {Move::Kind::found, replies[*at + 1]};
}

Move previous_in_thread(const reddit::MessagePtr& opening, const std::string& shown) {
  if (!opening) return {};
  if (opening->fullname() == shown) return {Move::Kind::at_end, nullptr};
  std::vector<reddit::MessagePtr> replies = opening->replies();
  // From the newest back, as a conversation is read backwards.
  for (std::size_t i = replies.size(); i-- > 0;) {
    if (!replies[i] || replies[i]->fullname() != shown) continue;
    // Position 0 is the oldest reply, so the message before it is the opening one; for r2 in r1,
    // r2, r3 the target is r1.
    return {Move::Kind::found, i == 0 ? opening : replies[i - 1]};
  }
  return {};
}

// ---- votes ----

bool takes_votes(const std::string& type) { return type == "post_reply" || type == "comment_reply"; }


}  // namespace inbox

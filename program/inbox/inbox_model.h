#pragma once
// The inbox as data, apart from its widgets: the seven categories, a page
// of inbox items planned as tree nodes (a private conversation gathered
// under its newest message, "Load More." last), the store keys the nodes
// carry, where the next page starts, the message view's text and options,
// the moves through a conversation, and which messages take votes.
//
//   auto plan = inbox::plan_page(items);              // worker: texts, threading
//   auto keys = inbox::store_page(store, plan);        // UI: one key per node, in order
//   for (i...) tree->AppendItem(parent_of(plan[i]), plan[i].text, keys[i]);
//
// Functions that read items may fetch a field Reddit did not send, so they
// run on a worker; those marked "no fetch" are safe on the UI thread.

#include <optional>
#include <string>
#include <vector>

#include "appglobals/appglobals.h"
#include "platform/reddit/fwd.h"

namespace inbox {

// The category list's rows, in order.
const std::vector<std::string>& categories();
// A row's text names its listing with every blank made an underscore.
std::string listing_name(const std::string& row_text);

// What a node reads: the subject, ", from " and the author's name.
std::string node_text(const reddit::ThingPtr& item);

// One node of a page, in the order the nodes are made. `parent` is the
// index (in the plan) of the conversation node it goes under, or -1 for a
// top-level node. A null item is the "Load More." node that ends a page.
struct PlannedNode {
  int parent = -1;
  reddit::ThingPtr item;
  std::string text;
  bool conversation = false;  // a top-level node with the older messages below it
};

// A page in listing order as nodes: an item without replies is one node;
// one with replies opened a conversation, whose node shows its newest
// message, with the older ones below it newest first and the opening
// message last. Subjects get message_format's rewrite. Worker.
std::vector<PlannedNode> plan_page(const std::vector<reddit::ThingPtr>& items);

// Gives each planned node the store's next key, in plan order, and stores
// its item under it (null for "Load More."). Returns the keys. No fetch.
std::vector<int> store_page(appglobals::MessageStore& store, const std::vector<PlannedNode>& plan);

// The item after which the page that ends with the "Load More." node of
// key `load_more_key` continues: the nearest item stored below that key
// (an empty page has none of its own). Null when the category has no item
// yet. No fetch.
reddit::ThingPtr cursor_item(const appglobals::MessageStore& store, int load_more_key);

// The id (no kind prefix) of the message that opened the conversation an
// item belongs to, when the item is a later message of one; empty for an
// opening message or a comment. Worker.
std::optional<std::string> opening_message_id(const reddit::ThingPtr& item);

// Whether the item reads as unread now ("new"), from what it holds. No fetch.
bool unread_now(const reddit::ThingPtr& item);

// ---- the message view ----

// What the view shows of one item, gathered on a worker (inbox_fetch.h).
struct MessageFacts {
  reddit::ThingPtr item;
  std::string type;     // Reddit's: "post_reply", "comment_reply", "username_mention"; "unknown" for a message
  std::string subject;
  std::string from;     // the author's display name
  std::string to;       // the addressee's
  double created = 0;   // seconds since 1970
  std::string body;
  // The lines after the body: what the item answers or refers to.
  std::vector<std::string> context;
  bool opens_conversation = true;  // no earlier message in its conversation
  bool has_later = false;          // a later message follows it
  bool invitation = false;         // an invitation to moderate that its subreddit sent to the user
  reddit::RedditorPtr sender;      // null for a subreddit's message or a deleted author
  bool sender_deleted = false;     // no sender because the author's account is gone
  reddit::SubmissionPtr submission;  // the post of a comment; null for a message
};

// The view's text before markdown reading: From, To, Received on with the
// body, then the context lines, each line ended by a line feed.
std::string compose_text(const MessageFacts& facts);

// What an option row does; a row is acted on by its option, never by the
// words it says.
enum class MessageOption { reply, view_sender, block_sender, mark_unread, accept_invite, previous, next, view_submission };
const char* option_label(MessageOption option);

// The options, in row order.
std::vector<MessageOption> options(const MessageFacts& facts);

// The subreddit an invitation to moderate names in its subject ("invitation
// to moderate /r/<name>" at its start); empty for any other subject.
std::optional<std::string> invited_subreddit(const std::string& subject);

// Whether a private message is an invitation that the subreddit it names
// sent itself (its "subreddit" is that one) to someone else than its own
// author: only such an invitation can be accepted by the reader.
bool is_acceptable_invitation(const std::string& type, const std::string& subject,
                              const std::optional<std::string>& from_subreddit, const std::string& author,
                              const std::string& me);

// A move through a conversation: the message to show, or why there is none.
struct Move {
  enum class Kind { found, at_end, not_found };
  Kind kind = Kind::not_found;
  reddit::MessagePtr target;
};
// From the message named `shown` in the conversation that `opening` opened
// (its replies oldest first): the one after it, or the one before it (the
// opening message before the oldest reply). No fetch.
Move next_in_thread(const reddit::MessagePtr& opening, const std::string& shown);
Move previous_in_thread(const reddit::MessagePtr& opening, const std::string& shown);

// ---- votes ----

// Only replies to the user's posts and comments take votes here.
bool takes_votes(const std::string& type);

}  // namespace inbox

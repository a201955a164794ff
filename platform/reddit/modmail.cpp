/*
 * Joins the two halves of Reddit's modmail answers, conversations and a separate map of messages,
 * into conversation objects that carry their own messages. conversation_json does the joining for
 * fetched, listed, created and answered conversations alike. A listed one is built without
 * "messages" and marked as not yet whole, so the first call of messages() leads to load(), which
 * fetches the rest. Reading JSON into these objects runs inside json_guard.
 */
#include "platform/reddit/modmail.h"

#include "platform/reddit/json_guard.h"
#include "platform/reddit/kinds_detail.h"
#include "platform/reddit/paths.h"
#include "platform/reddit/reddit.h"

namespace reddit {

namespace {

std::string owner_name(const Value& conversation) { return conversation["owner"]["displayName"].str(); }

// The conversation's own fields with "subreddit" added and, when `messages`
// is a map, "messages": its messages in the conversation's order.
Json conversation_json(const Value& conversation, const Value& messages) {
  if (!conversation.is_object()) throw BadJSON("expected a modmail conversation");
  Json c = conversation.to_json();
  c["subreddit"] = owner_name(conversation);
  // Without a map the key is left out rather than set to an empty list: a listed conversation then
  // still lacks "messages", which is what makes messages() fetch them.
  if (messages.is_object()) {
    Json list = Json::array();
    for (const Value& ref : conversation["objIds"]) {
      // The order comes from "objIds", which may also refer to things other than messages. Ids the
      // map lacks are skipped: references 1, 2, 3 with a map of 1 and 3 give 1, 3.
      if (ref["key"].view() != "messages") continue;
      Value m = messages[ref["id"].view()];
      // A message is kept as Reddit gave it: no subreddit stands in for an
      // author it does not name, which is a deleted account.
      if (m.is_object()) list.push_back(m.to_json());
    }
    c["messages"] = std::move(list);
  }
  return c;
}

}  // namespace

std::string ModmailMessage::body_markdown() const { return text("bodyMarkdown"); }

Author ModmailMessage::author() const {
  Value a = field("author");
  // Either sign of a deleted account, the flag or the name itself, gives an absent author.
  if (a["isDeleted"].boolean()) return Author();
  Value name = a["name"];
  if (detail::is_deleted_name(name)) return Author();
  return Author::name_only(name.str());
}

std::string ModmailMessage::date() const { return text("date"); }

std::string ModmailConversation::subject() const { return text("subject"); }
std::string ModmailConversation::subreddit_name() const { return text("subreddit"); }

std::vector<ModmailMessagePtr> ModmailConversation::messages() const {
  std::vector<ModmailMessagePtr> out;
  // Each call builds new message objects from the held list, so pointers from two calls are not
  // the same objects.
  for (const Value& m : required("messages")) out.push_back(std::make_shared<ModmailMessage>(reddit_, m, true));
  return out;
}

ModmailConversationPtr ModmailConversation::from_parts(const RedditPtr& reddit, const Value& conversation,
                                                       const Value& messages) {
  return detail::json_guard([&] {
    return std::make_shared<ModmailConversation>(reddit, Value(conversation_json(conversation, messages)), true);
  });
}

std::optional<Value> ModmailConversation::load() const {
  // The id is taken from what is already held: this is the fetch itself and must not set off
  // another.
  Value body = reddit_->get(paths::modmail_conversation(held_text("id")));
  return detail::json_guard([&] { return Value(conversation_json(body["conversation"], body["messages"])); });
}

void ModmailConversation::read() const {
  reddit_->post(paths::modmail_read, {{"api_type", "json"}, {"conversationIds", id()}});
}

void ModmailConversation::archive() const {
  reddit_->post(paths::modmail_conversation(id(), {"archive"}), {{"api_type", "json"}});
}

ModmailMessagePtr ModmailConversation::reply(const std::string& body, bool author_hidden, bool internal) {
  // The post stands outside the try, so an error in sending still reaches the caller; only a
  // BadJSON from reading the answer becomes null.
  Value answer = reddit_->post(paths::modmail_conversation(id()),
                               {{"api_type", "json"},
                                {"body", body},
                                {"isAuthorHidden", author_hidden ? "true" : "false"},
                                {"isInternal", internal ? "true" : "false"}});
  // Reddit took the reply (its answer was JSON): an answer of another shape
  // does not make it unsent. No message, no error.
  try {
    Value fresh = detail::json_guard([&] { return Value(conversation_json(answer["conversation"], answer["messages"])); });
    Value list = fresh["messages"];
    // The answer holds the whole conversation; the reply is its newest message.
    if (list.empty()) return nullptr;
    // The held conversation changes only once a message was found; an empty list has returned
    // above and left it as it was.
    absorb(fresh);
    return std::make_shared<ModmailMessage>(reddit_, list.at(list.size() - 1), true);
  } catch (const BadJSON&) {
    return nullptr;
  }
}

std::vector<ModmailConversationPtr> SubredditModmail::conversations(ListingParams params) const {
  Params query{{"entity", subreddit_}};
  if (params.limit) query.emplace_back("limit", std::to_string(*params.limit));
  // The caller's own parameters go after "entity" and "limit" and replace neither of them here.
  for (const auto& kv : params.params) query.push_back(kv);
  Value body = reddit_->get(paths::modmail, query);
  Value all = body["conversations"];
  if (!all.is_object() || !body["conversationIds"].is_array()) throw BadJSON("expected modmail conversations");
  std::vector<ModmailConversationPtr> out;
  // The list of ids sets the order of the result, and the map is only looked up by id. An id
  // without a conversation object is passed over.
  for (const Value& id : body["conversationIds"]) {
    Value c = all[id.view()];
    if (!c.is_object()) continue;
    // Listed conversations carry only their newest message: reading their
    // messages fetches them whole.
    out.push_back(detail::json_guard(
        [&] { return std::make_shared<ModmailConversation>(reddit_, Value(conversation_json(c, Value())), false); }));
  }
  return out;
}

ModmailConversationPtr SubredditModmail::create(const std::string& subject, const std::string& body,
                                                const std::string& to, bool author_hidden) const {
  Value answer = reddit_->post(paths::modmail, {{"api_type", "json"},
                                                          {"body", body},
                                                          {"isAuthorHidden", author_hidden ? "true" : "false"},
                                                          {"srName", subreddit_},
                                                          {"subject", subject},
                                                          {"to", to}});
  // The answer has the same two parts as a fetched conversation, so the new one comes back with
  // its messages and needs no further fetch.
  return ModmailConversation::from_parts(reddit_, answer["conversation"], answer["messages"]);
}

}  // namespace reddit

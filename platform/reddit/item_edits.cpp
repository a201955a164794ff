// Edits, inbox replies, the saved question, user flair removal and the
// comments behind "more comments" nodes.

#include "platform/reddit/item_edits.h"

#include <algorithm>
#include <unordered_map>

#include "platform/reddit/comment.h"
#include "platform/reddit/paths.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/submission.h"
#include "platform/reddit/url.h"

namespace reddit {

namespace {

// Posts and comments only: the operations below exist for nothing else.
void require_editable_kind(const Thing& item, const char* what) {
  if (!dynamic_cast<const Comment*>(&item) && !dynamic_cast<const Submission*>(&item))
    throw ClientException(std::string(what) + " is for posts and comments only");
}

}  // namespace

void edit(Thing& item, const std::string& text) {
  require_editable_kind(item, "editing");
  Value answer = item.reddit()->post(paths::edit_text,
                                     {{"api_type", "json"}, {"thing_id", item.fullname()}, {"text", text}});
  const char* key = dynamic_cast<Comment*>(&item) ? "body" : "selftext";
  // Reddit answers with the item as it now is; keep its text (and its edit
  // time), or the text sent when the answer holds none.
  Value kept = answer["json"]["data"]["things"].at(0)["data"];
  Value fresh = kept[key];
  item.set_field(key, fresh.is_string() ? fresh : Value(Json(text)));
  if (kept.contains("edited")) item.set_field("edited", kept["edited"]);
}

void set_inbox_replies(const Thing& item, bool on) {
  require_editable_kind(item, "inbox replies");
  item.reddit()->post(paths::send_replies,
                      {{"api_type", "json"}, {"id", item.fullname()}, {"state", on ? "true" : "false"}});
}

bool saved_now(Thing& item) {
  require_editable_kind(item, "the saved state");
  item.refresh();
  return item.field("saved").boolean();
}

void delete_user_flair(Reddit& reddit, const std::string& subreddit, const std::string& redditor) {
  if (subreddit.empty()) throw ClientException("no subreddit to take the flair away in");
  if (redditor.empty()) throw ClientException("no redditor to take the flair from");
  reddit.post(paths::subreddit(subreddit, {"api", "deleteflair"}), {{"api_type", "json"}, {"name", redditor}});
}

namespace {

// Reddit sends held-back comments as one flat list in which a reply follows
// its parent. The comments that answer the node's parent take the node's
// place; the others are put back under their parents, so each comment holds
// its replies as a fetched post's comments do.
MoreChildren assemble_held_back(const RedditPtr& reddit, const Value& things, const std::string& parent_fullname) {
  MoreChildren out;
  if (!things.is_array()) throw BadJSON("expected the list of held-back comments");
  std::size_t count = things.size();
  if (count > 2 * Comment::kBudget)
    throw BadJSON("Reddit sent " + std::to_string(count) + " held-back comments, far more than it ever sends");
  // Within the budget of one answer, as a post's comments are.
  count = std::min(count, Comment::kBudget);
  std::vector<Json> items;
  items.reserve(count);
  std::vector<std::vector<std::size_t>> replies(count);
  std::vector<std::size_t> top;
  std::unordered_map<std::string, std::size_t> index_of;  // a comment's fullname -> its place
  for (const Value& thing : things) {
    if (items.size() == count) break;
    std::size_t i = items.size();
    items.push_back(thing.to_json());
    Value data = thing["data"];
    std::string parent = data["parent_id"].str();
    if (parent == parent_fullname) {
      top.push_back(i);
    } else if (auto found = index_of.find(parent); found != index_of.end()) {
      replies[found->second].push_back(i);
    }
    // Anything else answers a comment that is not here: counted, not shown.
    if (thing["kind"].view() == "t1" && data["id"].is_string()) index_of.emplace("t1_" + data["id"].str(), i);
  }
  // What is shown: the node's new siblings and, under each comment, its
  // replies; "more comments" nodes and comments whose parent is not here
  // are no comments the user gets.
  std::vector<std::size_t> shown = top;
  for (std::size_t k = 0; k < shown.size(); ++k) {
    const Json& item = items[shown[k]];
    if (!item.is_object() || item.value("kind", Json()) != "t1") continue;
    ++out.count;
    if (item.contains("data") && item["data"].is_object())
      shown.insert(shown.end(), replies[shown[k]].begin(), replies[shown[k]].end());
  }
  // A reply always comes after its parent: building from the end gives each
  // comment its finished replies.
  for (std::size_t i = items.size(); i-- > 0;) {
    if (replies[i].empty() || !items[i].contains("data") || !items[i]["data"].is_object()) continue;
    Json children = Json::array();
    for (std::size_t r : replies[i]) children.push_back(std::move(items[r]));
    items[i]["data"]["replies"] = Json{{"kind", "Listing"}, {"data", {{"children", std::move(children)}}}};
  }
  out.nodes.reserve(top.size());
  for (std::size_t i : top) out.nodes.push_back(reddit->objectify(Value(std::move(items[i]))));
  return out;
}

// The comments of a forest, replies at every depth; "more comments" nodes
// are none.
std::size_t comments_in(const std::vector<ThingPtr>& forest) {
  std::size_t n = 0;
  std::vector<ThingPtr> todo = forest;
  while (!todo.empty()) {
    auto comment = std::dynamic_pointer_cast<Comment>(todo.back());
    todo.pop_back();
    if (!comment) continue;
    ++n;
    for (ThingPtr& reply : comment->replies()) todo.push_back(std::move(reply));
  }
  return n;
}

// "continue this thread": the thread below the parent comment, whose
// direct replies take the node's place.
MoreChildren continue_below_parent(const RedditPtr& reddit, const std::string& link_fullname,
                             const std::string& parent_fullname, const std::string& sort) {
  std::string post_id = checked_id(link_fullname, "t3");
  std::string parent_id = checked_id(parent_fullname, "t1");
  Value answer = reddit->get(paths::comments(post_id, {"_", parent_id}), {{"sort", sort}});
  Value children = answer.at(1)["data"]["children"];
  if (!children.is_array()) throw BadJSON("expected the thread below a comment");
  for (const Value& child : children) {
    if (child["kind"].view() != "t1" || child["data"]["id"].str() != parent_id) continue;
    CommentPtr parent = Comment::from_json(reddit, child["data"]);
    MoreChildren out;
    out.nodes = parent->replies();
    out.count = comments_in(out.nodes);
    return out;
  }
  throw NotFound("Reddit did not send the comment " + parent_fullname);
}

}  // namespace

MoreChildren more_children(const MoreComments& more, const std::string& link_fullname, const std::string& sort) {
  const RedditPtr& reddit = more.reddit();
  std::string parent = more.parent_id();
  std::vector<std::string> children = more.children();
  if (children.empty()) return continue_below_parent(reddit, link_fullname, parent, sort);
  std::string link = "t3_" + checked_id(link_fullname, "t3");
  // One call takes one batch; the rest wait behind a node of their own.
  const std::size_t batch = std::min(children.size(), kMoreBatch);
  std::string list;
  for (std::size_t i = 0; i < batch; ++i) {
    // Ids go into one comma-separated field: each must be a bare id.
    std::string id = checked_id(children[i], "t1");
    if (!list.empty()) list += ',';
    list += id;
  }
  Value answer = reddit->post(paths::more_children, {{"api_type", "json"},
                                                     {"children", list},
                                                     {"link_id", link},
                                                     {"sort", sort},
                                                     {"limit_children", "false"}});
  MoreChildren out = assemble_held_back(reddit, answer["json"]["data"]["things"], parent);
  if (children.size() > batch) {
    Json data = more.json();
    Json rest = Json::array();
    for (std::size_t i = batch; i < children.size(); ++i) rest.push_back(std::move(children[i]));
    data["id"] = rest.front();
    data["name"] = "t1_" + rest.front().get<std::string>();
    data["count"] = rest.size();
    data["children"] = std::move(rest);
    out.nodes.push_back(reddit->objectify(Value(Json{{"kind", "more"}, {"data", std::move(data)}})));
  }
  return out;
}

}  // namespace reddit

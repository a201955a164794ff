#pragma once
// What the post screen's loads make off the UI thread: the post's facts
// rows and body, and the comment tree's rows with their texts, so the UI
// thread only puts them in place.
//
//   thread::Opening v = thread::read_opening(post, www_base, table, false);   // worker: may fetch
//   std::vector<thread::TopRow> rows = thread::top_rows(post->comments());  // worker

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/reddit/fwd.h"

namespace thread {

struct Opening {
  reddit::SubmissionPtr post;
  std::vector<std::string> rows;  // the facts list
  std::string body;               // before markdown is put into words
  std::string title;              // the body's name
  bool crosspost = false;
  std::optional<std::string> live_id;  // the live thread the post links to
  std::optional<bool> saved;           // the post's own "saved", when Reddit gave it
  bool refresh = false;                // the rows and body of a refresh
};

// Reads the post (fetching it when a field is not held). `site` is
// Reddit's web address, the start of live-thread links.
Opening read_opening(const reddit::SubmissionPtr& post, const std::string& site, const nlohmann::json& table,
                     bool refresh);

// One node of the comment tree as it is added.
struct TopRow {
  reddit::ThingPtr item;  // a Comment or a MoreComments
  std::string text;
  bool has_children = false;  // an expander, filled when first opened
};

// The node of `item`, a top-level item of the post or a reply. Anything but
// a comment or a load-more entry gives no row.
std::optional<TopRow> node_row(const reddit::ThingPtr& item, bool top_level);
// The top-level rows of a post's comments, in Reddit's order.
std::vector<TopRow> top_rows(const std::vector<reddit::ThingPtr>& forest);

// Whether `post` is among `items` (same kind and id).
bool same_post(const reddit::ThingPtr& item, const reddit::SubmissionPtr& post);

}  // namespace thread

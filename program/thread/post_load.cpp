/*
 * Collects what the post screen shows before any widget is touched: one function reads the post
 * into an Opening, others turn comment items into rows. The refresh flag switches both the fact
 * rows and the body text to their refresh forms, and travels along in the result.
 */
#include "program/thread/post_load.h"

#include "platform/reddit/comment.h"
#include "platform/reddit/submission.h"
#include "platform/reddit/url.h"
#include "program/core/templates.h"
#include "program/thread/post_model.h"

namespace thread {

Opening read_opening(const reddit::SubmissionPtr& post, const std::string& site, const nlohmann::json& table,
                     bool refresh) {
  Opening v;
  v.post = post;
  v.refresh = refresh;
  PostFacts facts = read_facts(post);
  BodyFacts body = read_body(post);
  v.rows = refresh ? refresh_rows(facts) : facts_rows(facts);
  v.body = refresh ? refresh_body_text(body, table) : body_text(body, table);
  v.title = facts.title;
  v.crosspost = facts.crosspost;
  v.live_id = reddit::live_thread_id_from_url(body.url, site);
  // A post without this field leaves the value as Opening initialised it.
  if (post->has("saved")) v.saved = post->field("saved").boolean();
  return v;
}

std::optional<TopRow> node_row(const reddit::ThingPtr& item, bool top_level) {
  if (auto c = std::dynamic_pointer_cast<reddit::Comment>(item)) {
    // The last value says whether the comment has replies; a MoreComments row always gets false.
    return TopRow{item, format_comment(c), !c->replies().empty()};
  }
  if (auto more = std::dynamic_pointer_cast<reddit::MoreComments>(item)) {
    return TopRow{item, more_text(top_level, more->children().size()), false};
  }
  return std::nullopt;
}

std::vector<TopRow> top_rows(const std::vector<reddit::ThingPtr>& forest) {
  std::vector<TopRow> rows;
  rows.reserve(forest.size());
  for (const auto& item : forest)
    if (auto row = node_row(item, true)) rows.push_back(std::move(*row));
  return rows;
}

bool same_post(const reddit::ThingPtr& item, const reddit::SubmissionPtr& post) {
  auto other = std::dynamic_pointer_cast<reddit::Submission>(item);
  // Compares ids, so two separate objects for one post match; a null on either side, or an item
  // that is not a post, gives false.
  return other && post && other->id() == post->id();
}

}  // namespace thread

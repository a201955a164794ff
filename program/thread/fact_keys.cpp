/*
 * Turns a key number and an item into a short sentence, choosing the comment or post wording by
 * the item's dynamic type. A companion check tells from the item's fields whether that sentence
 * needs a request, so its field table has to agree with what the sentences read. The double-press
 * timing is separate and works only on the deadlines the caller owns.
 */
#include "program/thread/fact_keys.h"

#include <stdexcept>
#include <vector>

#include "platform/reddit/comment.h"
#include "platform/reddit/submission.h"
#include "program/core/formatting.h"

namespace thread {

namespace {

// Whatever is not a comment is described as a post.
reddit::CommentPtr as_comment(const reddit::ThingPtr& item) { return std::dynamic_pointer_cast<reddit::Comment>(item); }

reddit::SubmissionPtr as_post(const reddit::ThingPtr& item) {
  auto p = std::dynamic_pointer_cast<reddit::Submission>(item);
  if (!p) throw std::invalid_argument(std::string("a ") + item->type_name() + " is neither a post nor a comment");
  return p;
}

// The reference points into the object that the item pointer owns, so it is good only while the
// caller holds the item.
const reddit::Votable& votable(const reddit::ThingPtr& item) {
  if (auto c = as_comment(item)) return *c;
  return *as_post(item);
}

bool locked(const reddit::ThingPtr& item) {
  if (auto c = as_comment(item)) return c->locked();
  return as_post(item)->locked();
}

bool stickied(const reddit::ThingPtr& item) {
  if (auto c = as_comment(item)) return c->stickied();
  return as_post(item)->stickied();
}

Fact same(std::string text) { return Fact{text, text}; }

// The fields each key reads, by Reddit's names.
std::vector<const char*> fields_of(int key, bool comment) {
  // Keep in step with fact(): a field read there but not listed here would make fact_ready promise
  // an answer that still needs a request.
  switch (key) {
    case 1: return {"author"};
    case 2: return {"created_utc"};
    case 3: return {"ups", "downs"};
    case 4: return comment ? std::vector<const char*>{"link_title"} : std::vector<const char*>{"over_18"};
    case 5: return {"locked"};
    case 6: return {"stickied"};
    case 7: return comment ? std::vector<const char*>{} : std::vector<const char*>{"num_comments"};
  }
  // An empty list leaves fact_ready nothing to check, so it answers true; a key outside 1 to 7 is
  // refused only by fact().
  return {};
}

}  // namespace

Fact fact(int key, const reddit::ThingPtr& item, const std::optional<std::string>& title) {
  if (!item) throw std::invalid_argument("no item to describe");
  reddit::CommentPtr comment = as_comment(item);
  switch (key) {
    case 1: {
      std::string author = format_author(item);
      // Key 1 alone copies something other than what is spoken: the name without its label.
      return Fact{"Author: " + author, author};
    }
    case 2:
      return same(nice_date(item->created_utc()));
    case 3: {
      const reddit::Votable& v = votable(item);
      return same(std::to_string(v.ups()) + " upvotes and " + std::to_string(v.downs()) + " downvotes.");
    }
    case 4:
      if (comment) return same("Submission: " + (title ? *title : comment->submission()->title()));
      return same(as_post(item)->over_18() ? "Not safe for work." : "safe for work.");
    case 5:
      return same(locked(item) ? "Locked." : "Not locked.");
    case 6:
      return same(stickied(item) ? "Stickied." : "Not stickied.");
    case 7:
      if (comment) return same(std::to_string(comment->replies().size()) + " replies.");
      return same(std::to_string(as_post(item)->num_comments()) + " comments.");
  }
  throw std::invalid_argument("fact keys go from 1 to 7");
}

bool fact_ready(int key, const reddit::ThingPtr& item, bool have_title) {
  if (!item) return false;
  if (item->fetched()) return true;
  bool comment = as_comment(item) != nullptr;
  // A title given by the caller replaces the link_title field, so the item need not hold it.
  if (comment && key == 4 && have_title) return true;
  for (const char* f : fields_of(key, comment))
    if (!item->has(f)) return false;
  return true;
}

bool second_press(std::array<double, 7>& deadlines, int key, double now) {
  // A key of 0 or 8 falls outside the array, and at() throws instead of touching another key's
  // deadline.
  double& deadline = deadlines.at(static_cast<std::size_t>(key - 1));
  // A press at 10.0 sets the deadline to 11.0. One at 10.4 returns true and clears it, so a third
  // at 10.6 counts as a first press again; one at exactly 11.0 would have been too late.
  if (deadline > now) {
    deadline = 0;
    return true;
  }
  deadline = now + 1;
  return false;
}

}  // namespace thread

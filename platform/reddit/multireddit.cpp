/*
 * Reads and edits a multireddit and opens its listings and streams. Each request path is built
 * from the owner and the name, so load() must find both without fetching. add() and remove()
 * change Reddit first and then mend the held list, if there is one, so later reads agree without a
 * new fetch.
 */
#include "platform/reddit/multireddit.h"

#include "platform/common/text.h"
#include "platform/reddit/kinds_detail.h"
#include "platform/reddit/paths.h"
#include "platform/reddit/reddit.h"

namespace reddit {

std::string Multireddit::name() const { return text("name"); }
std::string Multireddit::display_name() const { return text("display_name"); }
std::string Multireddit::owner() const {
  // Known from the handle or Reddit's "path" without a fetch: the fetch
  // itself needs it.
  Value v = peek("owner");
  if (!v.view().empty()) return v.str();
  // "/user/<owner>/m/<name>"
  std::string p = held_text("path");
  const std::string lead = "/user/";
  if (p.rfind(lead, 0) != 0) throw MissingField("Multireddit has no owner");
  // For "/user/alice/m/news" the lead is 6 characters and the next slash is at 11, so 5 characters
  // from 6 give "alice". With no further slash the rest of the path is taken.
  return p.substr(lead.size(), p.find('/', lead.size()) - lead.size());
}

std::vector<SubredditPtr> Multireddit::subreddits() const {
  std::vector<SubredditPtr> out;
  // An entry may be an object with a "name" or a bare string; entries of another shape are passed
  // over.
  for (const Value& s : required("subreddits")) {
    if (s["name"].is_string())
      out.push_back(reddit_->subreddit(s["name"].str()));
    else if (s.is_string())
      out.push_back(reddit_->subreddit(s.str()));
  }
  return out;
}

void Multireddit::add(const std::string& subreddit) {
  Json model = {{"name", subreddit}};
  reddit_->request(Method::put, paths::multireddit(owner(), name(), {"r", subreddit}), {},
                   {{"model", model.dump()}});
  // Reached only when the request did not throw. peek() does not fetch, and with no list held
  // there is nothing to mend.
  Value held = peek("subreddits");
  if (!held.is_array()) return;
  Json list = held.to_json();
  list.push_back(std::move(model));
  set_field("subreddits", std::move(list));
}

void Multireddit::remove(const std::string& subreddit) {
  reddit_->request(Method::delete_, paths::multireddit(owner(), name(), {"r", subreddit}));
  Value held = peek("subreddits");
  if (!held.is_array()) return;
  // Reddit's names ignore letter case.
  Json kept = Json::array();
  for (const Value& s : held) {
    std::string n = s.is_string() ? s.str() : s["name"].str();
    // Entries that stay are copied in their own form and order; removing "python" also drops a
    // held "Python".
    if (!text::equal_ignoring_case(n, subreddit)) kept.push_back(s.to_json());
  }
  set_field("subreddits", std::move(kept));
}

std::optional<Value> Multireddit::load() const {
  return detail::unwrap(reddit_->get(paths::multireddit(owner(), held_text("name"))));
}

ListingPtr Multireddit::make_sorted(const std::string& sort, ListingParams params) const {
  return std::make_shared<Listing>(reddit_, paths::user(owner(), {"m", name(), sort}), std::move(params));
}

StreamPtr Multireddit::stream_submissions(int pause_after) const {
  // The opener keeps a shared pointer to this object, so the stream can be opened again after the
  // caller drops its handle. The object must therefore be owned by a shared_ptr.
  auto self = std::static_pointer_cast<const Multireddit>(shared_from_this());
  Stream::Opener opener = [self](int pause) { return self->stream_submissions(pause); };
  return detail::submission_stream(reddit_, paths::user(owner(), {"m", name(), "new"}), std::move(opener),
                                   pause_after);
}

}  // namespace reddit

/*
 * Loads a subreddit's fields and builds the listings, searches and streams of its posts. Loading
 * goes by display name when one is held and by fullname otherwise. The sorted listings, the search
 * and the stream all take their path from the display name, and the search first turns its options
 * into query parameters.
 */
#include "platform/reddit/subreddit.h"

#include "platform/reddit/kinds_detail.h"
#include "platform/reddit/paths.h"
#include "platform/reddit/reddit.h"

namespace reddit {

std::string Subreddit::display_name() const { return text("display_name"); }
std::string Subreddit::title() const { return text("title"); }
std::string Subreddit::public_description() const { return text("public_description"); }
bool Subreddit::user_is_moderator() const { return flag("user_is_moderator"); }
bool Subreddit::user_is_subscriber() const { return flag("user_is_subscriber"); }
std::optional<bool> Subreddit::wiki_enabled() const { return optional_flag("wiki_enabled"); }
std::optional<long long> Subreddit::subscribers() const { return optional_integer("subscribers"); }

std::optional<Value> Subreddit::load() const {
  if (has("display_name")) return detail::unwrap(reddit_->get(paths::subreddit(held_text("display_name"), {"about"})));
  // Known only by fullname (a draft's subreddit, say).
  std::string name = "t5_" + held_text("id");
  auto data = detail::child_named(reddit_->get(paths::info, {{"id", name}}), name);
  if (!data) throw NotFound("Reddit has no such subreddit");
  return data;
}

ListingPtr Subreddit::make_sorted(const std::string& sort, ListingParams params) const {
  return std::make_shared<Listing>(reddit_, paths::subreddit(display_name(), {sort}), std::move(params));
}

ListingPtr Subreddit::search(const std::string& query, ListingParams params, SearchOptions options) const {
  std::string name = display_name();
  params.params.emplace_back("q", query);
  params.params.emplace_back("sort", options.sort);
  if (options.syntax) params.params.emplace_back("syntax", *options.syntax);
  // The time filter becomes "t" here, "all" when none is given, and is then cleared so that the
  // listing is not handed it a second time.
  params.params.emplace_back("t", params.time_filter.value_or("all"));
  params.time_filter.reset();
  // A search in "python" sends restrict_sr to stay inside it; for "all" it is left out.
  if (name != "all") params.params.emplace_back("restrict_sr", "on");
  return std::make_shared<Listing>(reddit_, paths::subreddit(name, {"search"}), std::move(params));
}

StreamPtr Subreddit::stream_submissions(int pause_after) const {
  // The opener holds a shared pointer, so the subreddit stays alive while a stream can still be
  // reopened. Each call of it runs this method again with the pause it is given.
  auto self = std::static_pointer_cast<const Subreddit>(shared_from_this());
  Stream::Opener opener = [self](int pause) { return self->stream_submissions(pause); };
  return detail::submission_stream(reddit_, paths::subreddit(display_name(), {"new"}), std::move(opener), pause_after);
}

}  // namespace reddit

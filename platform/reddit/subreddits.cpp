// Subreddits across Reddit, and a subreddit's side bar, moderators and
// settings.

#include "platform/reddit/subreddits.h"

#include "platform/reddit/kinds_detail.h"
#include "platform/reddit/names.h"
#include "platform/reddit/paths.h"
#include "platform/reddit/reddit.h"

namespace reddit {

namespace {

// The settings Reddit reads under other names than it gives them.
constexpr std::pair<const char*, const char*> kSettingNames[] = {
    {"subreddit_id", "sr"},       {"subreddit_type", "type"},      {"content_options", "link_type"},
    {"language", "lang"},         {"default_set", "allow_top"},    {"header_hover_text", "header_title"},
};

// A setting as a form field; nothing for what a form cannot carry.
std::optional<std::string> form_value(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  // Integers are tested before numbers in general, because is_number() holds for them too; what is
  // left for dump() is floating point.
  if (v.is_number_integer()) return std::to_string(v.get<long long>());
  if (v.is_number()) return v.dump();
  // Null, arrays and objects end here, and update() then leaves the field out of its form.
  return std::nullopt;
}

// The subreddit a redirect to "/r/<name>/..." names.
std::string named_in(const std::string& location) {
  std::string p = location;
  std::size_t scheme = p.find("://");
  if (scheme != std::string::npos) {
    // The search starts past the three characters of "://", so its own slashes are not taken for
    // the start of the path. A location without a scheme is used as a path already.
    std::size_t slash = p.find('/', scheme + 3);
    p = slash == std::string::npos ? "/" : p.substr(slash);
  }
  if (p.rfind("/r/", 0) != 0) return "";
  // The name runs from index 3 to the next slash: in "/r/books/top" that slash is at 8, so 5
  // characters are taken. With no further slash the length is still huge after the subtraction,
  // and substr takes the rest.
  std::string name = p.substr(3, p.find('/', 3) - 3);
  // An empty result stands for "no usable name"; random() turns it into BadJSON.
  return is_subreddit_name(name) ? name : "";
}

}  // namespace

// ---- across Reddit ----

ListingPtr Subreddits::default_(ListingParams params) const {
  return std::make_shared<Listing>(reddit_, paths::default_subreddits, std::move(params));
}
ListingPtr Subreddits::popular(ListingParams params) const {
  return std::make_shared<Listing>(reddit_, paths::popular_subreddits, std::move(params));
}
ListingPtr Subreddits::new_(ListingParams params) const {
  return std::make_shared<Listing>(reddit_, paths::new_subreddits, std::move(params));
}
ListingPtr Subreddits::premium(ListingParams params) const {
  return std::make_shared<Listing>(reddit_, paths::premium_subreddits, std::move(params));
}
ListingPtr Subreddits::search(const std::string& query, ListingParams params) const {
  // `params` is this call's own copy, so the added pair does not reach the caller's.
  params.params.emplace_back("q", query);
  return std::make_shared<Listing>(reddit_, paths::search_subreddits, std::move(params));
}
ListingPtr Subreddits::moderated(ListingParams params) const {
  return std::make_shared<Listing>(reddit_, paths::my_moderated, std::move(params));
}

std::vector<SubredditPtr> Subreddits::recommended(const std::vector<std::string>& like,
                                                  const std::vector<std::string>& omit) const {
  // This comes before any name is checked, so with an empty `like` even a bad name in `omit` does
  // not throw.
  if (like.empty()) return {};
  // Makes {"books", "python"} into "books,python". Each name is checked before it is joined, since
  // the text of `like` becomes part of the request's path. Both lists are joined before the
  // request is made, so a bad name in either one throws with nothing sent.
  auto joined = [](const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) {
      if (!is_subreddit_name(n)) throw ClientException("\"" + n + "\" is not a subreddit's name");
      if (!out.empty()) out += ",";
      out += n;
    }
    return out;
  };
  Params query;
  if (!omit.empty()) query.emplace_back("omit", joined(omit));
  Value body = reddit_->get(paths::recommended(joined(like)), query);
  if (!body.is_array()) throw BadJSON("expected a list of recommended subreddits");
  std::vector<SubredditPtr> out;
  for (const Value& r : body) {
    std::string name = r["sr_name"].str();
    // An entry without a valid name is passed over, so one odd entry does not cost the caller the
    // others.
    if (is_subreddit_name(name)) out.push_back(reddit_->subreddit(name));
  }
  return out;
}

SubredditPtr Subreddits::random() const {
  // Both ways of answering fill this in, and it stays empty when neither yields a valid name,
  // which the check at the end reports.
  std::string name;
  try {
    // Reddit answers with a redirect to the subreddit it picked.
    Value body = reddit_->get(paths::random_subreddit);
    // Some answers are that subreddit's posts instead.
    if (auto post = detail::first_child(body)) {
      std::string sub = (*post)["subreddit"].str();
      if (is_subreddit_name(sub)) name = sub;
    }
  } catch (const Redirect& moved) {
    // A redirect is an ordinary answer here, not a failure; other exceptions pass through to the
    // caller.
    name = named_in(moved.location());
  }
  if (name.empty()) throw BadJSON("Reddit did not name a random subreddit");
  return reddit_->subreddit(name);
}

SubredditPtr Subreddits::create(const std::string& name) const {
  if (!is_new_subreddit_name(name))
    throw ClientException("a new subreddit's name is 3 to 21 letters, digits or underscores");
  reddit_->post(paths::site_admin, {{"api_type", "json"},
                                    {"link_type", "any"},
                                    {"name", name},
                                    {"title", name},
                                    {"type", "public"},
                                    {"wikimode", "disabled"}});
  return reddit_->subreddit(name);
}

void Subreddits::unsubscribe(const std::string& name) const {
  if (!is_subreddit_name(name)) throw ClientException("\"" + name + "\" is not a subreddit's name");
  reddit_->post(paths::subscribe, {{"action", "unsub"}, {"sr_name", name}});
}

// ---- one subreddit ----

std::string SubredditPage::description() const {
  // A listed subreddit may come without its side bar: the page asks for it.
  if (!subreddit_->has("description")) subreddit_->fetch();
  // The explicit fetch() matters for an item of a listing, whose field() never fetches by itself.
  // A description still absent after it reads as null here and comes back as "".
  Value v = subreddit_->field("description");
  return v.is_string() ? v.str() : "";
}

std::vector<RedditorPtr> SubredditPage::moderators() const {
  const RedditPtr& reddit = subreddit_->reddit();
  return detail::user_list(reddit, reddit->get(paths::subreddit(subreddit_->display_name(), {"about", "moderators"})),
                           "moderators");
}

void SubredditPage::message(const std::string& subject, const std::string& body) const {
  subreddit_->reddit()->post(paths::compose, {{"api_type", "json"},
                                              {"subject", subject},
                                              {"text", body},
                                              {"to", "/r/" + subreddit_->display_name()}});
}

Json SubredditPage::settings() const {
  Value body = subreddit_->reddit()->get(paths::subreddit(subreddit_->display_name(), {"about", "edit"}));
  Value data = detail::unwrap(body);
  if (!data.is_object()) throw BadJSON("expected the subreddit's settings");
  return data.to_json();
}

// Builds the form in layers: the current settings under the names in kSettingNames, then `changes`
// over them, then the text of each value. With "language": "en" and "title": "Old" held and
// "title": "New" given, the form carries lang=en and title=New.
void SubredditPage::update(const Json& changes) const {
  Json current = settings();
  Json renamed = Json::object();
  for (const auto& [key, value] : current.items()) {
    std::string name = key;
    for (const auto& [given, taken] : kSettingNames)
      if (key == given) name = taken;
    renamed[name] = value;
  }
  // "sr" comes from the "subreddit_id" setting. create() posts to the same path without it, so a
  // form that changes an existing subreddit has to carry it.
  if (!renamed.contains("sr")) throw BadJSON("the subreddit's settings did not name it");
  // These keys are not renamed, so they must be the names on the right of kSettingNames: "lang"
  // replaces the held language, while "language" would go out as a second field beside it.
  for (const auto& [key, value] : changes.items()) renamed[key] = value;
  Params form = {{"api_type", "json"}};
  for (const auto& [key, value] : renamed.items()) {
    // The form already starts with this field; taking it from the settings or the changes would
    // send it twice.
    if (key == "api_type") continue;
    if (auto text = form_value(value)) form.emplace_back(key, *text);
  }
  subreddit_->reddit()->post(paths::site_admin, form);
}

}  // namespace reddit

/*
 * Reads and changes one wiki page through a handle made of a subreddit, a page name and perhaps a
 * revision. Reads such as content_md go through the Thing base, for which load fetches the data;
 * edit and the moderation calls send their request at once. The WikiPage constructor checks
 * neither the name nor the revision, so code that builds a handle from outside text runs both
 * through their checks first. A WikiRevision leads back to a WikiPage fixed at that revision.
 */
#include "platform/reddit/wiki_page.h"

#include <algorithm>

#include "platform/reddit/kinds_detail.h"
#include "platform/reddit/paths.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/redditor.h"
#include "platform/reddit/subreddit.h"
#include "platform/reddit/wiki.h"

namespace reddit {

namespace {

constexpr std::size_t kRevisionIdMax = 64;

// Reddit's revision ids are UUIDs: hexadecimal digits and dashes.
std::string checked_revision_id(std::string_view id) {
  // Tests the length and the characters, not the full UUID shape: "ab-1" passes, "xyz" and an
  // empty id do not.
  bool ok = !id.empty() && id.size() <= kRevisionIdMax && std::all_of(id.begin(), id.end(), [](char c) {
              return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
            });
  if (!ok) throw InvalidId("\"" + std::string(id) + "\" is no wiki revision id");
  return std::string(id);
}

// Null stands for every way a user can be missing: no data object, no name string, or the name of
// a deleted account. revision_by passes that null on to its caller.
RedditorPtr redditor_in(const RedditPtr& reddit, const Value& wrapped) {
  Value data = wrapped["data"];
  if (!data.is_object() || !data["name"].is_string() || detail::is_deleted_name(data["name"])) return nullptr;
  return std::make_shared<Redditor>(reddit, data, false);
}

}  // namespace

std::string editor_name(const Value& entry) {
  Value name = entry["data"]["name"];
  if (!name.is_string() || name.view().empty()) throw MissingField("a wiki editor without a name");
  return name.str();
}

// ---- WikiPage ----

WikiPage::WikiPage(RedditPtr reddit, SubredditPtr subreddit, std::string name, std::optional<std::string> revision,
                   Value data)
    : Thing(std::move(reddit), std::move(data), false),
      subreddit_(std::move(subreddit)),
      name_(std::move(name)),
      revision_(std::move(revision)) {}

std::string WikiPage::subreddit_name() const { return subreddit_->display_name(); }

std::optional<Value> WikiPage::load() const {
  Params query;
  // Without "v" the request is for the page as it stands now.
  if (revision_) query.emplace_back("v", *revision_);
  Value body = reddit_->get(paths::wiki_page(subreddit_name(), {"wiki"}, name_), query);
  // Tested before unwrapping, so that an answer of another kind is not taken for the page's
  // fields.
  if (body["kind"].view() != "wikipage") throw BadJSON("expected a wiki page");
  return detail::unwrap(body);
}

std::string WikiPage::content_md() const { return text("content_md"); }
bool WikiPage::may_revise() const { return flag("may_revise"); }
std::optional<double> WikiPage::revision_date() const {
  // A missing or non-numeric date gives nullopt instead of 0, which would read as a real time.
  Value v = field("revision_date");
  return v.is_number() ? std::optional<double>(v.number()) : std::nullopt;
}
RedditorPtr WikiPage::revision_by() const { return redditor_in(reddit_, field("revision_by")); }

// The new handle starts without data, so its first read fetches the text of that revision and not
// what this handle holds.
WikiPagePtr WikiPage::revision(const std::string& id) const {
  return std::make_shared<WikiPage>(reddit_, subreddit_, name_, checked_revision_id(id));
}

WikiPagePtr WikiPage::latest() const { return std::make_shared<WikiPage>(reddit_, subreddit_, name_); }

ListingPtr WikiPage::revisions(ListingParams params) const {
  // Local copies, because a lambda that named the members would capture this and dangle once the
  // listing outlived the handle.
  RedditPtr reddit = reddit_;
  SubredditPtr sub = subreddit_;
  return std::make_shared<Listing>(
      reddit_, paths::wiki_page(subreddit_name(), {"wiki", "revisions"}, name_), std::move(params),
      [reddit, sub](const Value& item) -> ThingPtr { return std::make_shared<WikiRevision>(reddit, item, sub); });
}

// A handle's revision is not sent, so editing through one fixed at an old revision still replaces
// the page as it stands.
void WikiPage::edit(const std::string& content, const std::string& reason) {
  Params form{{"content", content}, {"page", name_}};
  if (!reason.empty()) form.emplace_back("reason", reason);
  // Posted before the held text changes: if this throws, the handle keeps what it had.
  reddit_->post(paths::subreddit(subreddit_name(), {"api", "wiki", "edit"}), form);
  // Read again, the text would be this: an editor opened on this handle
  // must not start from what it held before.
  set_field("content_md", Value(Json(content)));
}

WikiPageModeration WikiPage::mod() const {
  // The result shares ownership of this handle and so keeps it alive, even in a chain such as
  // page->revision(id)->mod(). The handle must itself be owned by a shared_ptr.
  return WikiPageModeration(std::static_pointer_cast<const WikiPage>(shared_from_this()));
}

// ---- moderation ----

WikiPageSettings WikiPageModeration::settings() const {
  Value body = page_->reddit()->get(paths::wiki_page(page_->subreddit_name(), {"wiki", "settings"}, page_->name()));
  Value data = detail::unwrap(body);
  if (!data.is_object() || !data["listed"].is_bool()) throw BadJSON("expected a wiki page's settings");
  WikiPageSettings out;
  out.listed = data["listed"].boolean();
  out.permlevel = static_cast<int>(data["permlevel"].integer());
  // Entries are kept as they come; editor_name checks each one when it is read, so an entry
  // without a name does not make settings fail.
  for (const Value& e : data["editors"]) out.editors.push_back(e);
  return out;
}

// Both values go out each time, so to change one, take the other from settings() first.
void WikiPageModeration::update(bool listed, int permlevel) const {
  page_->reddit()->post(paths::wiki_page(page_->subreddit_name(), {"wiki", "settings"}, page_->name()),
                        {{"listed", listed ? "true" : "false"}, {"permlevel", std::to_string(permlevel)}});
}

void WikiPageModeration::add(const std::string& redditor) const {
  // The cleaned name is what is sent: " u/alice " goes out as "alice".
  std::string name = checked_user_name(redditor);
  page_->reddit()->post(paths::subreddit(page_->subreddit_name(), {"api", "wiki", "alloweditor", "add"}),
                        {{"page", page_->name()}, {"username", name}});
}

void WikiPageModeration::remove(const std::string& redditor) const {
  // Cleaned the same way as in add, so "/u/alice" here names the editor that add sent as "alice".
  std::string name = checked_user_name(redditor);
  page_->reddit()->post(paths::subreddit(page_->subreddit_name(), {"api", "wiki", "alloweditor", "del"}),
                        {{"page", page_->name()}, {"username", name}});
}

void WikiPageModeration::revert() const {
  // The revision comes from the handle, so one made by latest() throws here, before any request.
  if (!page_->revision_id()) throw ClientException("only a page at one of its revisions can be reverted to");
  page_->reddit()->post(paths::subreddit(page_->subreddit_name(), {"api", "wiki", "revert"}),
                        {{"page", page_->name()}, {"revision", *page_->revision_id()}});
}

// ---- WikiRevision ----

WikiRevision::WikiRevision(RedditPtr reddit, Value data, SubredditPtr subreddit)
    : Thing(std::move(reddit), std::move(data), true), subreddit_(std::move(subreddit)) {}

Author WikiRevision::author() const { return Author::of(redditor_in(reddit_, field("author"))); }
std::optional<std::string> WikiRevision::reason() const { return optional_text("reason"); }
double WikiRevision::timestamp() const { return required("timestamp").number(); }

WikiPagePtr WikiRevision::page() const {
  // Both values come from the listing entry and have not been checked yet, so this can throw
  // ClientException for the page name or InvalidId for the id.
  return std::make_shared<WikiPage>(reddit_, subreddit_, checked_page_name(text("page")), checked_revision_id(id()));
}

}  // namespace reddit

/*
 * Turns a source and a request into a listing, then pulls items from it one at a time and passes
 * them on as formatted rows in batches. A walk asks its caller between steps whether it is still
 * wanted, so a newer fill can end it early. The facts for the screen are gathered separately, with
 * most failures replaced by a default so that one unreadable fact does not cost the whole screen.
 */
#include "program/listing/listing_fetch.h"

#include "platform/common/log.h"
#include "platform/reddit/collection.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/widgets.h"
#include "program/core/errors.h"
#include "program/core/templates.h"
#include "program/core/workers.h"

namespace listing {

namespace {

constexpr const char* kFrontTitle = "Front Page.";

// An exception_ptr cannot be inspected directly, so it is rethrown to reach its text.
std::string describe(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    errors::log_swallowed("listing_fetch: describe");
    return "an unknown failure";
  }
}

// Runs `read`; its failure leaves `fallback`.
template <class T, class F>
T or_else(F read, T fallback) {
  // Only failures derived from std::exception give the fallback; others pass through. The fallback
  // is an ordinary argument, so it is evaluated before the read is tried.
  try {
    return read();
  } catch (const std::exception& e) {
    logging::info(std::string("a post list fact could not be read: ") + e.what());
    return fallback;
  }
}

}  // namespace

ListingRequest sorted_request(appglobals::SortChoice choice) {
  ListingRequest r;
  r.kind = ListingRequest::Kind::sorted;
  r.sort = std::move(choice);
  return r;
}

reddit::SubredditPtr subreddit_of(const appglobals::PostSource& source) {
  return std::dynamic_pointer_cast<reddit::Subreddit>(source.source);
}

bool is_front(const appglobals::PostSource& source) {
  // The subreddit test comes first, so a subreddit that happens to carry this title does not
  // count. A source without a title never matches.
  return !subreddit_of(source) && source.title == std::optional<std::string>(kFrontTitle);
}

std::optional<std::string> display_name_of(const appglobals::PostSource& source) {
  if (auto sub = subreddit_of(source)) return sub->display_name();
  return source.display_name;
}

reddit::ListingPtr make_listing(const appglobals::PostSource& source, const ListingRequest& request, int limit,
                                const std::optional<std::string>& after) {
  if (!source.source) throw reddit::ClientException("there is nothing to list");
  reddit::Params params;
  if (after) params.emplace_back("after", *after);
  if (request.kind == ListingRequest::Kind::search) {
    // Global Search leaves `within` empty and so searches its source, r/all; a search with
    // `within` set ignores the source.
    reddit::SubredditPtr sub = request.within ? request.within : subreddit_of(source);
    if (!sub) throw reddit::ClientException("this listing cannot be searched");
    reddit::ListingParams p;
    if (request.page_size) p.limit = limit;
    p.time_filter = request.time_filter;
    p.params = params;
    return sub->search(request.query, std::move(p), request.search);
  }
  // params is copied here, not moved, because the second attempt below needs it again.
  reddit::ListingParams with_limit{.limit = limit, .time_filter = request.sort.time_filter, .params = params};
  // Any std::exception from the first attempt leads to the second, whatever its reason; only the
  // second one's failure reaches the caller.
  try {
    return source.source->sorted(request.sort.sort, std::move(with_limit));
  } catch (const std::exception&) {
    // A plain listing of the user's items takes no page size.
    reddit::ListingParams without{.limit = std::nullopt, .time_filter = request.sort.time_filter, .params = params};
    return source.source->sorted(request.sort.sort, std::move(without));
  }
}

std::string row_text(const reddit::ThingPtr& item, bool front) {
  try {
    return post_name(item, front ? "%subreddit, " : "");
  } catch (const std::exception& e) {
    logging::warn(std::string("a post row could not be formatted: ") + e.what());
    return kUnreadableRow;
  }
}

// With 250 items and a batch size of 100 the caller gets 100, 100, then 50 marked complete. With
// exactly 200 it gets 100, 100, then an empty batch marked complete, so completion is always told
// unless the walk is superseded or its first read fails. Sticky rows count neither towards the
// batch size nor in `delivered`.
WalkEnd walk(const reddit::ListingPtr& listing, const std::vector<reddit::ThingPtr>& shown, bool front,
             const std::function<bool()>& current, const std::function<void(Batch)>& deliver, Batch first,
             std::size_t batch_size, const std::function<void(std::exception_ptr)>& first_failure) {
  WalkEnd end;
  // Left out by the listing itself, so they count for nothing against its
  // page size and a page of nothing else ends it.
  listing->skip(shown);
  std::vector<reddit::ThingPtr> stickies;
  for (const RowItem& sticky : first.stickies) stickies.push_back(sticky.item);
  listing->skip(stickies);
  // Must follow the loop above, which still reads the stickies out of `first`.
  Batch batch = std::move(first);
  bool read_any = false;
  auto hand_over = [&](bool complete) {
    batch.complete = complete;
    end.delivered += batch.items.size();
    deliver(std::move(batch));
    // A fresh batch after each delivery keeps the sticky rows in the first one only.
    batch = Batch{};
  };
  for (;;) {
    if (!current()) {
      end.superseded = true;
      return end;
    }
    reddit::ThingPtr item;
    try {
      item = listing->next();
    } catch (...) {
      end.error = std::current_exception();
      logging::info("a post list page failed: " + describe(end.error));
      // Nothing read: no batch at all, so a refill keeps the rows shown.
      if (!read_any) {
        if (first_failure) first_failure(end.error);
        return end;
      }
      // Leaves the loop with end.error set; the rows collected so far still go out below as the
      // complete batch.
      break;
    }
    // Set before the end test, so an empty listing counts as read and still delivers a complete
    // batch, which lets a refill show that there is nothing.
    read_any = true;
    if (!item) break;
    batch.items.push_back({item, row_text(item, front)});
    if (batch.items.size() >= batch_size) {
      // Asked again because next() may have blocked on a page since the check at the top of the
      // loop.
      if (!current()) {
        end.superseded = true;
        return end;
      }
      hand_over(false);
    }
  }
  if (!current()) {
    end.superseded = true;
    return end;
  }
  hand_over(true);
  return end;
}

std::vector<RowItem> fetch_stickies(const reddit::SubredditPtr& subreddit, bool front) {
  std::vector<RowItem> out;
  if (!subreddit) return out;
  for (int number : {1, 2}) {
    try {
      reddit::SubmissionPtr post = subreddit->sticky(number);
      std::string text = post_name(post, front ? "%subreddit, " : "");
      out.push_back({post, std::move(text)});
    } catch (const std::exception& e) {
      // No such sticky post: the ones found so far stand first.
      logging::info(std::string("no sticky post ") + std::to_string(number) + ": " + e.what());
      // Stops at the first failure, so when number 1 fails, number 2 is not asked for.
      break;
    }
  }
  return out;
}

ScreenFacts gather_facts(const reddit::RedditPtr& session, const appglobals::PostSource& source,
                         const std::optional<std::string>& title) {
  ScreenFacts f;
  reddit::SubredditPtr sub = subreddit_of(source);
  // The session is captured by value, so the task holds its own reference. Without a session the
  // name is empty.
  auto me = workers::fork([session] {
    return or_else([&] { return session ? session->user().me()->name() : std::string(); }, std::string());
  });
  // Other sources keep every button flag at its default, false; only a title and the user's name
  // are found for them.
  if (!sub) {
    f.title = title.value_or(source.title.value_or("Post list."));
    f.me = me.get();
    return f;
  }
  f.can_post = f.can_search = f.rules = true;
  auto flairs = workers::fork([sub] {
    return or_else([&] { return sub->flair().link_templates_user_selectable(); },
                   std::vector<reddit::FlairTemplate>{});
  });
  auto widgets = workers::fork([sub] {
    return or_else(
        [&] {
          reddit::WidgetLayout bars = sub->widgets().fetch();
          return !bars.topbar.empty() || !bars.sidebar.empty();
        },
        false);
  });
  // The subreddit's own page: its title, the wiki and moderator flags. The
  // collections need its fullname, which the same page gives.
  f.title = title ? *title : or_else([&] { return sub->title(); }, sub->display_name());
  if (f.title.empty()) f.title = sub->display_name();
  f.wiki = or_else([&] { return sub->wiki_enabled().value_or(false); }, false);
  f.moderator = or_else([&] { return sub->user_is_moderator(); }, false);
  // Not done with or_else, since collections_read has to tell a failed read from a subreddit
  // without collections.
  try {
    f.collections = sub->collections();
    f.collections_read = true;
  } catch (const std::exception& e) {
    logging::info(std::string("the collections could not be read: ") + e.what());
  }
  // The forked results are collected last, after this thread has done its own reads.
  f.flairs = flairs.get();
  f.widgets = widgets.get();
  f.me = me.get();
  return f;
}

}  // namespace listing

/*
 * Turns one answer into a subreddit's top bar and side bar by joining its two halves: the layout,
 * which lists widget ids in display order, and the items, an object that holds each widget under
 * its id.
 */
#include "platform/reddit/widgets.h"

#include "platform/reddit/paths.h"
#include "platform/reddit/reddit.h"

namespace reddit {

std::vector<WidgetButton> Widget::buttons() const {
  std::vector<WidgetButton> out;
  for (const Value& b : data_["buttons"]) out.push_back({b["kind"].str(), b["text"].str(), b["url"].str()});
  return out;
}

SubredditWidgets::SubredditWidgets(RedditPtr reddit, std::string subreddit)
    : reddit_(std::move(reddit)), subreddit_(std::move(subreddit)) {}

SubredditWidgets Subreddit::widgets() const { return SubredditWidgets(reddit_, display_name()); }

WidgetLayout SubredditWidgets::fetch() const {
  Value body = reddit_->get(paths::subreddit(subreddit_, {"api", "widgets"}), {{"progressive_images", "false"}});
  Value items = body["items"];
  Value layout = body["layout"];
  if (!items.is_object() || !layout.is_object()) throw BadJSON("expected the widgets and their layout");
  auto bar = [&](const char* name) {
    std::vector<Widget> out;
    for (const Value& id : layout[name]["order"]) {
      Value w = items[id.view()];
      // With an order of [a, b, c] and no object for b in the items, the bar comes out as [a, c].
      if (w.is_object()) out.emplace_back(w);
    }
    return out;
  };
  return WidgetLayout{bar("topbar"), bar("sidebar")};
}

}  // namespace reddit

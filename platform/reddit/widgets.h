#pragma once
// A subreddit's widgets: what its top bar and side bar show (text areas,
// buttons, calendars, rules...), each as Reddit describes it.
//
//   reddit::WidgetLayout bars = sub->widgets().fetch();
//   for (const reddit::Widget& w : bars.topbar)
//     if (w.kind() == "textarea") speak(w.short_name());

#include <string>
#include <vector>

#include "platform/reddit/fwd.h"
#include "platform/reddit/value.h"

namespace reddit {

// One button of a button widget.
struct WidgetButton {
  std::string kind;  // "text", "image"...
  std::string text;
  std::string url;
};

class Widget {
 public:
  explicit Widget(Value data) : data_(std::move(data)) {}
  std::string id() const { return data_["id"].str(); }
  // "textarea", "button", "menu", "calendar", "community-list"...
  std::string kind() const { return data_["kind"].str(); }
  std::string short_name() const { return data_["shortName"].str(); }
  // A text area's markdown.
  std::string text() const { return data_["text"].str(); }
  // A button widget's buttons, in order.
  std::vector<WidgetButton> buttons() const;
  const Value& data() const { return data_; }

 private:
  Value data_;
};

struct WidgetLayout {
  std::vector<Widget> topbar;   // in the top bar's order
  std::vector<Widget> sidebar;  // in the side bar's order
};

class SubredditWidgets {
 public:
  SubredditWidgets(RedditPtr reddit, std::string subreddit);
  // The top bar and side bar as they are now. A widget the layout names but
  // the answer does not hold is left out.
  WidgetLayout fetch() const;

 private:
  RedditPtr reddit_;
  std::string subreddit_;
};

}  // namespace reddit

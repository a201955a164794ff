#pragma once
// The main window's opener for the composers (ComposeRoutes of the
// routes): the launchers other subsystems reach (new post, new message,
// comment, correction), the home item "New Post." and a draft opened from
// the drafts screen. The dialogs are classes of their own (post_dialog.h,
// message_dialog.h, comment_dialog.h, correction_dialog.h); every launcher
// is modal and runs on the UI thread, and every Reddit call it leads to
// runs on a worker.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/reddit/fwd.h"
#include "program/core/routes.h"

class AppWindow;

namespace compose {

// The user's subscriptions as the new-post dialog offers them: by display
// name without regard to case, ties in Reddit's order.
Routes::SubredditRows sorted_by_name(Routes::SubredditRows rows);

class ComposeOpener : public ComposeRoutes {
 public:
  explicit ComposeOpener(AppWindow& window);
  ~ComposeOpener() override;

  // new_post(reddits, which, title, body, draft): 1 when a post was made.
  int launch_new_post(const Routes::SubredditRows& reddits, int which, const std::string& title,
                      const std::string& body, const reddit::DraftPtr& draft) override;
  // new_message(func, author): `func` null sends as the user.
  void launch_new_message(const reddit::SubredditPtr& func, const std::string& author) override;
  // make_comment(prompt, original, funct, default_value): what `funct`
  // returned once the user posted (it runs off the UI thread), or null.
  reddit::ThingPtr launch_make_comment(const std::string& prompt, const std::string& original,
                                       std::function<reddit::ThingPtr(const std::string&)> funct,
                                       const std::string& default_value) override;
  // correction(word): the suggestion taken, or nothing.
  std::optional<std::string> correction(const std::string& word);

  // The home item "New Post.": the new-post dialog over every subscription
  // (fetched off the UI thread), the first selected.
  void new_post() override;
  // A draft chosen on the drafts screen: the new-post dialog over its
  // subreddit, its title and text filled in, offering "Delete Draft.".
  void open_draft(const reddit::DraftPtr& draft) override;

 private:
  AppWindow& w_;
};

}  // namespace compose

#pragma once
// The subreddits of the settings screen's stream list: the user's
// subscriptions and the subreddits on the stream multireddit, each marked
// as on the stream or not, and the toggle that puts one on or takes it off
// on Reddit. The Reddit work runs on a worker; the rows are pure.
//
//   auto rows = settings_ui::gather_stream_choices(session, g.stream.get());   // worker
//   list->AppendItem(settings_ui::stream_row_label(rows[0]));
//   auto done = settings_ui::toggle_stream_subreddit(g.stream.get(), "cpp");   // worker

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/reddit/fwd.h"

namespace settings_ui {

struct StreamChoice {
  std::string name;  // the subreddit's display name
  bool selected;     // on the stream multireddit
};

// The subscriptions in their order, then the stream's subreddits that are
// not among them; names compare without regard to letter case, as Reddit's
// do.
std::vector<StreamChoice> merge_stream_choices(const std::vector<std::string>& subscribed,
                                               const std::vector<std::string>& on_stream);

// A row as the screen builds it: "Selected - cpp" or "Deselected - cpp".
std::string stream_row_label(const StreamChoice& choice);
// A row after a toggle: "Selected cpp" or "Deselected cpp".
std::string toggled_row_label(const StreamChoice& choice);

// Every subscription (all pages) and the stream's subreddits as Reddit holds
// them now. Worker thread; throws what the requests throw.
std::vector<StreamChoice> gather_stream_choices(const reddit::RedditPtr& session,
                                                const reddit::MultiredditPtr& stream);

// Which step of a toggle failed, with the error of its request.
class StreamToggleError : public std::runtime_error {
 public:
  enum class Step { reading, adding, removing };
  StreamToggleError(Step step, std::exception_ptr error);
  Step step() const { return step_; }
  std::exception_ptr error() const { return error_; }
  // What the user is told when a step fails.
  static std::string sentence(Step step);
  std::string sentence() const { return sentence(step_); }

 private:
  Step step_;
  std::exception_ptr error_;
};

// Reads the stream's subreddits from Reddit and takes `name` off when it is
// there, else puts it on. Returns whether it is on the stream now. Worker
// thread; throws StreamToggleError.
bool toggle_stream_subreddit(const reddit::MultiredditPtr& stream, const std::string& name);

}  // namespace settings_ui

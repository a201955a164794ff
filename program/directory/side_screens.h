#pragma once
// The screens a subreddit list opens over itself: a subreddit's
// description, and the progress of unsubscribing from every subreddit.

#include <wx/gauge.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/reddit/fwd.h"
#include "program/frame/screen.h"

class wxButton;

namespace directory {

// The side bar of a subreddit as a read-only text, and "Close.".
class DescriptionScreen : public Screen {
 public:
  explicit DescriptionScreen(wxWindow* parent);
  FocusText* text() const { return t1_; }
  // Reads the side bar of `subreddit` on a worker; `ready` runs once it is
  // in the text ("Unable to retrieve description." when it cannot be read).
  void load(reddit::SubredditPtr subreddit, std::function<void(DescriptionScreen&)> ready);
  // "Close.".
  void closedesc();

 private:
  FocusText* t1_;
};

// A gauge the keyboard reaches, so the screen reader reads its value.
class FocusGauge : public wxGauge {
 public:
  FocusGauge(wxWindow* parent, int range);
  bool AcceptsFocus() const override { return true; }
  bool AcceptsFocusFromKeyboard() const override { return true; }
};

// Unsubscribes from every subscribed subreddit, one a second, showing how
// far it got; "Cancel." stops it after the subreddit under way. Closes
// itself when done and says how it went.
class UnsubscribeAllScreen : public Screen {
 public:
  explicit UnsubscribeAllScreen(wxWindow* parent);
  FocusGauge* progress() const { return progress_; }
  wxButton* cancel_button() const { return cancel_; }

  // Starts the worker with `session`; `pause` is the wait after each
  // unsubscription.
  void start(const reddit::RedditPtr& session, std::chrono::milliseconds pause = std::chrono::seconds(1));
  // "Cancel.": no further subreddit is left.
  void cancel();

 private:
  void finished(const std::string& said, std::exception_ptr error);

  FocusGauge* progress_;
  wxButton* cancel_;
  std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace directory

#pragma once
// The main window's opener for the home screen and the background stream:
// opening the home screen and its items, the stream rows and the inbox
// count that the scheduler's passes bring, tweet expansion, and the drafts,
// learn-sounds and friends screens. The screens are objects of their own
// (home_screen.h, drafts_screen.h, friends_screen.h, learn_sounds.h); the
// opener names what others reach and asks the navigator for it.

#include <wx/event.h>

#include <cstddef>
#include <optional>
#include <string>

#include "program/core/module_globals.h"
#include "program/frame/pending_screen.h"
#include "program/core/routes.h"

class AppWindow;
class Screen;
class ListView;
class wxButton;
class wxTimer;

namespace home {

class HomeOpener : public HomeRoutes {
 public:
  explicit HomeOpener(AppWindow& window);
  ~HomeOpener() override;

  // ---- the home screen ----
  // Builds the home screen and makes it the bottom of the navigator, focus
  // on the home list. Login's last step (the session's setup_main), on the
  // UI thread; fetches nothing.
  void setup_main();
  // Runs the home item with this text: what Enter on a home row (its label)
  // and Alt+1 to Alt+0 (the stored entry) do. UI thread.
  void run_reddit(const std::string& item_text);
  // Back to the home screen from any screen above it, focus on the home
  // list (or where it was).
  void gohome() override;

  // ---- the stream ----
  // The three stream jobs, run by the scheduler thread. Each takes the job's
  // state (its stream and the ids it announced) and returns the next one. A
  // Reddit failure propagates, so the scheduler restarts the stream; a cue
  // that cannot be played does not.
  StreamJobState run_stream(const StreamJobState& state);
  StreamJobState run_inbox(const StreamJobState& state);
  StreamJobState run_friends_stream(const StreamJobState& state);
  // Moves the queued stream rows into the stream list. UI thread; posted by
  // the scheduler after every pass. Without a home screen it leaves the
  // queue alone.
  void handle_stream() override;
  // Counts the unread inbox items on the calling thread (never the UI
  // thread) and has the UI thread relabel the home list's inbox row.
  void refresh_inbox() override;
  // A followed live thread's update stream joins the home stream's.
  void open_live_stream(const std::string& thread_id) override;

  // ---- tweets in the rows of other screens ----
  bool has_tweet_link(const std::string& text) override;
  std::optional<std::string> expand_tweet_text(const std::string& text) override;

  // ---- drafts, learn sounds, friends ----
  void draftlist();
  void learn_sounds();
  void view_friends();
  // Drops a screen still loading before it is shown (logout).
  void forget_pending();

  // The home screen and its controls, while it is open (one per login).
  Screen* homepanel() const;
  ListView* homelist() const;
  ListView* stream() const;
  wxButton* chatbtn() const;
  wxButton* chat_button() override { return chatbtn(); }
  wxTimer* timer() const;  // the home screen's idle timer

  // The drafts, learn-sounds and friends screens and their lists, while open.
  Screen* draftpanel() const;
  ListView* drafts() const;
  ListView* soundslist() const;
  ListView* rlist() const;
  // A draft deleted from the new-post dialog leaves the drafts list with it.
  void draft_row_deleted(std::size_t index) override;

 private:
  AppWindow& w_;
  PendingScreen pending_;
};

}  // namespace home

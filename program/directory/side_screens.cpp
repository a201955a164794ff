// The description screen and the unsubscribe-all screen.

#include "program/directory/side_screens.h"

#include <gtk/gtk.h>
#include <wx/button.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/reddit/reddit.h"
#include "platform/reddit/subreddits.h"
#include "platform/reddit/things.h"
#include "program/toolkit/a11y.h"
#include "program/frame/app_window.h"
#include "program/core/feedback.h"
#include "program/frame/loader.h"
#include "program/core/markdown.h"
#include "program/toolkit/view_text.h"
#include "program/directory/common.h"
#include "program/directory/directory_model.h"
#include "program/directory/layout.h"

namespace directory {

namespace {

constexpr const char* kDescriptionHelp = "This is the subreddit description. Press tab to go to the back button.";
constexpr const char* kProgressHelp = "This is a confirmation screen. Use your tab key and enter key to navigate it.";

}  // namespace

// ---- the description ----

DescriptionScreen::DescriptionScreen(wxWindow* parent) : Screen(parent, kDescriptionHelp) {
  ScreenRow row(this);
  row.label("Description.");
  t1_ = new FocusText(this, wxID_ANY, "", wxDefaultPosition, wxSize(700, 700), wxTE_READONLY | wxTE_MULTILINE);
  // Named once its text is in (load).
  bind_reading_keys(t1_);
  row.add(t1_);
  auto* close = new wxButton(this, wxID_ANY, "Close.");
  close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { closedesc(); });
  row.add(close);
  row.done();
  set_first_focus(t1_);
}

void DescriptionScreen::load(reddit::SubredditPtr subreddit, std::function<void(DescriptionScreen&)> ready) {
  // Named once its text is in (naming makes its accessible object): a
  // screen reader hears the name and the text when it takes the focus,
  // not a change of text.
  auto put = [](DescriptionScreen& s, const std::string& text) {
    show_text(s.t1_, parse_markdown(text));
    s.t1_->SetInsertionPoint(0);
    set_accessible_name(s.t1_, "Description.");
  };
  load_async(
      *this, [subreddit] { return reddit::SubredditPage(subreddit).description(); },
      [ready, put](DescriptionScreen& s, std::string text) {
        put(s, text);
        ready(s);
      },
      [ready, put](DescriptionScreen& s, std::exception_ptr) {
        put(s, "Unable to retrieve description.");
        ready(s);
      });
}

void DescriptionScreen::closedesc() { directory::close_screen(this); }

// ---- unsubscribe from all ----

FocusGauge::FocusGauge(wxWindow* parent, int range) : wxGauge(parent, wxID_ANY, range) {
  // GTK's progress bar takes no focus of its own.
  gtk_widget_set_can_focus(GetHandle(), TRUE);
}

UnsubscribeAllScreen::UnsubscribeAllScreen(wxWindow* parent) : Screen(parent, kProgressHelp) {
  ScreenRow row(this);
  row.label("Progress.");
  progress_ = new FocusGauge(this, 100);
  set_accessible_name(progress_, "Progress.");
  row.add(progress_);
  cancel_ = new wxButton(this, wxID_ANY, "Cancel.");
  cancel_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { cancel(); });
  row.add(cancel_);
  row.done();
  set_first_focus(progress_);
  set_keys({{wxACCEL_NORMAL, WXK_ESCAPE, "unsuball.cancel", [this](wxCommandEvent&) { cancel(); }}});
}

void UnsubscribeAllScreen::start(const reddit::RedditPtr& session, std::chrono::milliseconds pause) {
  using directory::RunEnd;
  auto cancelled = cancelled_;
  load_async(*this, [session, pause, cancelled](const LoadTicket& t) {
    auto end = [t](std::string said, std::exception_ptr error) {
      t.deliver<UnsubscribeAllScreen>(
          [said = std::move(said), error](UnsubscribeAllScreen& s) { s.finished(said, error); });
    };
    std::vector<std::string> names;
    try {
      for (const reddit::ThingPtr& item : reddit::items(session->user().subreddits()))
        if (auto sub = std::dynamic_pointer_cast<reddit::Subreddit>(item)) names.push_back(sub->display_name());
    } catch (...) {
      end("I couldn't read your subscriptions, so I left none of them.", std::current_exception());
      return;
    }
    reddit::Subreddits subreddits(session);
    std::size_t done = 0;
    for (const std::string& name : names) {
      // Closed (logout, for one) or no longer wanted: nothing more is sent.
      if (!t.current()) return;
      if (cancelled->load()) {
        end(directory::unsubscribe_summary(RunEnd::cancelled, done, names.size()), nullptr);
        return;
      }
      try {
        subreddits.unsubscribe(name);
      } catch (...) {
        end(directory::unsubscribe_summary(RunEnd::failed, done, names.size()), std::current_exception());
        return;
      }
      ++done;
      int percent = directory::progress_percent(done, names.size());
      t.deliver<UnsubscribeAllScreen>([percent](UnsubscribeAllScreen& s) { s.progress_->SetValue(percent); });
      // Reddit is asked at most once a second; the wait ends early for
      // Cancel and for logout.
      auto until = std::chrono::steady_clock::now() + pause;
      while (std::chrono::steady_clock::now() < until && t.current() && !cancelled->load())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (t.current()) end(directory::unsubscribe_summary(RunEnd::finished, done, names.size()), nullptr);
  });
}

void UnsubscribeAllScreen::cancel() {
  if (cancelled_->exchange(true)) return;
  speak("Stopping.");
}

void UnsubscribeAllScreen::finished(const std::string& said, std::exception_ptr error) {
  // Back on the list first, so what is said comes after the list is read.
  directory::close_screen(this);
  if (error) {
    send_error2(error, said);
  } else {
    speak(said, false);
  }
}

}  // namespace directory

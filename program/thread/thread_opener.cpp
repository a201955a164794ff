// The post screen's opener in the main window: opening and closing posts,
// the pasted post link, and the fact keys.

#include "program/thread/thread_opener.h"

#include <wx/button.h>
#include <wx/textctrl.h>

#include <chrono>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "program/frame/app_window.h"
#include "program/toolkit/listview.h"
#include "program/toolkit/treeview.h"
#include "program/toolkit/desktop.h"
#include "program/core/errors.h"
#include "program/core/feedback.h"
#include "program/frame/prompt.h"
#include "program/core/action.h"
#include "program/thread/fact_keys.h"
#include "program/thread/post_screen.h"

namespace thread {

using appglobals::g;

namespace {
double fact_wall_clock() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}
}  // namespace

ThreadOpener::ThreadOpener(AppWindow& window) : fact_clock(thread::fact_wall_clock), w_(window) {}
ThreadOpener::~ThreadOpener() = default;

PostScreen* ThreadOpener::screen() const { return w_.navigator().find<PostScreen>(); }

Screen* ThreadOpener::postpanel() const { return screen(); }

ListView* ThreadOpener::postinfo() const {
  PostScreen* s = screen();
  return s ? s->postinfo() : nullptr;
}

wxTextCtrl* ThreadOpener::tt1() const {
  PostScreen* s = screen();
  return s ? s->t1() : nullptr;
}

TreeView* ThreadOpener::comments() const {
  PostScreen* s = screen();
  return s ? s->comments() : nullptr;
}

wxButton* ThreadOpener::savebutton() const {
  PostScreen* s = screen();
  return s ? s->savebutton() : nullptr;
}

wxButton* ThreadOpener::threadbutton() const {
  PostScreen* s = screen();
  return s ? s->threadbutton() : nullptr;
}

wxButton* ThreadOpener::closebutton() const {
  PostScreen* s = screen();
  return s ? s->closebutton() : nullptr;
}

reddit::SubmissionPtr ThreadOpener::post() const {
  PostScreen* s = screen();
  return s ? s->post() : nullptr;
}

int ThreadOpener::actual() const {
  PostScreen* s = screen();
  return s ? s->actual : 0;
}

void ThreadOpener::view_thread(const reddit::SubmissionPtr& post, int actual) {
  view_thread(reddit::ThingPtr(post), actual);
}

void ThreadOpener::view_thread(const reddit::ThingPtr& item, int actual) {
  reddit::SubmissionPtr post;
  try {
    if (auto comment = std::dynamic_pointer_cast<reddit::Comment>(item)) {
      post = comment->submission();
    } else {
      post = std::dynamic_pointer_cast<reddit::Submission>(item);
    }
  } catch (...) {
    errors::log_swallowed("thread_screens: ThreadOpener::view_thread");
    post = nullptr;
  }
  if (!post) {
    speak_refusal("I could not find the post.");
    return;
  }
  // Only the latest opening may show its post.
  if (PostScreen* waiting = pending_.get()) destroy_later(waiting);
  auto* screen = new PostScreen(&w_, *this, actual);
  pending_ = screen;
  screen->open(post, true);

  // A slow network is never silence. Once its load has ended, in success
  // or failure (whose message may still be up), there is nothing to wait for.
  wxWeakRef<PostScreen> ref(screen);
  say_if_still_waiting("Loading the post.", [this, ref] {
    return ref && pending_.get() == ref.get() && !ref->opened() && ref->loading();
  });
}

void ThreadOpener::shown(PostScreen* screen) {
  if (pending_.get() == screen) pending_ = nullptr;
  if (!w_.navigator().contains(screen)) w_.navigator().push(screen);
}

void ThreadOpener::closed(PostScreen* screen) {
  if (pending_.get() == screen) pending_ = nullptr;
}

void ThreadOpener::clear_thread() {
  if (PostScreen* waiting = pending_.get()) destroy_later(waiting);
  pending_ = nullptr;
  cpost = nullptr;
}

void ThreadOpener::endpost() {
  if (PostScreen* s = screen()) s->endpost();
}

void ThreadOpener::paste_post_link() {
  std::string link = ask("Please paste the link of the post you wish to jump to.");
  if (link.empty()) return;
  reddit::RedditPtr session = g.reddit.get();
  if (!session) return;
  reddit::SubmissionPtr post;
  try {
    // Read from the text alone: the address is never fetched.
    post = session->submission_from_url(link);
  } catch (...) {
    errors::log_swallowed("thread_screens: ThreadOpener::paste_post_link");
    speak_refusal("That is not a link to a Reddit post.");
    return;
  }
  view_thread(post, 1);
}

// ---- fact keys ----

void ThreadOpener::c1(wxCommandEvent&) { fact_key(1); }
void ThreadOpener::c2(wxCommandEvent&) { fact_key(2); }
void ThreadOpener::c3(wxCommandEvent&) { fact_key(3); }
void ThreadOpener::c4(wxCommandEvent&) { fact_key(4); }
void ThreadOpener::c5(wxCommandEvent&) { fact_key(5); }
void ThreadOpener::c6(wxCommandEvent&) { fact_key(6); }
void ThreadOpener::c7(wxCommandEvent&) { fact_key(7); }

std::vector<KeyBinding> ThreadOpener::fact_keys() {
  return {
      {wxACCEL_CTRL, '1', "facts.c1", [this](wxCommandEvent& e) { c1(e); }},
      {wxACCEL_CTRL, '2', "facts.c2", [this](wxCommandEvent& e) { c2(e); }},
      {wxACCEL_CTRL, '3', "facts.c3", [this](wxCommandEvent& e) { c3(e); }},
      {wxACCEL_CTRL, '4', "facts.c4", [this](wxCommandEvent& e) { c4(e); }},
      {wxACCEL_CTRL, '5', "facts.c5", [this](wxCommandEvent& e) { c5(e); }},
      {wxACCEL_CTRL, '6', "facts.c6", [this](wxCommandEvent& e) { c6(e); }},
      {wxACCEL_CTRL, '7', "facts.c7", [this](wxCommandEvent& e) { c7(e); }},
  };
}

void ThreadOpener::fact_key(int key) {
  reddit::ThingPtr item = cpost;
  if (!item) return;
  // A comment of the post shown: its post's title needs no request.
  std::optional<std::string> title;
  if (auto comment = std::dynamic_pointer_cast<reddit::Comment>(item)) {
    reddit::SubmissionPtr shown = post();
    if (shown && comment->has("link_id") && shown->has("title") &&
        comment->field("link_id").str() == "t3_" + shown->id())
      title = shown->title();
  }
  auto announce = [this, key](const thread::Fact& fact) {
    speak(fact.spoken);
    double now = fact_clock();
    bool copy = g.ct.update([&](std::array<double, 7>& ct) { return thread::second_press(ct, key, now); });
    if (copy) {
      copy_to_clipboard(fact.copy);
      speak_outcome("Copied.");
    }
  };
  if (thread::fact_ready(key, item, title.has_value())) {
    try {
      announce(thread::fact(key, item, title));
    } catch (...) {
      errors::log_swallowed("thread_screens: ThreadOpener::fact_key");
      // A field that cannot be read: nothing more is said.
    }
    return;
  }
  // The item lacks the field: it is fetched whole, off the UI thread (an
  // item of a listing never fetches itself for a field it lacks).
  act(
      [key, item, title] {
        item->fetch();
        return thread::fact(key, item, title);
      },
      [announce](thread::Fact fact) {
        announce(fact);
        return Outcome::none();
      },
      // A field that cannot be read: nothing more is said.
      [](std::exception_ptr) { return Outcome::none(); });
}

}  // namespace thread

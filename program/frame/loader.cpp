#include "program/frame/loader.h"

#include <wx/anybutton.h>
#include <wx/window.h>

#include <map>
#include <string>
#include <utility>

#include "platform/common/log.h"
#include "program/frame/app_window.h"
#include "program/core/feedback.h"
#include "program/frame/screen.h"
#include "program/core/ui_call.h"
#include "program/core/workers.h"
#include "program/toolkit/listview.h"
#include "program/toolkit/wx_text.h"

namespace {

std::atomic<int> running{0};

}  // namespace

namespace load_detail {

struct SideRead {
  std::shared_ptr<void> asked;  // the request it stands for; null once it goes
  std::string what;             // as the user knows it; "" when unknown
  const void* by = nullptr;     // the control asked
  bool over = false;            // handed back or dropped
};

}  // namespace load_detail

namespace {

// Each window's side read still on its way, for the one that replaces it.
// UI thread.
std::map<const WindowToken*, std::weak_ptr<load_detail::SideRead>>& side_reads() {
  static std::map<const WindowToken*, std::weak_ptr<load_detail::SideRead>> reads;
  return reads;
}

// What the user asked for, as they know it: the control an assistive
// program's request is for, else the button or the row of a list with the
// focus, as a key presses them.
void name_what_is_asked(load_detail::SideRead& read) {
  if (read.asked) {
    read.by = read.asked.get();
    read.what = asked_control_name(read.asked);
    return;
  }
  wxWindow* focus = wxWindow::FindFocus();
  read.by = focus;
  if (auto* button = dynamic_cast<wxAnyButton*>(focus)) read.what = u8(button->GetLabelText());
  if (auto* list = dynamic_cast<ListView*>(focus); list && list->GetFocusedItem() >= 0)
    read.what = list->GetItemText(list->GetFocusedItem());
}

// It will not open, and the user hears why, once; its request is dropped.
void drop(load_detail::SideRead& read, const char* why) {
  read.over = true;
  std::string what = read.what;
  while (!what.empty() && (what.back() == '.' || what.back() == ' ')) what.pop_back();
  speak_outcome((what.empty() ? "That" : what) + " will not open: " + why + ".");
  asked_read_dropped(std::exchange(read.asked, nullptr));
}

}  // namespace

LoadTicket::LoadTicket(std::shared_ptr<WindowToken> token, int lane, long generation)
    : token_(std::move(token)),
      lane_(lane),
      generation_(generation),
      delivered_(std::make_shared<std::atomic<bool>>(false)) {}

bool LoadTicket::current() const {
  if (!token_ || token_->closed.load()) return false;
  return generation_ == 0 || token_->generation[static_cast<std::size_t>(lane_)].load() == generation_;
}

void LoadTicket::deliver(std::function<void(wxWindow&)> fn) const {
  if (!current()) return;
  LoadTicket ticket = *this;
  run_on_ui([ticket, fn = std::move(fn)] {
    // Checked again here: the load may have gone stale while this waited.
    wxWindow* w = ticket.current() ? ticket.window<wxWindow>() : nullptr;
    if (!w) return;
    ticket.mark_delivered();
    fn(*w);
  });
}

void LoadTicket::deliver(std::function<void(Screen&)> fn) const {
  deliver(std::function<void(wxWindow&)>([fn = std::move(fn)](wxWindow& w) { fn(static_cast<Screen&>(w)); }));
}

int loads_running() { return running.load(); }

namespace load_detail {

std::shared_ptr<WindowToken> current_token() {
  AppWindow* w = app_window_ptr();
  if (!w) return nullptr;
  if (Screen* s = w->navigator().current()) return s->token();
  return w->token();
}

void log_failure(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    logging::warn(std::string("a load ended with a failure: ") + e.what());
  } catch (...) {
    logging::warn("a load ended with a failure");
  }
}

std::shared_ptr<SideRead> side_read(const std::shared_ptr<WindowToken>& token, bool replaces) {
  auto read = std::make_shared<SideRead>();
  read->asked = hold_asked_action();
  name_what_is_asked(*read);
  if (!replaces) return read;
  std::erase_if(side_reads(), [](const auto& r) { return r.second.expired(); });
  std::weak_ptr<SideRead>& current = side_reads()[token.get()];
  if (std::shared_ptr<SideRead> before = current.lock(); before && !before->over) {
    if (before->what != read->what || (read->what.empty() && before->by != read->by)) {
      drop(*before, "you asked for something else");
    } else {
      // Asked again: the later read answers for both.
      before->over = true;
      if (!read->asked) read->asked = std::move(before->asked);
    }
  }
  current = read;
  return read;
}

bool side_read_lands(const std::shared_ptr<SideRead>& read, wxWindow* window, bool failed,
                     std::shared_ptr<void>& asked) {
  if (!read || read->over) return !read;
  read->over = true;
  // A failure is said as ever, on whatever screen the user is.
  auto* screen = dynamic_cast<Screen*>(window);
  if (screen && !failed && !screen->IsShown()) {
    drop(*read, "you left its screen");
    return false;
  }
  asked = std::move(read->asked);
  return true;
}

LoadTicket start(const std::shared_ptr<WindowToken>& token, std::function<void(const LoadTicket&)> work,
                 const LoadOptions& options, bool always) {
  auto lane = static_cast<std::size_t>(options.lane);
  long generation = options.replaces ? ++token->generation[lane] : 0;
  LoadTicket ticket(token, options.lane, generation);
  // Set once the work has ended, in success or failure: from then on the
  // load waits for nothing, even before what it handed back has run.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  if (!options.waiting.empty()) {
    say_if_still_waiting(
        options.waiting,
        [ticket, ended] {
          wxWindow* w = !ended->load() && ticket.current() ? ticket.window<wxWindow>() : nullptr;
          return w && !ticket.delivered() && w->IsShownOnScreen();
        },
        options.wait);
  }
  ++running;
  ++token->loads_at_work;
  workers::post([ticket, always, ended, token, work = std::move(work)]() mutable {
    try {
      if (always || ticket.current()) work(ticket);
    } catch (...) {
      log_failure(std::current_exception());
    }
    work = nullptr;
    ended->store(true);
    --token->loads_at_work;
    --running;
  });
  return ticket;
}

}  // namespace load_detail

#include "program/frame/loader.h"

#include <wx/window.h>

#include "platform/common/log.h"
#include "program/frame/app_window.h"
#include "program/core/feedback.h"
#include "program/frame/screen.h"
#include "program/core/ui_call.h"
#include "program/core/workers.h"

namespace {

std::atomic<int> running{0};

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

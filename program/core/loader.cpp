#include "program/core/loader.h"

#include <wx/weakref.h>

#include <thread>

#include "program/core/feedback.h"
#include "platform/common/log.h"

namespace {

std::atomic<int> running{0};

}  // namespace

LoadTicket::LoadTicket(Screen& screen, long generation)
    : state_(screen.load_state()),
      generation_(generation),
      target_(&screen),
      delivered_(std::make_shared<std::atomic<bool>>(false)) {}

bool LoadTicket::current() const {
  return state_ && !state_->closed.load() && state_->generation.load() == generation_;
}

void LoadTicket::deliver(std::function<void(Screen&)> fn) const {
  if (!current()) return;
  auto state = state_;
  long generation = generation_;
  auto delivered = delivered_;
  target_.post([state, generation, delivered, fn = std::move(fn)](wxWindow& w) {
    // Checked again here: the load may have gone stale while this waited.
    if (state->closed.load() || state->generation.load() != generation) return;
    delivered->store(true);
    fn(static_cast<Screen&>(w));
  });
}

int loads_running() { return running.load(); }

LoadTicket load_async(Screen& screen, std::function<void(const LoadTicket&)> work, LoadOptions options) {
  LoadTicket ticket(screen, screen.begin_load());
  // Set once the worker has ended, in success or failure: from then on the
  // load waits for nothing.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  if (!options.waiting.empty()) {
    wxWeakRef<Screen> ref(&screen);
    say_if_still_waiting(
        options.waiting,
        [ticket, ended, ref] { return !ended->load() && ticket.current() && !ticket.delivered() && ref && ref->IsShownOnScreen(); },
        options.wait);
  }
  ++running;
  auto state = screen.load_state();
  ++state->workers;
  std::thread([ticket, ended, state, work = std::move(work)] {
    try {
      if (ticket.current()) work(ticket);
    } catch (const std::exception& e) {
      logging::warn(std::string("a load ended with a failure: ") + e.what());
    } catch (...) {
      logging::warn("a load ended with a failure");
    }
    ended->store(true);
    --state->workers;
    --running;
  }).detach();
  return ticket;
}

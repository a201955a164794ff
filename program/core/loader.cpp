#include "program/core/loader.h"

#include <wx/timer.h>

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
  if (!options.waiting.empty()) {
    // Owned by the screen, so it goes with it.
    auto* timer = new wxTimer;
    wxWeakRef<Screen> ref(&screen);
    timer->Bind(wxEVT_TIMER, [ticket, text = options.waiting, timer, ref](wxTimerEvent&) {
      if (ticket.current() && !ticket.delivered() && ref && ref->IsShownOnScreen()) speak(text);
      wxTheApp->CallAfter([timer] { delete timer; });
    });
    timer->StartOnce(static_cast<int>(options.wait.count()));
  }
  ++running;
  std::thread([ticket, work = std::move(work)] {
    try {
      if (ticket.current()) work(ticket);
    } catch (const std::exception& e) {
      logging::warn(std::string("a load ended with a failure: ") + e.what());
    } catch (...) {
      logging::warn("a load ended with a failure");
    }
    --running;
  }).detach();
  return ticket;
}

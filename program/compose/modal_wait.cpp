#include "program/compose/modal_wait.h"

#include <wx/evtloop.h>
#include <wx/eventfilter.h>
#include <wx/timer.h>

#include <chrono>

#include "program/frame/app_window.h"
#include "program/core/feedback.h"
#include "program/frame/loader.h"
#include "program/core/ui_call.h"

namespace compose {

namespace {

// Holds back every key and click while a wait runs; Escape gives up.
class WaitFilter : public wxEventFilter {
 public:
  WaitFilter() { wxEvtHandler::AddFilter(this); }
  ~WaitFilter() override { wxEvtHandler::RemoveFilter(this); }

  int FilterEvent(wxEvent& event) override {
    wxEventType t = event.GetEventType();
    if (t == wxEVT_KEY_DOWN || t == wxEVT_CHAR_HOOK) {
      if (static_cast<wxKeyEvent&>(event).GetKeyCode() == WXK_ESCAPE) gave_up = true;
      return Event_Processed;
    }
    if (t == wxEVT_KEY_UP || t == wxEVT_CHAR || t == wxEVT_LEFT_DOWN || t == wxEVT_LEFT_UP ||
        t == wxEVT_LEFT_DCLICK || t == wxEVT_RIGHT_DOWN || t == wxEVT_RIGHT_UP || t == wxEVT_MIDDLE_DOWN ||
        t == wxEVT_CONTEXT_MENU || t == wxEVT_MENU)
      return Event_Processed;
    return Event_Skip;
  }

  bool gave_up = false;
};

}  // namespace

bool wait_for_work(std::function<void()> work, const std::string& waiting) {
  AppWindow* window = app_window_ptr();
  if (!window) return false;
  auto done = std::make_shared<bool>(false);
  LoadOptions side;
  side.lane = lanes::side;
  side.replaces = false;
  // `work` catches its own failures (see wait_for).
  LoadTicket ticket = load_async(
      *window,
      [work = std::move(work)]() mutable {
        work();
        return true;
      },
      [done](AppWindow&, bool) { *done = true; }, nullptr, side);

  WaitFilter filter;
  wxGUIEventLoop loop;
  auto started = std::chrono::steady_clock::now();
  bool spoken = waiting.empty();
  wxTimer poll;
  poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (!spoken && std::chrono::steady_clock::now() - started >= std::chrono::seconds(1)) {
      spoken = true;
      speak(waiting);
    }
    bool over = *done || filter.gave_up || ui_calls_closed() || !ticket.current();
    if (over && wxEventLoopBase::GetActive() == &loop) loop.Exit();
  });
  poll.Start(20);
  {
    // Neither done nor failed while it waits: the request it runs for is
    // answered by what comes after, or once its time is up.
    std::shared_ptr<void> own = wait_of_its_own();
    loop.Run();
  }
  poll.Stop();
  return *done && !filter.gave_up;
}

}  // namespace compose

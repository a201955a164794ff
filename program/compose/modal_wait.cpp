#include "program/compose/modal_wait.h"

#include <wx/evtloop.h>
#include <wx/eventfilter.h>
#include <wx/timer.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "program/core/feedback.h"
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
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread([work = std::move(work), done] {
    work();  // catches its own failures (see wait_for)
    done->store(true);
  }).detach();

  // A fast answer needs no loop at all.
  for (int i = 0; i < 10 && !done->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (done->load()) return true;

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
    if ((done->load() || filter.gave_up || ui_calls_closed()) && wxEventLoopBase::GetActive() == &loop) loop.Exit();
  });
  poll.Start(20);
  loop.Run();
  poll.Stop();
  return done->load() && !filter.gave_up;
}

}  // namespace compose

#include "program/core/screen.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/timer.h>
#include <wx/weakref.h>

namespace {

// A screen reader works through focus changes after the program has made
// them. While it does, the old focus must still exist: from it the reader
// tells what is new around the new focus ("Home. table ..."). With a
// destroyed old focus it says only the row.
constexpr int kKeepHiddenMs = 2000;

int pending = 0;  // UI thread only

}  // namespace

Screen::Screen(wxWindow* parent) : wxPanel(parent) {}

int destroys_pending() { return pending; }

void destroy_later(wxWindow* window) {
  if (!window) return;
  window->Hide();
  wxWeakRef<wxWindow> ref(window);
  if (!wxTheApp) return;
  auto* timer = new wxTimer;
  ++pending;
  timer->Bind(wxEVT_TIMER, [ref, timer](wxTimerEvent&) {
    // A modal box opened from one of the window's own handlers runs a
    // loop of its own, with that handler still below it: wait it out.
    if (wxEventLoopBase::GetActive() != wxTheApp->GetMainLoop()) {
      timer->StartOnce(kKeepHiddenMs);
      return;
    }
    if (wxWindow* w = ref.get()) w->Destroy();
    --pending;
    // Not inside its own handler.
    wxTheApp->CallAfter([timer] { delete timer; });
  });
  timer->StartOnce(kKeepHiddenMs);
}

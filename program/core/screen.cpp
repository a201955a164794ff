#include "program/core/screen.h"

#include <wx/app.h>
#include <wx/weakref.h>

Screen::Screen(wxWindow* parent) : wxPanel(parent) {}

void destroy_later(wxWindow* window) {
  if (!window) return;
  window->Hide();
  wxWeakRef<wxWindow> ref(window);
  if (!wxTheApp) return;
  wxTheApp->CallAfter([ref]() {
    if (wxWindow* w = ref.get()) w->Destroy();
  });
}

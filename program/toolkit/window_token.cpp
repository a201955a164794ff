/*
 * Follows a token to its window, refusing one closed but still existing.
 */
#include "program/toolkit/window_token.h"

#include <wx/window.h>

wxWindow* WindowToken::open_window() const {
  if (closed.load()) return nullptr;
  wxWindow* w = window.load();
  if (!w || w->IsBeingDeleted()) return nullptr;
  return w;
}

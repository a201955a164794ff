#pragma once
// The account screen and the waiting screen of logout.

#include <wx/timer.h>

#include "program/frame/screen.h"

class ListView;

namespace session {

class SessionOpener;

class AccountScreen : public Screen {
 public:
  AccountScreen(wxWindow* parent, SessionOpener& session);
  ListView* list() const { return list_; }

 private:
  ListView* list_;
};

// Shown while the scheduler of the account that logged out ends.
class WaitingScreen : public Screen {
 public:
  WaitingScreen(wxWindow* parent, SessionOpener& session);
  ~WaitingScreen() override;
  wxTextCtrl* text() const { return text_; }
  void on_close() override { timer_.Stop(); }

 private:
  wxTextCtrl* text_;
  wxTimer timer_;
};

}  // namespace session

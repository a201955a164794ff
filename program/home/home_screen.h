#pragma once
// The home screen: the home list, the stream list and the chat button.

#include <wx/timer.h>

#include <string>

#include <wx/listctrl.h>

#include "program/frame/screen.h"

class ListView;
class wxButton;

namespace home {

class HomeOpener;

class HomeScreen : public Screen {
 public:
  HomeScreen(wxWindow* parent, HomeOpener& home);

  ListView* homelist() const { return homelist_; }
  ListView* stream() const { return stream_; }
  wxButton* chatbtn() const { return chatbtn_; }
  wxTimer& timer() { return timer_; }

  // Alt+1 .. Alt+0: entry 1 .. 10 of `homelist`.
  void altone(wxCommandEvent& event);
  void alttwo(wxCommandEvent& event);
  void altthree(wxCommandEvent& event);
  void altfour(wxCommandEvent& event);
  void altfive(wxCommandEvent& event);
  void altsix(wxCommandEvent& event);
  void altseven(wxCommandEvent& event);
  void alteight(wxCommandEvent& event);
  void altnine(wxCommandEvent& event);
  void altzero(wxCommandEvent& event);
  // Enter on a stream row: opens the post it stands for, if any.
  void find_subf(wxListEvent& event);
  // Alt+T: puts the tweet in place of the first tweet link of the focused
  // stream row; the lookup runs off the UI thread.
  void gettweet(wxCommandEvent& event);

  void on_close() override { timer_.Stop(); }
  // Back from a screen above: shows the home list's new layout when the
  // settings changed it.
  void on_return() override { show_homelist_layout(); }
  // Refills the home list from the shared `homelist` when its rows no longer
  // show those entries in order: the first row focused, the inbox row
  // keeping its unread count.
  void show_homelist_layout();

 private:
  void run_entry(int n);

  HomeOpener& home_;
  ListView* homelist_;
  ListView* stream_;
  wxButton* chatbtn_;
  // Never started: the scheduler posts the stream rows itself.
  wxTimer timer_;
};

}  // namespace home

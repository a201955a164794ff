#pragma once
// The main window's section for the home screen and the background stream:
// the home list and its items, the stream list with the three stream jobs
// that feed it, tweet expansion, and the drafts, learn-sounds and friends
// screens.

#include <wx/event.h>
#include <wx/weakref.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/reddit/fwd.h"
#include "program/core/module_globals.h"

class Screen;
class ListView;
class wxButton;
class wxTimer;
class wxListEvent;

class HomeScreens {
 public:
  HomeScreens();
  virtual ~HomeScreens();

  // ---- the home screen ----
  // Builds the home screen and makes it current, focus on the home list;
  // binds the window's close to the exit with saving and makes a fresh
  // `timer` (never started) whose tick moves the stream rows. Login's last
  // step, on the UI thread; fetches nothing.
  void setup_main();
  // Runs the home item with this text: what Enter on a home row (its label)
  // and Alt+1 to Alt+0 (the stored entry) do. UI thread.
  void run_reddit(const std::string& item_text);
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
  // Back home from a screen kept in `panel`: destroys it, shows the home
  // screen and focuses the home list.
  void gohome();
  // Alt+T: puts the tweet in place of the first tweet link of the focused
  // stream row.
  void gettweet(wxCommandEvent& event);

  // ---- the stream ----
  // The three stream jobs, run by the scheduler thread. Each takes the job's
  // argument list {std::shared_ptr<reddit::Stream>, std::vector<std::string>
  // ids} and returns the next one. A Reddit failure propagates, so the
  // scheduler restarts the stream; a cue that cannot be played does not.
  StreamJobState run_stream(const StreamJobState& state);
  StreamJobState run_inbox(const StreamJobState& state);
  StreamJobState run_friends_stream(const StreamJobState& state);
  // Moves the queued stream rows into the stream list. UI thread; posted by
  // the scheduler after every pass. Without a home screen it leaves the
  // queue alone.
  void handle_stream();
  // Counts the unread inbox items on the calling thread (never the UI
  // thread) and has the UI thread relabel the home list's inbox row.
  void refresh_inbox();

  // ---- drafts, learn sounds, friends ----
  void draftlist();
  void edit_draft(wxListEvent& event);
  void learn_sounds();
  void playsound(wxListEvent& event);
  void view_friends();
  void run_friends(wxListEvent& event);

  // The current menu-like screen (learn sounds, friends, and the screens of
  // other parts that go back with gohome), which gohome destroys.
  wxWeakRef<Screen> panel;

  // The home screen, built once per login and only hidden meanwhile.
  wxWeakRef<Screen> homepanel;
  wxWeakRef<ListView> homelist;
  wxWeakRef<ListView> stream;
  wxWeakRef<wxButton> chatbtn;
  // The window's one timer slot: the home screen's idle timer, the post
  // screen's comment timer or the logout wait, whichever was made last.
  std::unique_ptr<wxTimer> timer;

  wxWeakRef<Screen> draftpanel;
  wxWeakRef<ListView> drafts;
  wxWeakRef<ListView> soundslist;
  wxWeakRef<ListView> rlist;
  std::vector<reddit::RedditorPtr> friends;
  std::vector<reddit::RedditorPtr> friends2;

 private:
  void run_entry(int n);
};

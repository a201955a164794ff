#pragma once
// The main window's opener for the post screen: opening a post (from a
// post list, a home stream row, a pasted link or a message), closing it
// back to whoever opened it, and the fact keys Ctrl+1 to Ctrl+7 that the
// post screen and the comment screen share. The screen is an object of its
// own (post_screen.h); the opener names what others reach and asks the
// navigator for it while the screen is open.
//
//   thread.view_thread(post, 0);     // 0 post list, 1 home list, 2 message view, 4 home stream
//   if (TreeView* tree = thread.comments()) ... tree->GetSelection() ...
//   thread.cpost = comment;          // the comment screen: the fact keys describe it

#include <wx/event.h>
#include <wx/weakref.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/reddit/fwd.h"
#include "program/toolkit/keys.h"
#include "program/core/routes.h"

class AppWindow;
class Screen;
class ListView;
class TreeView;
class wxButton;
class wxTextCtrl;

namespace thread {

class PostScreen;

class ThreadOpener : public ThreadRoutes {
 public:
  explicit ThreadOpener(AppWindow& window);
  ~ThreadOpener() override;

  // Opens the post screen for `post` (a comment opens its post) over the
  // current screen; `actual` is the screen's return code. The post loads
  // off the UI thread; the screen is shown once it has arrived, and only
  // while the screen that asked is still the one shown. UI thread.
  void view_thread(const reddit::ThingPtr& post, int actual);
  void view_thread(const reddit::SubmissionPtr& post, int actual) override;
  // Closes the post screen back to the screen that opened it, focus where
  // it was there.
  void endpost();
  // Logout: a post still loading is dropped and the fact keys forget.
  void clear_thread();
  // The home item "Paste post link.": asks for a post's address and opens
  // that post; any other text is refused with a reason.
  void paste_post_link() override;

  // Ctrl+1 to Ctrl+7: one fact of `cpost` each, copied on a second press
  // of the same key within a second.
  void c1(wxCommandEvent& event);
  void c2(wxCommandEvent& event);
  void c3(wxCommandEvent& event);
  void c4(wxCommandEvent& event);
  void c5(wxCommandEvent& event);
  void c6(wxCommandEvent& event);
  void c7(wxCommandEvent& event);
  void fact_key(int key);
  // Ctrl+1 to Ctrl+7 as entries of a screen's key table.
  std::vector<KeyBinding> fact_keys();

  // The post shown and its return code; null and 0 without a post screen.
  reddit::SubmissionPtr post() const;
  int actual() const;

  // The post screen and its controls, while it is open.
  Screen* postpanel() const;
  ListView* postinfo() const;   // the facts list
  // The body text (`t1` on the screen itself; `tt1`, the new comment's
  // original, here, apart from the session's waiting text `t1`).
  wxTextCtrl* tt1() const;
  TreeView* comments() const;   // the comment tree; each node's data is a reddit::ThingPtr
  wxButton* savebutton() const;
  wxButton* threadbutton() const;
  wxButton* closebutton() const;

  // What the fact keys describe: a copy of the post shown, or what the
  // comment screen points it at. UI thread.
  reddit::ThingPtr cpost;

  // The clock of the fact keys' second press (seconds since 1970); tests
  // put their own.
  std::function<double()> fact_clock;

 private:
  friend class PostScreen;
  PostScreen* screen() const;
  // A post screen is shown (again), or closed for good.
  void shown(PostScreen* screen);
  void closed(PostScreen* screen);
  // A post screen still waiting for its post; a newer opening replaces it.
  wxWeakRef<PostScreen> pending_;

  AppWindow& w_;
};

}  // namespace thread

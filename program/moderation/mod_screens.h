#pragma once
// The main window's section for moderation: opening the moderation screen
// of a subreddit the user moderates (mod_screen.h), refilling its item list
// for a category, and the modmail conversation screen opened from it
// (modmail_screen.h). The screens are objects of their own; the section
// keeps weak references to what other code reaches by name.

#include <wx/textctrl.h>
#include <wx/weakref.h>

#include <string>

#include "platform/reddit/fwd.h"
#include "program/core/listview.h"
#include "program/moderation/mod_screen.h"
#include "program/moderation/modmail_screen.h"

class AppWindow;

class ModerationScreens {
 public:
  explicit ModerationScreens(AppWindow& window);
  virtual ~ModerationScreens();

  // The post list's "Moderation.": the moderation screen of `sub` over the
  // current screen, focus on the categories; its conversations load.
  void mod_inbox(const reddit::SubredditPtr& sub);
  // Refills the item list for the category with this text, as Enter on its
  // row does. Nothing without a moderation screen.
  void change_mod_view(const std::string& category);
  // Shows a conversation that was read: over the moderation screen, `row`
  // its row in the item list. UI thread.
  void read_conversation2(const reddit::ModmailConversationPtr& conversation, long row, const std::string& text);
  // Closes the conversation screen: the moderation screen again, focus on
  // its item list.
  void endmod2();

  // The moderation screen and its lists, while it exists.
  wxWeakRef<ModScreen> modpanel;
  wxWeakRef<ListView> cats;
  wxWeakRef<ListView> messagelist;
  // The conversation screen and its text, while it exists; `ind` is the
  // row (and entry) of the conversation it shows.
  wxWeakRef<ModmailScreen> cpanel;
  wxWeakRef<wxTextCtrl> tt1;
  long ind = -1;

 private:
  AppWindow& w_;
};

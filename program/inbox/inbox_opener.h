#pragma once
// The main window's opener for the inbox: opening the inbox screen (its
// categories and message tree, inbox_screen.h) and the message view of one
// item (message_view.h). The screens are objects of their own; the opener
// names what others reach and asks the navigator for it.

#include <functional>

#include <wx/textctrl.h>

#include "platform/reddit/fwd.h"
#include "program/toolkit/listview.h"
#include "program/core/routes.h"
#include "program/toolkit/treeview.h"
#include "program/inbox/inbox_model.h"
#include "program/inbox/message_view.h"

class AppWindow;

namespace inbox {

class InboxOpener : public InboxRoutes {
 public:
  explicit InboxOpener(AppWindow& window);
  ~InboxOpener() override;

  // The home item "Inbox.": builds the inbox screen over the home screen,
  // focus on the category list, and loads the first page of unread items.
  void manage_inbox() override;

  // Shows the view of an item the inbox opened (marked read and gathered by
  // a worker): over the inbox screen, or in place of the view shown now
  // when `replacing` (a move through a conversation). `shown` runs once the
  // view is shown. UI thread.
  void show_message(inbox::MessageFacts facts, bool replacing, const std::function<void()>& shown = {});

  // The item the message view shows; null when none is shown.
  reddit::ThingPtr message() const;

  // The inbox screen's controls, while it is open.
  ListView* unreadlist() const;
  TreeView* messagelist() const;
  // The message view, while one is open.
  MessageView* messagepanel() const;

 private:
  AppWindow& w_;
};

}  // namespace inbox

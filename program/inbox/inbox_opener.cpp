/*
 * Opens the inbox and single messages for the main window. It keeps no pointers to what it opens:
 * each getter asks the navigator again, and gives null when no such screen is found. Opening the
 * inbox pushes the screen first and only then starts its first load.
 */
#include "program/inbox/inbox_opener.h"

#include "appglobals/appglobals.h"
#include "program/frame/app_window.h"
#include "program/inbox/inbox_screen.h"
#include "program/inbox/message_view.h"

namespace inbox {

using appglobals::g;

InboxOpener::InboxOpener(AppWindow& window) : w_(window) {}
InboxOpener::~InboxOpener() = default;

ListView* InboxOpener::unreadlist() const {
  auto* s = w_.navigator().find<InboxScreen>();
  return s ? s->unreadlist() : nullptr;
}

TreeView* InboxOpener::messagelist() const {
  auto* s = w_.navigator().find<InboxScreen>();
  return s ? s->messagelist() : nullptr;
}

MessageView* InboxOpener::messagepanel() const { return w_.navigator().find<MessageView>(); }

void InboxOpener::manage_inbox() {
  auto* screen = new InboxScreen(&w_, *this);
  g.messages.clear();
  w_.navigator().push(screen);
  screen->load_first(g.reddit.get());
}

void InboxOpener::show_message(inbox::MessageFacts facts, bool replacing, const std::function<void()>& shown) {
  auto* view = new MessageView(&w_, *this, std::move(facts));
  Navigator& nav = w_.navigator();
  // `replacing` counts only while a message view is on top. From anywhere else the view is pushed,
  // so the screen underneath is not lost.
  bool over_view = dynamic_cast<MessageView*>(nav.current()) != nullptr;
  if (replacing && over_view) {
    nav.replace(view);
  } else {
    nav.push(view);
  }
  // Once the focus is on the view: a row taken away under the focus leaves
  // the screen reader on nothing.
  if (shown) shown();
}

reddit::ThingPtr InboxOpener::message() const {
  MessageView* view = messagepanel();
  return view ? view->facts().item : nullptr;
}

}  // namespace inbox

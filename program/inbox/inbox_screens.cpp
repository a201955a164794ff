/*
 * Opens the inbox screen and the view of one message, and records their controls in members for
 * others to use. manage_inbox pushes the screen before it starts the first load. show_message sets
 * the members first, then puts the view in place and runs the callback last.
 */
#include "program/inbox/inbox_screens.h"

#include "appglobals/appglobals.h"
#include "program/core/app_window.h"
#include "program/inbox/inbox_screen.h"
#include "program/inbox/message_view.h"

using appglobals::g;

InboxScreens::InboxScreens(AppWindow& window) : w_(window) {}
InboxScreens::~InboxScreens() = default;

void InboxScreens::manage_inbox() {
  auto* screen = new InboxScreen(&w_, *this);
  unreadlist = screen->unreadlist();
  messagelist = screen->messagelist();
  w_.panel = screen;
  g.messages.clear();
  w_.navigator().push(screen);
  screen->load_first(g.reddit.get());
}

void InboxScreens::show_message(inbox::MessageFacts facts, bool replacing, const std::function<void()>& shown) {
  auto* view = new MessageView(&w_, *this, std::move(facts));
  Navigator& nav = w_.navigator();
  // `replacing` takes effect only with a message view on top; otherwise the new view is pushed.
  bool over_view = dynamic_cast<MessageView*>(nav.current()) != nullptr;
  messagepanel = view;
  mt1 = view->text();
  messageoptions = view->options();
  jumpto = messagelist;
  if (replacing && over_view) {
    nav.replace(view);
  } else {
    nav.push(view);
  }
  // Once the focus is on the view: a row taken away under the focus leaves
  // the screen reader on nothing.
  if (shown) shown();
}

reddit::ThingPtr InboxScreens::message() const {
  return messagepanel ? messagepanel->facts().item : nullptr;
}

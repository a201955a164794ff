/*
 * Opens the moderation and conversation screens through the navigator and records each in weak
 * references, which turn null when the screen is destroyed, so later calls test them first.
 */
#include "program/moderation/mod_screens.h"

#include "appglobals/appglobals.h"
#include "program/core/app_window.h"

using appglobals::g;

ModerationScreens::ModerationScreens(AppWindow& window) : w_(window) {}
ModerationScreens::~ModerationScreens() = default;

void ModerationScreens::mod_inbox(const reddit::SubredditPtr& sub) {
  if (!sub) return;
  Navigator& nav = w_.navigator();
  // nav.current() is read before the push, so it still names the screen this one opens over.
  auto* screen = new ModScreen(&w_, *this, sub, nav.current());
  modpanel = screen;
  cats = screen->cats();
  messagelist = screen->messagelist();
  // Entries of an earlier screen are dropped before the new list loads.
  g.messages.clear();
  nav.push(screen);
  screen->load_conversations();
}

void ModerationScreens::change_mod_view(const std::string& category) {
  if (ModScreen* screen = modpanel.get()) screen->change_mod_view(category);
}

void ModerationScreens::read_conversation2(const reddit::ModmailConversationPtr& conversation, long row,
                                           const std::string& text) {
  auto* view = new ModmailScreen(&w_, conversation, text);
  cpanel = view;
  tt1 = view->text();
  ind = row;
  w_.navigator().push(view);
}

void ModerationScreens::endmod2() {
  if (Screen* view = cpanel.get()) w_.navigator().close(view);
}

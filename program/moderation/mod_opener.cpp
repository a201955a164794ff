/*
 * Opens moderation screens on the window's navigator and finds them there again. No screen pointer
 * is kept: each lookup searches the navigator anew, and the list and text accessors build on those
 * lookups, so they give null once the screen is gone. Opening creates the screen, sets the shared
 * state it goes with, and then pushes it.
 */
#include "program/moderation/mod_opener.h"

#include "appglobals/appglobals.h"
#include "program/frame/app_window.h"
#include "program/moderation/item_mod_actions.h"
#include "program/moderation/mod_action_menu.h"
#include "program/moderation/mod_detail_screen.h"

namespace moderation {

using appglobals::g;

ModerationOpener::ModerationOpener(AppWindow& window) : w_(window) {}
ModerationOpener::~ModerationOpener() = default;

ModScreen* ModerationOpener::modpanel() const { return w_.navigator().find<ModScreen>(); }

ListView* ModerationOpener::cats() const {
  ModScreen* s = modpanel();
  return s ? s->cats() : nullptr;
}

ListView* ModerationOpener::messagelist() const {
  ModScreen* s = modpanel();
  return s ? s->messagelist() : nullptr;
}

Screen* ModerationOpener::cpanel() const {
  return w_.navigator().find_if([](Screen* s) {
    return dynamic_cast<ModmailScreen*>(s) != nullptr || dynamic_cast<ModDetailScreen*>(s) != nullptr;
  });
}

wxTextCtrl* ModerationOpener::tt1() const {
  // With no detail screen open `s` is null; both casts then give null as well, so no separate
  // check is needed.
  Screen* s = cpanel();
  if (auto* view = dynamic_cast<ModmailScreen*>(s)) return view->text();
  if (auto* view = dynamic_cast<ModDetailScreen*>(s)) return view->text();
  return nullptr;
}

ListView* ModerationOpener::modlist() const {
  // A conversation is also a detail screen but not a ModDetailScreen, so it gives null here just
  // as a closed screen does.
  auto* view = dynamic_cast<ModDetailScreen*>(cpanel());
  return view ? view->modlist() : nullptr;
}

void ModerationOpener::modactioncontext(const reddit::ThingPtr& item) {
  // The menu belongs to the screen it was asked from.
  wxWindow* owner = w_.navigator().current();
  moderation::modactioncontext(g.reddit.get(), item, owner ? *owner : static_cast<wxWindow&>(w_));
}

void ModerationOpener::mod_item_action(const reddit::ThingPtr& item, ModHandler handler, std::function<void()> done) {
  run_handler(g.reddit.get(), item, handler, std::move(done));
}

void ModerationOpener::mod_inbox(const reddit::SubredditPtr& sub) {
  if (!sub) return;
  Navigator& nav = w_.navigator();
  // The current screen is read before the push; afterwards the navigator would name the new screen
  // itself.
  auto* screen = new ModScreen(&w_, *this, sub, nav.current());
  g.messages.clear();
  nav.push(screen);
  screen->load_conversations();
}

void ModerationOpener::read_conversation2(const reddit::ModmailConversationPtr& conversation, long row,
                                           const std::string& text) {
  auto* view = new ModmailScreen(&w_, conversation, text);
  ind = row;
  w_.navigator().push(view);
}

}  // namespace moderation

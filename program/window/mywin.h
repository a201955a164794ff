#pragma once
// The main window: the composition root that joins the subsystems. Each
// subsystem's opener (the entry points other code reaches through its
// interface in core's routes.h, and accessors that ask the navigator for
// its live screens) is a member; the window registers them as the routes,
// so subsystems never include one another upward. Only this folder and
// tests include this header.

#include "program/chat/chat_opener.h"
#include "program/choosers/chooser_opener.h"
#include "program/compose/compose_opener.h"
#include "program/frame/app_window.h"
#include "program/directory/directory_opener.h"
#include "program/home/home_opener.h"
#include "program/inbox/inbox_opener.h"
#include "program/items/item_opener.h"
#include "program/listing/listing_opener.h"
#include "program/moderation/mod_opener.h"
#include "program/session/session_opener.h"
#include "program/thread/thread_opener.h"
#include "program/settings/settings_opener.h"
#include "program/wiki/wiki_opener.h"

namespace window {

class Mywin : public AppWindow {
 public:
  explicit Mywin(const wxString& title);
  ~Mywin() override;

  // The account screen.
  void start() override;

  // One opener per subsystem, in the order they are made (session uses
  // home, items uses thread).
  home::HomeOpener home{*this};
  session::SessionOpener session{*this, home};
  listing::ListingOpener listing{*this};
  inbox::InboxOpener inbox{*this};
  directory::DirectoryOpener directory{*this};
  settings_ui::SettingsOpener settings{*this};
  chat_ui::ChatOpener chat{*this};
  wiki::WikiOpener wiki{*this};
  compose::ComposeOpener compose{*this};
  thread::ThreadOpener thread{*this};
  items::ItemOpener items{*this, thread};
  moderation::ModerationOpener moderation{*this};
  choosers::ChooserOpener choosers;
};

}  // namespace window

#pragma once
// The main window: the composition root that joins the subsystems. Each
// subsystem's section (its opener: the entry points other code reaches
// through the routes, and accessors that ask the navigator for its live
// screens) is a member; the window fills the routes (core's routes.h) with
// them, so subsystems never include one another upward. Only this folder
// and tests include this header.

#include "program/chat/chat_opener.h"
#include "program/compose/compose_opener.h"
#include "program/core/app_window.h"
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

class Mywin : public AppWindow {
 public:
  explicit Mywin(const wxString& title);
  ~Mywin() override;

  // The account screen.
  void start() override;

  // One opener per subsystem, in the order they are made (items uses thread).
  SessionOpener session{*this};
  HomeOpener home{*this};
  ListingOpener listing{*this};
  InboxOpener inbox{*this};
  DirectoryOpener directory{*this};
  SettingsOpener settings{*this};
  ChatOpener chat{*this};
  WikiOpener wiki{*this};
  ComposeOpener compose{*this};
  ThreadOpener thread{*this};
  ItemOpener items{*this, thread};
  ModerationOpener moderation{*this};
};

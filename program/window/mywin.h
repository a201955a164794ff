#pragma once
// The main window: the composition root that joins the subsystems. Each
// subsystem's section (its thin entry points and the weak references other
// code reaches by name) is a base; the window fills the routes (core's
// routes.h) with them, so subsystems never include one another upward.
// Only this folder and tests include this header.

#include "program/chat/chat_screens.h"
#include "program/compose/compose_screens.h"
#include "program/core/app_window.h"
#include "program/directory/directory_screens.h"
#include "program/home/home_screens.h"
#include "program/inbox/inbox_screens.h"
#include "program/items/item_screens.h"
#include "program/listing/listing_screens.h"
#include "program/moderation/mod_screens.h"
#include "program/session/session_screens.h"
#include "program/thread/thread_screens.h"
#include "program/settings/settings_screens.h"
#include "program/wiki/wiki_screens.h"

class Mywin : public AppWindow,
              public SessionScreens,
              public HomeScreens,
              public ListingScreens,
              public InboxScreens,
              public DirectoryScreens,
              public SettingsScreens,
              public ChatScreens,
              public WikiScreens,
              public ComposeScreens,
              public ThreadScreens,
              public ItemScreens,
              public ModerationScreens {
 public:
  explicit Mywin(const wxString& title);
  ~Mywin() override;

  // The account screen.
  void start() override;
};

/*
 * Opens the two settings screens over the home screen and finds them again through the window's
 * navigator. No screen pointer is kept: each getter asks the navigator afresh, and the list
 * getters give null when the preferences screen is not found.
 */
#include "program/settings/settings_opener.h"

#include <exception>

#include "appglobals/appglobals.h"
#include "program/frame/app_window.h"
#include "program/core/feedback.h"

namespace settings_ui {

using appglobals::g;

SettingsOpener::SettingsOpener(AppWindow& window) : w_(window) {}
SettingsOpener::~SettingsOpener() = default;

SettingsScreen* SettingsOpener::settingspanel() const { return w_.navigator().find<SettingsScreen>(); }
PreferencesScreen* SettingsOpener::preferencespanel() const { return w_.navigator().find<PreferencesScreen>(); }

ListView* SettingsOpener::preflist() const {
  PreferencesScreen* s = preferencespanel();
  return s ? s->preflist() : nullptr;
}

ListView* SettingsOpener::preflist2() const {
  PreferencesScreen* s = preferencespanel();
  return s ? s->preflist2() : nullptr;
}

void SettingsOpener::program_settings() {
  SettingsScreen* screen = nullptr;
  try {
    screen = new SettingsScreen(&w_);
  } catch (...) {
    // Nothing half built is left in the window; the home screen stays.
    send_error2(std::current_exception(), "I could not access your settings.");
    return;
  }
  w_.navigator().push(screen);
  // The stream list fills later, so the screen is already pushed while its subreddits load.
  screen->load_stream(g.reddit.get(), g.stream.get());
}

void SettingsOpener::manage_preferences() {
  auto* screen = new PreferencesScreen(&w_);
  w_.navigator().push(screen);
}

}  // namespace settings_ui

/*
 * Builds the program settings screen and the preferences screen on the app window, records each
 * one in the panel pointers, and pushes it on the navigator. The stream list starts loading only
 * after its screen has been pushed.
 */
#include "program/settings/settings_screens.h"

#include <exception>

#include "appglobals/appglobals.h"
#include "program/core/app_window.h"
#include "program/core/feedback.h"

using appglobals::g;

SettingsScreens::SettingsScreens(AppWindow& window) : w_(window) {}
SettingsScreens::~SettingsScreens() = default;

void SettingsScreens::program_settings() {
  SettingsScreen* screen = nullptr;
  try {
    screen = new SettingsScreen(&w_);
  } catch (...) {
    // Nothing half built is left in the window; the home screen stays.
    send_error2(std::current_exception(), "I could not access your settings.");
    return;
  }
  // Reached only with a fully built screen, so a failed constructor leaves these pointers as they
  // were.
  settingspanel = screen;
  w_.panel = screen;
  w_.navigator().push(screen);
  screen->load_stream(g.reddit.get(), g.stream.get());
}

void SettingsScreens::manage_preferences() {
  auto* screen = new PreferencesScreen(&w_);
  preferencespanel = screen;
  preflist = screen->preflist();
  preflist2 = screen->preflist2();
  w_.panel = screen;
  w_.navigator().push(screen);
}

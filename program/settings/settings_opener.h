#pragma once
// The main window's opener for the settings: the home items "Program
// Settings." (settings_screen.h) and "Web Preferences."
// (preferences_screen.h). The screens are objects of their own; the opener
// opens them over the home screen and finds them on the navigator.

#include "program/toolkit/listview.h"
#include "program/core/routes.h"
#include "program/settings/preferences_screen.h"
#include "program/settings/settings_screen.h"

class AppWindow;

namespace settings_ui {

class SettingsOpener : public SettingsRoutes {
 public:
  explicit SettingsOpener(AppWindow& window);
  ~SettingsOpener() override;

  // "Program Settings.": the settings screen over the home screen, focus on
  // the sound packs; the stream's subreddits load behind it. When the
  // screen cannot be built the user hears "I could not access your
  // settings." and stays where they were.
  void program_settings() override;
  // "Web Preferences.": the web preferences screen over the home screen,
  // focus on the preference list.
  void manage_preferences() override;

  // The screens while they are open, and the web preferences' two lists.
  SettingsScreen* settingspanel() const;
  PreferencesScreen* preferencespanel() const;
  ListView* preflist() const;
  ListView* preflist2() const;

 private:
  AppWindow& w_;
};

}  // namespace settings_ui

/*
 * Points the thread at its newest settings copy and, afterwards, back at the outer one, so views
 * must end innermost first, on their own thread.
 */
#include "program/core/settings_view.h"

namespace {
thread_local const appglobals::AccountSettings* current_view = nullptr;
}  // namespace

SettingsView::SettingsView() : copy_(appglobals::copy_account_settings(appglobals::g)), outer_(current_view) {
  current_view = &copy_;
}

SettingsView::~SettingsView() { current_view = outer_; }

const appglobals::AccountSettings* thread_settings_view() { return current_view; }

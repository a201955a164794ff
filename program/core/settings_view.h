#pragma once
// The per-account settings as the calling thread reads them. A thread that
// holds a SettingsView reads the one copy it took when the view began (the
// scheduler takes one per pass), so a save on the UI thread reaches it
// whole, never half stored; every other thread reads the shared fields as
// they stand.
//
//   SettingsView view;                                    // scheduler, one pass
//   std::string pack = setting(&AccountSettings::pack);   // any code it runs
//
// Code that any thread may run (cues, notes, templates) reads through
// `setting` rather than the field itself.

#include <optional>
#include <type_traits>

#include "appglobals/account_settings.h"
#include "appglobals/appglobals.h"

class SettingsView {
 public:
  // Takes the copy (appglobals::copy_account_settings) for this thread.
  SettingsView();
  ~SettingsView();
  SettingsView(const SettingsView&) = delete;
  SettingsView& operator=(const SettingsView&) = delete;

 private:
  appglobals::AccountSettings copy_;
  const appglobals::AccountSettings* outer_;
};

// The copy of this thread's innermost view; null without one.
const appglobals::AccountSettings* thread_settings_view();

// One setting: from this thread's view when it has one, else the field.
template <class V>
V setting(V appglobals::AccountSettings::*member) {
  if (const appglobals::AccountSettings* view = thread_settings_view()) return view->*member;
  std::optional<V> out;
  appglobals::for_each_account_setting([&](const auto& row) {
    if constexpr (std::is_same_v<typename std::remove_cvref_t<decltype(row)>::Value, V>) {
      if (!out && row.value == member) out = (appglobals::g.*row.field).get();
    }
  });
  return *out;
}

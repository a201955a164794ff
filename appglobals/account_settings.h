#pragma once
// The per-account settings, one row each in account-file slot order (slot
// 0 holds the refresh token, which is no setting). A row gives the setting's
// name, its slot, its kind, the shared field that holds it live, its member
// in AccountSettings, its start-up value and the value a new account
// takes. The shared state's start-up values, the account file's read and
// write, the reset before a login and a new account's record are all made
// from these rows, so a setting is described once.
//
//   appglobals::for_each_account_setting([&](const auto& row) {
//     // row.name "limit", row.slot 13, row.kind SettingKind::whole_number
//     auto live = (g.*row.field).get();                 // the shared field
//     AccountSettings fresh;                            // a new account's values
//     bool changed = live != fresh.*row.value;
//   });
//
// A row's value type is its field's, and its kind follows from that type,
// so a row whose parts disagree does not compile.

#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "appglobals/appglobals.h"

namespace appglobals {

// What a setting holds, for reading and writing it and for the control a
// settings screen offers: a check box, a whole number, a fraction (0.0 to
// 1.0), a line of text, a list of texts, a sort with its time filter.
enum class SettingKind { flag, whole_number, fraction, text, text_list, sort };

template <class V>
constexpr SettingKind kind_of() {
  if constexpr (std::is_same_v<V, bool>) return SettingKind::flag;
  else if constexpr (std::is_same_v<V, int>) return SettingKind::whole_number;
  else if constexpr (std::is_same_v<V, double>) return SettingKind::fraction;
  else if constexpr (std::is_same_v<V, std::string>) return SettingKind::text;
  else if constexpr (std::is_same_v<V, Strings>) return SettingKind::text_list;
  else if constexpr (std::is_same_v<V, SortPreference>) return SettingKind::sort;
  else static_assert(sizeof(V) == 0, "a per-account setting of a kind the account file cannot hold");
}

// One account's settings as plain values. Made by default it holds a new
// account's values (the rows' `for_new_account`).
struct AccountSettings {
  AccountSettings();

  Strings notifications;
  bool mode;
  std::string pack;
  Strings homelist;
  std::string dict;
  Strings added;
  bool spc;
  std::string postformat;
  bool always_show_sticky;
  SortPreference sort_preference;
  bool show_windows_notes;
  bool msp;
  int limit;
  std::string comment_format;
  bool greeting;
  double volume;
  bool log_ok;
  bool log_asked;
  bool sml;
  Strings livethreads;
  std::string comment_sort;
  bool known_help;
  int streamorder;
  bool hasmore1;
  bool hasmore2;

  bool operator==(const AccountSettings&) const = default;
};

template <class F>
struct AccountSetting {
  using Value = typename F::value_type;
  static constexpr SettingKind kind = kind_of<Value>();

  AccountSetting(std::string_view name, std::size_t slot, F Globals::*field, Value AccountSettings::*value,
                 Value initial)
      : name(name), slot(slot), field(field), value(value), initial(initial), for_new_account(std::move(initial)) {}
  AccountSetting(std::string_view name, std::size_t slot, F Globals::*field, Value AccountSettings::*value,
                 Value initial, Value for_new_account)
      : name(name),
        slot(slot),
        field(field),
        value(value),
        initial(std::move(initial)),
        for_new_account(std::move(for_new_account)) {}

  std::string_view name;
  std::size_t slot;
  F Globals::*field;
  Value AccountSettings::*value;
  Value initial;          // the shared field's value until the first login
  Value for_new_account;  // a new account's value, and what a login resets to
};

// The home list a new account is stored with; login turns its "Exit." into
// "Logout.".
Strings new_account_homelist();

inline const auto& account_settings() {
  using G = Globals;
  using A = AccountSettings;
  static const auto rows = std::tuple{
      AccountSetting{"notifications", 1, &G::notifications, &A::notifications, Strings{"friends"}},
      AccountSetting{"mode", 2, &G::mode, &A::mode, true},
      AccountSetting{"pack", 3, &G::pack, &A::pack, "default"},
      AccountSetting{"homelist", 4, &G::homelist, &A::homelist, default_homelist(), new_account_homelist()},
      AccountSetting{"dict", 5, &G::dict, &A::dict, "en"},
      AccountSetting{"added", 6, &G::added, &A::added, Strings{}},
      AccountSetting{"spc", 7, &G::spc, &A::spc, true},
      AccountSetting{"postformat", 8, &G::postformat, &A::postformat, "%flair %title by %author"},
      AccountSetting{"always_show_sticky", 9, &G::always_show_sticky, &A::always_show_sticky, true},
      // A plain string until the first login turns it into a sort choice.
      AccountSetting{"sort_preference", 10, &G::sort_preference, &A::sort_preference,
                     SortPreference{std::string("new")}},
      AccountSetting{"show_windows_notes", 11, &G::show_windows_notes, &A::show_windows_notes, false},
      AccountSetting{"msp", 12, &G::msp, &A::msp, false},
      AccountSetting{"limit", 13, &G::limit, &A::limit, 50},
      AccountSetting{"comment_format", 14, &G::comment_format, &A::comment_format, "%author - %comment"},
      AccountSetting{"greeting", 15, &G::greeting, &A::greeting, true},
      AccountSetting{"volume", 16, &G::volume, &A::volume, 1.0},
      AccountSetting{"log_ok", 17, &G::log_ok, &A::log_ok, true},
      AccountSetting{"log_asked", 18, &G::log_asked, &A::log_asked, false},
      AccountSetting{"sml", 19, &G::sml, &A::sml, false},
      AccountSetting{"livethreads", 20, &G::livethreads, &A::livethreads, Strings{}},
      AccountSetting{"comment_sort", 21, &G::comment_sort, &A::comment_sort, "confidence"},
      AccountSetting{"known_help", 22, &G::known_help, &A::known_help, false},
      AccountSetting{"streamorder", 23, &G::streamorder, &A::streamorder, 1},
      AccountSetting{"hasmore1", 24, &G::hasmore1, &A::hasmore1, false},
      AccountSetting{"hasmore2", 25, &G::hasmore2, &A::hasmore2, false},
  };
  return rows;
}

inline constexpr std::size_t kAccountSettings =
    std::tuple_size_v<std::remove_cvref_t<decltype(account_settings())>>;

// Calls `visit(row)` for every row, in slot order.
template <class Visit>
void for_each_account_setting(Visit&& visit) {
  std::apply([&](const auto&... row) { (visit(row), ...); }, account_settings());
}

// Puts every per-account field of `globals` to its new-account value: what a
// login does before it copies an account's record in.
void reset_account_settings(Globals& globals);

// Every per-account field of `globals` as one copy. A store below is never
// seen half done: the copy holds all of its values or none of them.
AccountSettings copy_account_settings(const Globals& globals);
// Stores the settings named in `names` (rows' names) from `values` as one
// change; the other fields keep whatever they hold. Unknown names are
// ignored.
void store_account_settings(Globals& globals, const AccountSettings& values,
                            const std::vector<std::string_view>& names);

}  // namespace appglobals

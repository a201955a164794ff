/*
 * Builds the shared record `g` and moves the per-account settings between its fields and plain
 * AccountSettings values. Construction puts each row's start-up value into its field, a reset
 * writes the new-account values, and copy and store carry many fields at once under one mutex. A
 * caller can take a copy, change some members and store just those by name. The remaining code
 * supplies fixed data: the home item lists, the punctuation filter and the phrases for moderator
 * actions.
 */
#include "appglobals/appglobals.h"

#include "appglobals/account_settings.h"

#include <algorithm>
#include <mutex>

namespace appglobals {

namespace {
// The space is absent, so words stay apart after filtering.
constexpr std::string_view kDeleted = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~\r\n";
}

bool DeletionTable::deletes(char32_t c) const {
  // The range test must come before the cast, which keeps just the low byte: U+0121 would turn
  // into 0x21, the "!", and be deleted. A NUL passes, since the view does not include the
  // literal's terminator.
  return c < 128 && kDeleted.find(static_cast<char>(c)) != std::string_view::npos;
}

std::string DeletionTable::apply(std::string_view text) const {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Going through unsigned char gives the bytes of a multi-byte letter values from 128 to 255,
    // which are kept. The bytes C3 A9 21 ("é!") come out as C3 A9.
    if (!deletes(static_cast<unsigned char>(c))) out.push_back(c);
  }
  return out;
}

PhraseTable::PhraseTable()
    : entries_{
      {"banuser", "banned user"},
      {"unbanuser", "unbanned user"},
      {"spamlink", "spammed link"},
      {"removelink", "removed link"},
      {"approvelink", "approved link"},
      {"spamcomment", "spammed comment"},
      {"removecomment", "removed comment"},
      {"approvecomment", "approved comment"},
      {"addmoderator", "added moderator"},
      {"showcomment", "showed comment"},
      {"invitemoderator", "invited moderator"},
      {"uninvitemoderator", "uninvited moderator"},
      {"acceptmoderatorinvite", "accepted moderator invite"},
      {"removemoderator", "removed moderator"},
      {"addcontributor", "added contributor"},
      {"removecontributor", "removed contributor"},
      {"editsettings", "edited settings"},
      {"editflair", "edited flair"},
      {"distinguish", "distinguished"},
      {"marknsfw", "marked as NSFW"},
      {"wikibanned", "banned from wiki"},
      {"wikicontributor", "added as wiki contributor"},
      {"wikiunbanned", "unbanned from wiki"},
      {"wikipagelisted", "listed on wiki page"},
      {"removewikicontributor", "removed as wiki contributor"},
      {"wikirevise", "revised wiki"},
      {"wikipermlevel", "set wiki perm level"},
      {"ignorereports", "ignored reports"},
      {"unignorereports", "unignored reports"},
      {"setpermissions", "set permissions"},
      {"setsuggestedsort", "set suggested sort"},
      {"sticky", "stickied"},
      {"unsticky", "unstickied"},
      {"setcontestmode", "set contest mode"},
      {"unsetcontestmode", "unset contest mode"},
      {"lock", "locked"},
      {"unlock", "unlocked"},
      {"muteuser", "muted user"},
      {"unmuteuser", "unmuted user"},
      {"createrule", "created rule"},
      {"editrule", "edited rule"},
      {"reorderrules", "reordered rules"},
      {"deleterule", "deleted rule"},
      {"spoiler", "marked as spoiler"},
      {"unspoiler", "unmarked as spoiler"},
      {"modmail_enrollment", "enrolled in modmail"},
      {"community_styling", "set community styling"},
      {"community_widgets", "set community widgets"},
      {"markoriginalcontent", "marked as original content"},
      {"collections", "managed collections"},
      {"events", "managed events"},
      {"hidden_award", "awarded hidden award"},
      {"add_community_topics", "added community topics"},
      {"remove_community_topics", "removed community topics"},
      {"create_scheduled_post", "created scheduled post"},
      {"edit_scheduled_post", "edited scheduled post"},
      {"delete_scheduled_post", "deleted scheduled post"},
      {"submit_scheduled_post", "submitted scheduled post"},
      {"edit_post_requirements", "edited post requirements"},
      {"invitesubscriber", "invited subscriber"},
      {"submit_content_rating_survey", "submitted content rating survey"},
      {"adjust_post_crowd_control_level", "adjusted post crowd control level"},
      {"enable_post_crowd_control_filter", "enabled post crowd control filter"},
      {"disable_post_crowd_control_filter", "disabled post crowd control filter"},
      {"deleteoverriddenclassification", "deleted overridden classification"},
      {"overrideclassification", "overrode classification"},
      {"reordermoderators", "reordered moderators"},
      {"snoozereports", "snoozed reports"},
      {"unsnoozereports", "unsnoozed reports"},
      {"addnote", "added note"},
      {"deletenote", "deleted note"},
      {"addremovalreason", "added removal reason"},
      {"createremovalreason", "created removal reason"},
      {"updateremovalreason", "updated removal reason"},
      {"deleteremovalreason", "deleted removal reason"},
      {"reorderremovalreason", "reordered removal reasons"}} {}

// Compares codes exactly, case included, from the first entry on, so with a repeated code the
// earlier entry would win. "lock" gives "locked"; an unknown code gives an empty optional, leaving
// the fallback to the caller. The phrase is returned as a copy.
std::optional<std::string> PhraseTable::find(std::string_view code) const {
  for (const auto& [key, phrase] : entries_) {
    if (key == code) return phrase;
  }
  return std::nullopt;
}

Strings default_homelist() {
  return {"My Profile.", "Inbox.", "Friends.", "Drafts.", "My Subscriptions.", "Subreddits.",
          "Redditors.", "Web Preferences.", "Program Settings.", "Paste post link.", "Logout."};
}

Strings all_home_items() {
  return {"My Profile.",       "Front Page.",       "Global Search.",   "r/all",
          "My Saved Posts.",   "My Upvoted posts.", "My Submissions.",  "Inbox.",
          "Drafts.",           "Friends.",          "My Subscriptions.", "Subreddits.",
          "Redditors.",        "Web Preferences.",  "Program Settings.", "Paste post link.",
          "Logout.",           "New Post.",         "Learn Sounds."};
}

// Ten entries against the start-up list's eleven: "Drafts." is not among them, and "Exit." stands
// where that list has "Logout.".
Strings new_account_homelist() {
  return {"My Profile.", "Inbox.", "Friends.", "My Subscriptions.", "Subreddits.",
          "Redditors.", "Web Preferences.", "Program Settings.", "Paste post link.", "Exit."};
}

AccountSettings::AccountSettings() {
  // The bool, int and double members have no initialisers, so this loop is what gives them a
  // value. A member added without a row would stay indeterminate.
  for_each_account_setting([this](const auto& row) { this->*row.value = row.for_new_account; });
}

namespace {
// Held by the multi-field copy and store only, each time just for the
// field accesses themselves; single-field readers and writers never take it.
std::mutex settings_mutex;
}  // namespace

AccountSettings copy_account_settings(const Globals& globals) {
  AccountSettings out;
  // Taken after `out` is built, so filling in the defaults does not hold up a store. Each get()
  // then takes its field's own lock inside this one; code running under a field's lock must
  // therefore not call copy or store.
  std::lock_guard lock(settings_mutex);
  for_each_account_setting([&](const auto& row) { out.*row.value = (globals.*row.field).get(); });
  return out;
}

void store_account_settings(Globals& globals, const AccountSettings& values,
                            const std::vector<std::string_view>& names) {
  std::lock_guard lock(settings_mutex);
  for_each_account_setting([&](const auto& row) {
    // The walk goes over the rows, not over `names`: fields are set in slot order, a name given
    // twice is stored once, and an empty list changes nothing.
    if (std::find(names.begin(), names.end(), row.name) != names.end()) (globals.*row.field).set(values.*row.value);
  });
}

// Fields without a row, such as `accountname` and `refresh`, keep their values. `sort_preference`
// goes back to the plain string "new".
void reset_account_settings(Globals& globals) {
  for_each_account_setting([&](const auto& row) { (globals.*row.field).set(row.for_new_account); });
}

Globals::Globals() : homelistb(all_home_items()) {
  // Without this the fields would keep their value-initialised contents, for example a `limit` of
  // 0 instead of 50.
  for_each_account_setting([this](const auto& row) { (this->*row.field).set(row.initial); });
  // Formed once, from the version as loaded.
  user_agent.set("QuorvaForreddit/" + version.get() + " by u/quillmoth");
}

// Constructed during static initialisation. The rows it needs are a function-local static, built
// on first use, so they are ready in time and are destroyed after `g`. Static initialisers in
// other source files cannot count on `g` being built yet.
Globals g;

}  // namespace appglobals

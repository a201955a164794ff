#pragma once
// The shared state: one process-wide record of named fields with their
// start-up values. Program reads and writes them by name through `g`.
// Fields that the program fills in at run time start unset (an empty
// optional or a null pointer).

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "appglobals/field.h"

class AppWindow;
class taskbar;
namespace session {
class BackgroundThread;
}
namespace reddit {
class Thing;
class Reddit;
class Thing;
class ListingSource;
class Multireddit;
class Stream;
class Draft;
class WikiPage;
}  // namespace reddit
namespace spell {
class Checker;
}
namespace chat {
class Client;
struct Channel;
}

namespace appglobals {

// A sort and its time filter, as the listing calls take them.
struct SortChoice {
  std::string sort;
  std::optional<std::string> time_filter;
  bool operator==(const SortChoice&) const = default;
};
// Before the first login the default sort is a plain string; login turns
// it into a SortChoice.
using SortPreference = std::variant<std::string, SortChoice>;

// The listing source of the post list: the object whose five sorts fill
// it (a subreddit, r/all, the front page, a redditor's posts, the user's
// saved or upvoted items), and the names its opener gave it where the
// object has none of its own.
struct PostSource {
  std::shared_ptr<reddit::ListingSource> source;
  std::optional<std::string> title;         // the front page: "Front Page."
  std::optional<std::string> display_name;  // likewise
};

// A subreddit list's record: its kind (1 the user's subscriptions, 2 a
// lookup's result) and the entry behind each row before "Back." (entry i
// is row i; the front page, first of the subscriptions, is the entry
// titled "Front Page."). Read and changed on the UI thread only.
struct SubredditList {
  int kind = 0;
  std::vector<PostSource> entries;
};

// Deletes the 32 printable ASCII characters that are neither letters,
// digits nor the space, and CR and LF; everything else passes unchanged.
// Works on UTF-8 bytes: ASCII bytes never occur inside a multi-byte letter.
class DeletionTable {
 public:
  bool deletes(char32_t c) const;
  std::string apply(std::string_view text) const;
};

// Moderator-log action codes and their spoken phrases, in filling order.
class PhraseTable {
 public:
  PhraseTable();
  std::optional<std::string> find(std::string_view code) const;
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

using Json = nlohmann::json;
using Strings = std::vector<std::string>;

// What the inbox tree's nodes stand for: `id` is the next free key, and
// each key given out names the item its node shows, or null for a
// "Load More." node. Keys are never reused while the store lives.
struct MessageStore {
  int id = 0;
  std::map<int, std::shared_ptr<reddit::Thing>> entries;
};

struct Globals {
  Globals();

  // Identity of the program and of its Reddit application.
  Field<std::string> version{"1.4.0"};
  Field<std::string> user_agent;  // formed from `version` when the library loads
  Field<std::string> client_id;   // filled from the settings at start-up
  Field<std::string> redirect_uri;

  // Per-account settings, in account-record order. Their start-up values
  // and a new account's values are in account_settings.h.
  ListField<std::string> notifications;
  Field<bool> mode;
  Field<std::string> pack;
  ListField<std::string> homelist;
  Field<std::string> dict;
  ListField<std::string> added;
  Field<bool> spc;
  Field<std::string> postformat;
  Field<bool> always_show_sticky;
  Field<SortPreference> sort_preference;
  Field<bool> show_windows_notes;
  Field<bool> msp;
  Field<int> limit;
  Field<std::string> comment_format;
  Field<bool> greeting;
  Field<double> volume;
  Field<bool> log_ok;
  Field<bool> log_asked;
  Field<bool> sml;
  ListField<std::string> livethreads;
  Field<std::string> comment_sort;
  Field<bool> known_help;
  Field<int> streamorder;
  Field<bool> hasmore1;
  Field<bool> hasmore2;

  // Run-time state that belongs to no account.
  Field<double> vidvolume{1.0};
  ListField<std::shared_ptr<session::BackgroundThread>> threads;
  ListField<std::shared_ptr<reddit::Stream>> streamthreads;
  MapField<int, std::string> savedsubs;
  Field<std::shared_ptr<chat::Client>> chatbot;  // null: no chat login
  // The chat client's ready flag: 0 until its sync loop is connected, then 1.
  Field<int> gtg{0};
  // The channels behind the chat screen's rows: entry i is row i,
  // unanswered invitations first.
  ListField<std::shared_ptr<chat::Channel>> chatchannels;
  Field<std::array<double, 7>> ct{std::array<double, 7>{}};

  // Tables nothing changes while the program runs.
  const Strings homelistb;
  const DeletionTable transtable{};
  const PhraseTable actions;

  // Set by start-up.
  // Read once, shared by every screen that shows them.
  SharedField<Json> table;
  SharedField<Json> prefs;
  Field<std::string> secret;
  Field<std::optional<std::string>> refresh;  // compressed token bytes; empty optional: none loaded
  Field<std::optional<std::string>> path;     // the data folder
  Field<AppWindow*> cl{nullptr};
  Field<taskbar*> taskbaricon{nullptr};

  // Set by login and the screens.
  Field<std::optional<std::string>> accountname;
  Field<std::shared_ptr<spell::Checker>> spellchecker;
  Field<std::shared_ptr<reddit::Reddit>> reddit;
  Field<std::optional<Json>> user_prefs;
  Field<std::shared_ptr<reddit::Multireddit>> stream;  // null: none yet
  // The drafts behind the drafts list's rows: entry i is row i.
  ListField<std::shared_ptr<reddit::Draft>> drafts;
  // What the next post list shows; set by its opener. Empty until then.
  Field<std::optional<PostSource>> subr;
  // The items behind the post list's rows: entry i is row i, the rows after
  // the last entry are "Load More." and "Back.". Written on the UI thread.
  ListField<std::shared_ptr<reddit::Thing>> subrc;
  // The record of the subreddit list shown last (its screen holds the
  // same one); null before the first.
  Field<std::shared_ptr<SubredditList>> subs;
  Field<std::optional<std::string>> original_text;
  // The wiki pages behind the page list's rows: entry i is row i.
  ListField<std::shared_ptr<reddit::WikiPage>> pages;
  // The inbox: the store behind its tree's nodes, and the page being built
  // (empty at every other time).
  Field<MessageStore> messagedata;
  ListField<std::shared_ptr<reddit::Thing>> messages;
};

// The eleven home items a fresh account shows and the nineteen there are.
Strings default_homelist();
Strings all_home_items();

extern Globals g;

}  // namespace appglobals

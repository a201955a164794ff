#pragma once
// Small helpers that turn Reddit items and values into the texts rows, fact
// lists and profiles show and the screen reader speaks. They keep no state.
// An item of a listing or a comments answer is read as Reddit gave it (a
// field it left out is absent), so its rows may be made on any thread;
// parse_profile asks Reddit (trophies, moderated subreddits) and runs on a
// worker, as does any read of an item known only by a name or an id: a
// request from the UI thread is refused (netguard.h).
//
//   std::string row = format_author(comment);        // any thread
//   auto lines = parse_profile(redditor);            // a worker

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/reddit/fwd.h"

// What every view says in place of an author whose account is deleted.
inline constexpr const char* kDeletedAuthor = "Deleted.";

// The display name of an item's author (or, with `mod`, of a log entry's
// moderator; with `too`, of a message's addressee), or of a redditor
// itself. kDeletedAuthor when there is none or it cannot be read. Only two
// items without one stand for their subreddit and give its name: a private
// message from its moderators and a log entry that names no moderator.
std::string format_author(const reddit::ThingPtr& a, bool mod = false, bool too = false);

// "yes" for true or a number equal to 1; "no" for anything else.
std::string yesno(const nlohmann::json& se);
std::string yesno(std::optional<bool> se);

// Turns the subject "post reply" or "comment reply" of an inbox item into
// "post reply to <post title>" (or "comment reply to ..."), on the item
// itself. Other subjects and other items are left alone.
void message_format(const reddit::ThingPtr& x);

// "June 9, 2021 at 04:26:40" in the local time zone, seconds truncated.
std::string nice_date(double t);

// "HH:MM:SS" local time of `t`, or of now when `t` is 0.
std::string current_time(double t = 0);

// "None"; "a"; "a and b"; "a, b and c".
std::string tostring(const std::vector<std::string>& ls);

// How many of a thing a list now holds, as said when it fills: "No
// messages.", "1 message.", "3 messages.".
std::string counted(std::size_t n, const std::string& one, const std::string& many);

// The lines of a redditor's profile. A line Reddit gave nothing for is left
// out (the creation date, coins, over 18, each yes-or-no fact, and the title
// and description when the answer holds no profile at all); the four counts
// (total, comment and link karma, friends) are one group that ends at the
// first count that cannot be read; a suspended account gets a line saying
// so; the trophies and the moderated subreddits, each a request of its own,
// say so in their place when they cannot be fetched; any other failure
// fails the call.
std::vector<std::string> parse_profile(const reddit::RedditorPtr& p);

/*
 * Gathers the rows of the stream list and carries out a toggle on Reddit. Gathering walks the
 * subscriptions, reads the stream afresh and merges the two lists by name; a toggle does the same
 * fresh read first and lets its result decide between adding and removing. Nothing is kept between
 * calls, and failures leave as exceptions, those of a toggle tagged with the step that failed.
 */
#include "program/settings/stream_choices.h"

#include <algorithm>

#include "platform/common/text.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"

namespace settings_ui {

namespace {

bool holds(const std::vector<std::string>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return text::equal_ignoring_case(n, name); });
}

// The stream's subreddits as Reddit holds them now, not as login saw them.
std::vector<std::string> stream_names(const reddit::MultiredditPtr& stream) {
  // Checked before the refresh goes through the pointer; in a toggle this failure arrives as the
  // reading step.
  if (!stream) throw reddit::ClientException("there is no stream multireddit");
  stream->refresh();
  std::vector<std::string> out;
  for (const reddit::SubredditPtr& s : stream->subreddits()) out.push_back(s->display_name());
  return out;
}

}  // namespace

std::vector<StreamChoice> merge_stream_choices(const std::vector<std::string>& subscribed,
                                               const std::vector<std::string>& on_stream) {
  // With subscriptions cpp and Rust and a stream of rust and wx, the rows are cpp (off), Rust (on)
  // and wx (on): the subscription's spelling wins.
  std::vector<StreamChoice> out;
  std::vector<std::string> listed;
  for (const std::string& name : subscribed) {
    out.push_back({name, holds(on_stream, name)});
    listed.push_back(name);
  }
  for (const std::string& name : on_stream) {
    if (holds(listed, name)) continue;
    out.push_back({name, true});
    // Added names join the list too, so a name the stream repeats gets one row.
    listed.push_back(name);
  }
  return out;
}

std::string stream_row_label(const StreamChoice& choice) {
  return (choice.selected ? "Selected - " : "Deselected - ") + choice.name;
}

std::string toggled_row_label(const StreamChoice& choice) {
  return (choice.selected ? "Selected " : "Deselected ") + choice.name;
}

std::vector<StreamChoice> gather_stream_choices(const reddit::RedditPtr& session,
                                                const reddit::MultiredditPtr& stream) {
  // Both pointers are checked before the paging starts, so a missing stream fails without walking
  // the subscriptions first.
  if (!session) throw reddit::ClientException("no account is logged in");
  if (!stream) throw reddit::ClientException("there is no stream multireddit");
  std::vector<std::string> subscribed;
  reddit::ListingPtr subs = session->user().subreddits();
  while (reddit::ThingPtr item = subs->next()) {
    if (auto sub = std::dynamic_pointer_cast<reddit::Subreddit>(item)) subscribed.push_back(sub->display_name());
  }
  return merge_stream_choices(subscribed, stream_names(stream));
}

// The base message is the same for each step; the request's own exception travels in error_, and
// the step picks the sentence for the user.
StreamToggleError::StreamToggleError(Step step, std::exception_ptr error)
    : std::runtime_error("the stream could not be changed"), step_(step), error_(std::move(error)) {}

std::string StreamToggleError::sentence(Step step) {
  switch (step) {
    case Step::adding:
      return "Something went wrong while adding this item to the stream. Please try again.";
    case Step::removing:
      return "Something went wrong while removing this item from the stream. Please try again.";
    case Step::reading:
      break;
  }
  return "Something went wrong while reading the subreddits on your stream. Please try again.";
}

bool toggle_stream_subreddit(const reddit::MultiredditPtr& stream, const std::string& name) {
  using Step = StreamToggleError::Step;
  std::vector<std::string> names;
  try {
    names = stream_names(stream);
  } catch (...) {
    throw StreamToggleError(Step::reading, std::current_exception());
  }
  // Decided from the names just read, not from what a row shows, so a stream changed elsewhere
  // meanwhile is toggled from its real state.
  bool on = holds(names, name);
  try {
    if (on) {
      stream->remove(name);
    } else {
      stream->add(name);
    }
  } catch (...) {
    throw StreamToggleError(on ? Step::removing : Step::adding, std::current_exception());
  }
  // The opposite of the state read before the change; reached only when the request did not throw,
  // and the stream is not read again.
  return !on;
}

}  // namespace settings_ui

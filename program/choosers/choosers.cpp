/*
 * Opens each chooser as a local dialog, run modally and destroyed on return, so its value is taken
 * out first. The choosers that give a value turn any ending but wxID_OK into nullopt. crosspost
 * and userflair ignore how the run ended, as their dialogs do the work themselves.
 */
#include "program/choosers/choosers.h"

#include "appglobals/appglobals.h"
#include "platform/reddit/submission.h"
#include "program/choosers/award_dialog.h"
#include "program/choosers/collection_dialog.h"
#include "program/choosers/crosspost_dialog.h"
#include "program/choosers/distinguish_dialog.h"
#include "program/choosers/flair_picker.h"
#include "program/choosers/userflair_dialog.h"
#include "program/core/feedback.h"

namespace choosers {

using appglobals::g;

namespace {

// Runs a chooser and gives its value, or nothing when it was not ended by
// a choice.
template <class Dialog, class... Args>
auto chosen(Args&&... args) -> std::optional<decltype(std::declval<Dialog&>().GetValue())> {
  Dialog dialog(std::forward<Args>(args)...);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return dialog.GetValue();
}

// Joins two kinds of nothing. Cancelling leaves the outer optional empty; OK with no value leaves
// an empty inner one; both become nullopt, while an inner "abc" comes out as "abc".
template <class T>
std::optional<T> flat(std::optional<std::optional<T>> v) {
  return v ? *v : std::nullopt;
}

}  // namespace

void crosspost(const reddit::SubmissionPtr& origin) {
  if (!origin) return;
  reddit::RedditPtr session = g.reddit.get();
  // With no session in the globals, the one the post belongs to is used.
  if (!session) session = origin->reddit();
  crosspost_dlg dialog(origin, session);
  dialog.ShowModal();
}

void userflair(const Routes::SubredditRows& reddits, int which, const std::string& redditor) {
  if (reddits.empty()) {
    show_dialog("You have no subreddits that you are a mod of.", "Uh oh!", wxOK | wxICON_INFORMATION);
    return;
  }
  userflair_dlg dialog(reddits, which, redditor);
  dialog.ShowModal();
}

std::optional<std::string> collection_picker(const std::vector<reddit::CollectionPtr>& col) {
  if (col.empty()) {
    speak("There are no collections to choose from.");
    return std::nullopt;
  }
  return flat(chosen<collection_dlg>(col));
}

std::optional<Routes::AwardChoice> award_dlg(const std::string& confirm) {
  AwardDialog dialog;
  // The question must be set before ShowModal, as accept reads it at OK; chosen has no step
  // between the two.
  dialog.confirm_with(confirm);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return dialog.GetValue();
}

std::optional<std::string> choose_flair(const std::vector<Routes::FlairTemplate>& s) {
  return flat(chosen<FlairPicker>(s));
}

std::optional<std::string> distinguish_dlg() {
  return flat(chosen<distinguish>());
}

}  // namespace choosers

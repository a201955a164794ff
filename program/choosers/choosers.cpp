#include "program/choosers/choosers.h"

#include "appglobals/appglobals.h"
#include "platform/reddit/submission.h"
#include "program/choosers/award_dlg.h"
#include "program/choosers/collection_dlg.h"
#include "program/choosers/crosspost_dlg.h"
#include "program/choosers/distinguish_dlg.h"
#include "program/choosers/flair_picker.h"
#include "program/choosers/userflair_dlg.h"
#include "program/core/feedback.h"

using appglobals::g;

void crosspost(const reddit::SubmissionPtr& origin) {
  if (!origin) return;
  reddit::RedditPtr session = g.reddit.get();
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
  collection_dlg dialog(col);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return dialog.GetValue();
}

std::optional<Routes::AwardChoice> award_dlg() {
  award dialog;
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return dialog.GetValue();
}

std::optional<std::string> choose_flair(const std::vector<Routes::FlairTemplate>& s) {
  cflair dialog(s);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return dialog.GetValue();
}

std::optional<std::string> distinguish_dlg() {
  distinguish dialog;
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return dialog.GetValue();
}

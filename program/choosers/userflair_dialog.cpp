/*
 * Assigns a user flair to one redditor, leaving the subreddit and flair lists to FlairListChooser.
 * The base calls flairs_changed as templates come and go, which switches the Assign button;
 * assign() then reads the chosen row and sends it from a worker.
 */
#include "program/choosers/userflair_dialog.h"

#include <wx/button.h>

#include "platform/reddit/subreddit.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"

namespace choosers {

namespace {

std::vector<reddit::FlairTemplate> user_flairs(const reddit::SubredditPtr& sub) { return sub->flair().templates(); }

}  // namespace

userflair_dlg::userflair_dlg(Routes::SubredditRows rows, int which, std::string who)
    : FlairListChooser("User Flair", "user flair", user_flairs, "I couldn't load the user flairs of this subreddit."),
      redditor(std::move(who)) {
  // Must come before make_lists, which fills the subreddit list from reddits.
  reddits = std::move(rows);
  // With three rows, a `which` of 7 becomes 0.
  if (which < 0 || static_cast<std::size_t>(which) >= reddits.size()) which = 0;
  make_lists(which);
  assign_button = new wxButton(this, wxID_ANY, "Assign.");
  cancel_button = new wxButton(this, wxID_ANY, "Cancel.");
  assign_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { assign(); });
  cancel_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { cancel(); });
  bmenu->SetMinSize(wxSize(400, 200));
  flairs->SetMinSize(wxSize(400, 120));
  lay_out({bmenu, flairs, assign_button, cancel_button});
  bmenu->SetFocus();
  // Comes last because it calls flairs_changed, which needs the button to exist to disable it.
  fillflairs(which);
}

void userflair_dlg::flairs_changed() {
  // The button is null until the constructor has made it, so an earlier call does nothing.
  if (assign_button && !busy()) assign_button->Enable(flairs_for() >= 0);
}

void userflair_dlg::assign() {
  if (refused_while_busy()) return;
  long f = focused_row(flairs, templates().size());
  if (f < 0) {
    show_dialog("A flair has not been selected.", "Oops.", wxOK | wxICON_INFORMATION);
    return;
  }
  if (focused_row(bmenu, reddits.size()) < 0 || flairs_for() < 0) {
    show_dialog("A subreddit has not been selected.", "Oops.", wxOK | wxICON_INFORMATION);
    return;
  }
  // Taken from the row whose flairs are shown, so the template belongs to this subreddit.
  reddit::SubredditPtr sub = reddits[static_cast<std::size_t>(flairs_for())].first;
  // A copy, so the worker does not depend on the template list, which a new selection clears.
  reddit::FlairTemplate chosen = templates()[static_cast<std::size_t>(f)];
  run_action<userflair_dlg>(
      "Please wait: the flair is being assigned.", {assign_button, cancel_button},
      [sub, who = redditor, chosen] { sub->flair().set(who, chosen.text, chosen.id); },
      [](userflair_dlg* d) {
        // The dialog closes as the step after the confirmation; a failure has no such step and
        // leaves it open.
        return Outcome::shown("Flair assigned!", "Great!").then(on_window(d, [](userflair_dlg& u) {
          if (u.IsModal()) u.EndModal(wxID_OK);
        }));
      },
      [](userflair_dlg*, std::exception_ptr error) { return Outcome::failed(error, "I could not set this flair."); },
      "Assigning the flair.");
}

}  // namespace choosers

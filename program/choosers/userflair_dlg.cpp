/*
 * Lets the user pick a subreddit and one of its user flair templates, then sets that flair on the
 * redditor given. A selection change empties the flair list and starts a timer, which calls
 * fillflairs to fetch the templates. wanted_row_ is the row asked for; shown_row_ is the row that
 * s and the flair list belong to, or -1 while there is none. assign() works from shown_row_ and s,
 * and closes the dialog on success.
 */
#include "program/choosers/userflair_dlg.h"

#include <wx/button.h>
#include <wx/sizer.h>

#include "platform/reddit/subreddit.h"
#include "program/core/feedback.h"
#include "program/core/listview.h"

namespace {

// As in the crosspost dialog: fetch once the cursor rests.
constexpr int kRefillDelayMs = 250;

}  // namespace

userflair_dlg::userflair_dlg(Routes::SubredditRows rows, int which, std::string who)
    : Chooser("User Flair", "user flair"), reddits(std::move(rows)), redditor(std::move(who)) {
  // An index outside the rows falls back to 0; with no rows at all, fillflairs then returns
  // without fetching.
  if (which < 0 || static_cast<std::size_t>(which) >= reddits.size()) which = 0;
  bmenu = new ListView(this, "Subreddits.");
  for (const auto& [sub, name] : reddits) bmenu->AppendItem(name);
  // Selected before anything listens: the templates are fetched once, below.
  wanted_row_ = which;
  bmenu->Focus(which);
  bmenu->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) {
    long row = e.GetIndex();
    // An event for the row already wanted must not clear its flairs and fetch them again.
    if (row == wanted_row_) return;
    wanted_row_ = row;
    shown_row_ = -1;
    s.clear();
    flairs->DeleteAllItems();
    update_assign_button();
    // Each further move restarts the one-shot timer, so passing rows 1 and 2 quickly to rest on 3
    // fetches row 3.
    refill_.StartOnce(kRefillDelayMs);
  });
  refill_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { fillflairs(wanted_row_); });
  flairs = new ListView(this, "Flairs.");
  assign_button = new wxButton(this, wxID_ANY, "Assign.");
  cancel_button = new wxButton(this, wxID_ANY, "Cancel.");
  assign_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { assign(); });
  cancel_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { cancel(); });

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  for (wxWindow* w : std::initializer_list<wxWindow*>{bmenu, flairs, assign_button, cancel_button})
    sizer->Add(w, 1, wxEXPAND | wxALL, 5);
  bmenu->SetMinSize(wxSize(400, 200));
  flairs->SetMinSize(wxSize(400, 120));
  SetSizerAndFit(sizer);
  bmenu->SetFocus();
  fillflairs(which);
}

void userflair_dlg::fillflairs(long row) {
  // Cancels a delayed fetch still waiting, as this call replaces it.
  refill_.Stop();
  wanted_row_ = row;
  shown_row_ = -1;
  s.clear();
  flairs->DeleteAllItems();
  if (row < 0 || static_cast<std::size_t>(row) >= reddits.size()) {
    update_assign_button();
    return;
  }
  reddit::SubredditPtr sub = reddits[static_cast<std::size_t>(row)].first;
  // shown_row_ is -1 here, so Assign is disabled while the templates are on their way.
  update_assign_button();
  run<userflair_dlg>(
      kTemplates, [sub] { return sub->flair().templates(); },
      [row](userflair_dlg& d, std::vector<reddit::FlairTemplate> found) {
        d.s = std::move(found);
        d.shown_row_ = row;
        // Appended in the order of s, so that a flair row is also an index into it.
        for (const reddit::FlairTemplate& t : d.s) d.flairs->AppendItem(t.text);
        if (!d.s.empty()) d.flairs->Focus(0);
        d.update_assign_button();
      },
      [row](userflair_dlg& d, std::exception_ptr error) {
        // A failed fetch counts as an empty flair list: Assign becomes enabled, and pressing it
        // answers that no flair has been selected.
        d.shown_row_ = row;
        d.update_assign_button();
        send_error2(error, "I couldn't load the user flairs of this subreddit.");
      },
      "Loading flairs.");
}

void userflair_dlg::update_assign_button() {
  // While an assignment runs, the button is left as set_busy put it.
  if (!busy()) assign_button->Enable(shown_row_ >= 0);
}

void userflair_dlg::assign() {
  if (refused_while_busy()) return;
  long f = focused_row(flairs, s.size());
  if (f < 0) {
    show_dialog("A flair has not been selected.", "Oops.", wxOK | wxICON_INFORMATION);
    return;
  }
  if (focused_row(bmenu, reddits.size()) < 0 || shown_row_ < 0) {
    show_dialog("A subreddit has not been selected.", "Oops.", wxOK | wxICON_INFORMATION);
    return;
  }
  // With shown_row_ 1 and flair row 2, the subreddit is that of reddits[1] and the template is
  // s[2].
  reddit::SubredditPtr sub = reddits[static_cast<std::size_t>(shown_row_)].first;
  reddit::FlairTemplate chosen = s[static_cast<std::size_t>(f)];
  set_busy("Please wait: the flair is being assigned.", {assign_button, cancel_button});
  run<userflair_dlg>(
      kAssign, [sub, who = redditor, chosen] { sub->flair().set(who, chosen.text, chosen.id); },
      [](userflair_dlg& d) {
        // The busy state ends before the message is shown, on success and on failure alike.
        d.set_busy("");
        show_dialog("Flair assigned!", "Great!", wxOK | wxICON_INFORMATION);
        if (d.IsModal()) d.EndModal(wxID_OK);
      },
      [](userflair_dlg& d, std::exception_ptr error) {
        d.set_busy("");
        send_error2(error, "I could not set this flair.");
      },
      "Assigning the flair.");
}

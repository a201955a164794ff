/*
 * Drives a crosspost from loading the subscriptions to closing the dialog. The constructor builds
 * the controls and starts the subscription fetch; its result goes through subscriptions_loaded to
 * fillflairs, which fetches the flairs of one row. wanted_row_ holds the row asked for and
 * shown_row_ the row whose flairs have arrived, and post() takes its target from the latter so
 * that subreddit and flair belong together. Work passed to run() captures copies of what it needs,
 * and the callbacks change the dialog through the reference they are given.
 */
#include "program/choosers/crosspost_dlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "program/choosers/subreddit_rows.h"
#include "program/core/a11y.h"
#include "program/core/feedback.h"
#include "program/core/listview.h"
#include "program/core/screen.h"

namespace {

// How long the cursor rests on a subreddit before its flairs are fetched,
// so that running down the list does not fetch every row on the way.
constexpr int kRefillDelayMs = 250;

const char* const kSame =
    "The subreddit you are trying to crosspost to is actually the same as the one the post originates in.";

}  // namespace

crosspost_dlg::crosspost_dlg(reddit::SubmissionPtr origin, reddit::RedditPtr session)
    : Chooser("Crossposting."), original(std::move(origin)), session_(std::move(session)) {
  bmenu = new ListView(this, "Subreddits.");
  subject = new wxTextCtrl(this, wxID_ANY);
  // The post's title when it is held; otherwise it comes with the subscriptions.
  if (original->has("title")) subject->WriteText(wxs(original->title()));
  keep_caret_at_end(subject);
  set_accessible_name(subject, "Subject.");
  flairs = new ListView(this, "Flairs.");
  post_button = new wxButton(this, wxID_ANY, "Post.");
  cancel_button = new wxButton(this, wxID_ANY, "Cancel.");
  post_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { post(); });
  cancel_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { cancel(); });

  // Moving from row 0 to row 3 sets wanted_row_ to 3 and shown_row_ to -1, which blocks posting
  // until flairs arrive. Moving on to row 4 within 250 ms restarts the one-shot timer, so row 3 is
  // not fetched.
  bmenu->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) {
    long row = e.GetIndex();
    if (row == wanted_row_) return;
    // The list shows nothing it does not belong to, even for a moment.
    wanted_row_ = row;
    shown_row_ = -1;
    templates_.clear();
    flairs->DeleteAllItems();
    update_post_button();
    refill_.StartOnce(kRefillDelayMs);
  });
  refill_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { fillflairs(wanted_row_); });

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  for (wxWindow* w : std::initializer_list<wxWindow*>{bmenu, subject, flairs, post_button, cancel_button})
    sizer->Add(w, 1, wxEXPAND | wxALL, 5);
  bmenu->SetMinSize(wxSize(400, 200));
  flairs->SetMinSize(wxSize(400, 120));
  SetSizerAndFit(sizer);
  subject->SetFocus();

  bool need_title = !original->has("title");
  run<crosspost_dlg>(
      kSubscriptions,
      [session = session_, origin = original, need_title] {
        Subscriptions loaded;
        for (const reddit::ThingPtr& item : reddit::items(session->user().subreddits())) {
          // Items that are not subreddits fail the cast and are left out.
          if (auto sub = std::dynamic_pointer_cast<reddit::Subreddit>(item))
            loaded.rows.emplace_back(sub, sub->display_name());
        }
        sort_by_name(loaded.rows);
        // A title not held yet is read in the worker, so the window does not wait for it.
        if (need_title) loaded.title = origin->title();
        return loaded;
      },
      [](crosspost_dlg& d, Subscriptions loaded) { d.subscriptions_loaded(std::move(loaded)); },
      [](crosspost_dlg& d, std::exception_ptr error) {
        send_error2(error, "I couldn't load your subscribed subreddits.");
        // Nothing can be crossposted without them.
        d.EndModal(wxID_CANCEL);
      },
      "Loading your subscribed subreddits.");
  // Called after run() so that the running subscription lane is seen and Post starts out disabled.
  update_post_button();
}

void crosspost_dlg::subscriptions_loaded(Subscriptions loaded) {
  reddits = std::move(loaded.rows);
  // A title the user typed while the fetch ran is not overwritten.
  if (!loaded.title.empty() && subject->IsEmpty()) subject->WriteText(wxs(loaded.title));
  // Filled before anything listens, so the first row's flairs are fetched once.
  wanted_row_ = 0;
  // Appended in the order of reddits, since a row number later indexes that vector.
  for (const auto& [sub, name] : reddits) bmenu->AppendItem(name);
  bmenu->Focus(0);
  fillflairs(0);
}

void crosspost_dlg::fillflairs(long row) {
  // A direct call makes a pending delayed fetch redundant.
  refill_.Stop();
  wanted_row_ = row;
  shown_row_ = -1;
  templates_.clear();
  flairs->DeleteAllItems();
  // With no subscriptions, row 0 fails this test and nothing is fetched.
  if (row < 0 || static_cast<std::size_t>(row) >= reddits.size()) {
    update_post_button();
    return;
  }
  reddit::SubredditPtr sub = reddits[static_cast<std::size_t>(row)].first;
  update_post_button();
  run<crosspost_dlg>(
      kFlairs, [sub] { return sub->flair().link_templates_user_selectable(); },
      [row](crosspost_dlg& d, std::vector<reddit::FlairTemplate> found) {
        // Templates and row are set together, so a shown_row_ of 0 or more tells post() that
        // templates_ belongs to that row.
        d.templates_ = std::move(found);
        d.shown_row_ = row;
        for (const reddit::FlairTemplate& t : d.templates_) d.flairs->AppendItem(t.text);
        if (!d.templates_.empty()) d.flairs->Focus(0);
        d.update_post_button();
      },
      [row](crosspost_dlg& d, std::exception_ptr error) {
        // The post then goes without a flair.
        d.shown_row_ = row;
        d.update_post_button();
        send_error2(error, "I couldn't load the flairs of this subreddit.");
      },
      "Loading flairs.");
}

// With an empty list the button is enabled so that post() can explain why nothing can be sent.
// While the dialog is busy, the button is left as set_busy put it.
void crosspost_dlg::update_post_button() {
  // Nothing to press while the list or its flairs are on their way.
  bool ready = !running(kSubscriptions) && (reddits.empty() || shown_row_ >= 0);
  if (!busy()) post_button->Enable(ready);
}

void crosspost_dlg::post() {
  if (refused_while_busy() || running(kSubscriptions)) return;
  if (reddits.empty()) {
    show_dialog("You have no subscribed subreddits to post to.", "Aw, Snap!", wxOK | wxICON_INFORMATION);
    return;
  }
  if (shown_row_ < 0) {
    speak("The flairs of this subreddit are still loading.");
    return;
  }
  // With shown_row_ 2 and the cursor on flair row 0, the target is the name in reddits[2] and the
  // id comes from templates_[0]. Without a focused flair, flair_id stays empty.
  std::string target = reddits[static_cast<std::size_t>(shown_row_)].second;
  std::optional<std::string> flair_id;
  if (long f = focused_row(flairs, templates_.size()); f >= 0) flair_id = templates_[static_cast<std::size_t>(f)].id;
  std::string typed = u8(subject->GetValue());
  std::optional<std::string> title;
  if (!typed.empty()) title = typed;

  set_busy("Please wait: your post is being submitted.", {post_button, cancel_button});
  run<crosspost_dlg>(
      kPost,
      [origin = original, target, title, flair_id] {
        // Returning false sends nothing; the callback then explains it and leaves the dialog open.
        if (same_subreddit(origin->subreddit()->display_name(), target)) return false;
        origin->crosspost(target, title, flair_id);
        return true;
      },
      [](crosspost_dlg& d, bool posted) {
        d.set_busy("");
        if (!posted) {
          show_dialog(kSame, "Aw, Snap!", wxOK | wxICON_INFORMATION);
          return;
        }
        show_dialog("Your post was submitted!", "Nice!", wxOK | wxICON_INFORMATION);
        d.end();
      },
      [](crosspost_dlg& d, std::exception_ptr error) {
        d.set_busy("");
        send_error2(error, "Your post failed to be submitted!");
      },
      "Submitting your post.");
}

// EndModal is valid only while the dialog runs modally.
void crosspost_dlg::end() {
  if (IsModal()) EndModal(wxID_OK);
}

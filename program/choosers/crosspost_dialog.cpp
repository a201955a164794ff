/*
 * Builds the crosspost dialog, loads the subscriptions on a worker and sends the post as an action
 * that holds the dialog until its answer. The row whose flairs are listed decides the target, so
 * post waits for both the subscriptions and those flairs. Worker calls use captured copies and
 * leave the dialog alone; results reach it in the callbacks. Success ends the run, while a failed
 * send or a refused target leaves the dialog open for another try.
 */
#include "program/choosers/crosspost_dialog.h"

#include <wx/button.h>
#include <wx/textctrl.h>

#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "program/choosers/subreddit_rows.h"
#include "program/toolkit/a11y.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/frame/screen.h"

namespace choosers {

namespace {

const char* const kSubscriptionsFailed = "I couldn't load your subscribed subreddits.";
const char* const kPostFailed = "Your post failed to be submitted!";
const char* const kSame =
    "The subreddit you are trying to crosspost to is actually the same as the one the post originates in.";

std::vector<reddit::FlairTemplate> link_flairs(const reddit::SubredditPtr& sub) {
  return sub->flair().link_templates_user_selectable();
}

}  // namespace

crosspost_dlg::crosspost_dlg(reddit::SubmissionPtr origin, reddit::RedditPtr session)
    : FlairListChooser("Crossposting.", "", link_flairs, "I couldn't load the flairs of this subreddit."),
      original(std::move(origin)),
      session_(std::move(session)) {
  // The subscriptions come later; the subject box sits between the lists.
  make_lists(-1);
  subject = new wxTextCtrl(this, wxID_ANY);
  // Tab order follows creation, and both lists exist by now: without this the subject would come
  // after the flairs.
  subject->MoveAfterInTabOrder(bmenu);
  // The post's title when it is held; otherwise it comes with the subscriptions.
  if (original->has("title")) subject->WriteText(wxs(original->title()));
  keep_caret_at_end(subject);
  set_accessible_name(subject, "Subject.");
  discard_guard().watch({subject});
  post_button = new wxButton(this, wxID_ANY, "Post.");
  cancel_button = new wxButton(this, wxID_ANY, "Cancel.");
  post_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { post(); });
  cancel_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { cancel(); });
  bmenu->SetMinSize(wxSize(400, 200));
  flairs->SetMinSize(wxSize(400, 120));
  lay_out({bmenu, subject, flairs, post_button, cancel_button});
  subject->SetFocus();

  // When the title is not held, title() is called on the worker, so that any fetch it needs cannot
  // stall the dialog.
  bool need_title = !original->has("title");
  run<crosspost_dlg>(
      kSubscriptions,
      [session = session_, origin = original, need_title] {
        Subscriptions loaded;
        for (const reddit::ThingPtr& item : reddit::items(session->user().subreddits())) {
          if (auto sub = std::dynamic_pointer_cast<reddit::Subreddit>(item))
            loaded.rows.emplace_back(sub, sub->display_name());
        }
        sort_by_name(loaded.rows);
        if (need_title) loaded.title = origin->title();
        return loaded;
      },
      [](crosspost_dlg& d, Subscriptions loaded) {
        // A subject typed while the load ran wins over the loaded title, which is empty when the
        // constructor already filled the box.
        if (!loaded.title.empty() && d.subject->IsEmpty()) {
          d.subject->WriteText(wxs(loaded.title));
          d.discard_guard().watch({d.subject});
        }
        d.fill_subreddits(std::move(loaded.rows));
      },
      [](crosspost_dlg& d, std::exception_ptr error) {
        // Nothing can be crossposted without them: the dialog goes, and a
        // subject the user wrote meanwhile is kept as a failed send's is.
        const std::vector<std::string> typed = d.discard_guard().typed_texts();
        // The typed text is read before the dialog ends, and EndModal is called directly because
        // cancel would ask about that text.
        if (typed.empty()) {
          send_error2(error, kSubscriptionsFailed);
        } else {
          tell(Outcome::failed_keeping(error, kSubscriptionsFailed, typed.front()));
        }
        d.EndModal(wxID_CANCEL);
      },
      "Loading your subscribed subreddits.");
  // Must follow run, which marks the lane as pending: called earlier, it would find no load
  // running and an empty list, and enable "Post.".
  flairs_changed();
}

void crosspost_dlg::flairs_changed() {
  // Nothing to press while the list or its flairs are on their way.
  bool ready = !running(kSubscriptions) && (reddits.empty() || flairs_for() >= 0);
  // An empty list after loading still enables the button, so that pressing it can say why nothing
  // can be posted. While busy, the button's state is left to set_busy, which enables again what it
  // disabled.
  if (post_button && !busy()) post_button->Enable(ready);
}

void crosspost_dlg::post() {
  // A press can arrive while busy, since set_busy leaves the focused control enabled.
  if (refused_while_busy() || running(kSubscriptions)) return;
  if (reddits.empty()) {
    show_dialog("You have no subscribed subreddits to post to.", "Aw, Snap!", wxOK | wxICON_INFORMATION);
    return;
  }
  if (flairs_for() < 0) {
    speak("The flairs of this subreddit are still loading.");
    return;
  }
  // Taken from the row the flairs belong to, not from the list's cursor, so the flair id sent fits
  // the target.
  std::string target = reddits[static_cast<std::size_t>(flairs_for())].second;
  std::optional<std::string> flair_id;
  if (long f = focused_row(flairs, templates().size()); f >= 0) flair_id = templates()[static_cast<std::size_t>(f)].id;
  std::string typed = u8(subject->GetValue());
  std::optional<std::string> title;
  // An empty subject is sent as no title at all, not as an empty one.
  if (!typed.empty()) title = typed;

  // The subject sent is the one the dialog closes with, kept as the send's
  // should the dialog go first.
  const std::string kept = discard_guard().typed_joined();
  run_action<crosspost_dlg>(
      "Please wait: your post is being submitted.", {post_button, cancel_button},
      [origin = original, target, title, flair_id] {
        // The same subreddit is an answer, not an error: false leads to kSame with nothing sent
        // and the dialog left open.
        if (same_subreddit(origin->subreddit()->display_name(), target)) return false;
        origin->crosspost(target, title, flair_id);
        return true;
      },
      [](crosspost_dlg* d, bool posted) {
        if (!posted) return Outcome::shown(kSame, "Aw, Snap!");
        if (d) d->discard_guard().delivered();
        return Outcome::shown("Your post was submitted!", "Nice!").then(on_window(d, [](crosspost_dlg& c) {
          c.end();
        }));
      },
      [kept](crosspost_dlg* d, std::exception_ptr error) {
        // A living dialog still shows the subject; once it is gone, the failure has to carry the
        // text.
        return d ? Outcome::failed(error, kPostFailed) : Outcome::failed_keeping(error, kPostFailed, kept);
      },
      ActOptions{"Submitting your post."}.keeping(discard_guard()));
}

void crosspost_dlg::end() {
  // EndModal is valid only during a modal run, which may be over by the time this is called.
  if (IsModal()) EndModal(wxID_OK);
}

}  // namespace choosers

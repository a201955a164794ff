#include "program/moderation/mod_detail_screen.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <exception>
#include <functional>

#include "appglobals/appglobals.h"
#include "platform/reddit/item_moderation.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/related_user.h"
#include "platform/reddit/subreddit.h"
#include "platform/reddit/subreddit_moderation.h"
#include "program/core/a11y.h"
#include "program/core/app_window.h"
#include "program/core/feedback.h"
#include "program/core/listview.h"
#include "program/core/markdown.h"
#include "program/core/routes.h"
#include "program/moderation/mod_dialogs.h"
#include "program/moderation/mod_opener.h"
#include "program/core/action.h"

namespace moderation {

using appglobals::g;

namespace {

constexpr const char* kDetailHelp =
    "There are no special keystrokes for this screen, only the standard arrow keys and tab key.";
constexpr long kDetailBox = wxOK | wxICON_INFORMATION;
constexpr const char* kStillActing = "Please wait: Reddit has not answered yet.";
// The post screen's return code that leads back to the moderation screen.
constexpr int kBackToModeration = 11;

}  // namespace

ModDetailScreen::ModDetailScreen(wxWindow* parent, ModerationOpener& section, const std::string& heading,
                                 const std::string& text, const std::vector<std::string>& actions,
                                 moderation::ModTarget target)
    : Screen(parent, kDetailHelp), section_(section), modinfo_(std::move(target)) {
  SetWindowStyleFlag(GetWindowStyleFlag() | wxWANTS_CHARS);
  SetBackgroundColour(wxColour("white"));
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  add_to_row(row, new wxStaticText(this, wxID_ANY, wxs(heading)), 0);

  // The text goes in as the control is made, so the screen reader meets it
  // whole with the focus.
  tt1_ = new FocusText(this, wxID_ANY, wxs(parse_markdown(text)), wxDefaultPosition, wxSize(700, 700),
                       wxTE_READONLY | wxTE_MULTILINE);
  set_accessible_name(tt1_, "The report.");
  bind_reading_keys(tt1_);
  tt1_->SetInsertionPoint(0);
  add_to_row(row, tt1_, 1);

  modlist_ = new ListView(this, "Actions.");
  for (const std::string& a : actions) modlist_->AppendItem(a);
  if (modlist_->GetItemCount() > 0) modlist_->Focus(0);
  modlist_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { takemodaction(u8(e.GetText())); });
  set_accessible_name(modlist_, "Actions.");
  add_to_row(row, modlist_, 1);

  auto* close = new wxButton(this, wxID_ANY, "Close.");
  close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { endmod2(); });
  add_to_row(row, close, 1);

  column->Add(row, 1, wxEXPAND, 0);
  SetSizer(column);
  set_first_focus(tt1_);
}

void ModDetailScreen::endmod2() {
  if (AppWindow* w = app_window_ptr()) w->navigator().close(this);
}

bool ModDetailScreen::has_item() {
  if (modinfo_.item && !modinfo_.fullname.empty()) return true;
  show_dialog(moderation::kNothingToActOn, "Oops.", kDetailBox);
  return false;
}

void ModDetailScreen::send(std::function<void()> call, Outcome told, std::string failure,
                           std::function<void(ModDetailScreen&)> then) {
  if (acting_) {
    speak(kStillActing);
    return;
  }
  acting_ = true;
  act(
      *this, [call = std::move(call)] { call(); },
      [told = std::move(told), then](ModDetailScreen* s) {
        if (s) s->acting_ = false;
        if (s && then) then(*s);
        return told;
      },
      [failure](ModDetailScreen* s, std::exception_ptr e) {
        if (s) s->acting_ = false;
        return Outcome::failed(e, failure);
      });
}

void ModDetailScreen::approve(const ApprovalWords& words) {
  if (!has_item()) return;
  reddit::ThingPtr item = modinfo_.item;
  Outcome told = words.caption ? Outcome::shown(words.confirmation, words.caption, kDetailBox)
                               : Outcome::said(words.confirmation);
  if (words.close) told.then(on_window(this, [](ModDetailScreen& s) { s.endmod2(); }));
  send([item] { reddit::ItemModeration(*item).approve(); }, std::move(told), words.failure);
}

void ModDetailScreen::takemodaction(const std::string& label) {
  reddit::RedditPtr session = g.reddit.get();
  if (!session) return;
  const moderation::ModTarget& t = modinfo_;
  reddit::ThingPtr item = t.item;
  // Row 5 reads what the next activation does, once Reddit has done the last.
  auto relabel = [](const char* to) {
    return [to](ModDetailScreen& s) {
      if (s.modlist_->GetItemCount() > moderation::kLockRow) s.modlist_->SetItemText(moderation::kLockRow, to);
      s.Refresh();
    };
  };
  if (label == "Approve") {
    approve({"Approved successfully.", nullptr, "An error cropped up while approving.", false});
  } else if (label == "Unban") {
    if (t.author.empty() || t.subreddit.empty()) {
      show_dialog("There is no ban here to lift.", "Oops.", kDetailBox);
      return;
    }
    std::string sub = t.subreddit;
    std::string user = t.author;
    send([session, sub, user] { session->subreddit(sub)->mod().users().unban(user); },
         Outcome::said("Ban lifted successfully."),
         "An error cropped up while unbanning.",
         [](ModDetailScreen& s) { s.section_.refresh_mod_view(); });
  } else if (label == "Remove") {
    if (!has_item()) return;
    removedialog(session, t.item);
  } else if (label == "Open submission") {
    reddit::SubmissionPtr post = t.submission;
    if (!post) {
      show_dialog("There is no submission to open.", "Oops.", kDetailBox);
      return;
    }
    endmod2();
    go(routes().thread, &ThreadRoutes::view_thread, "Open submission", post, kBackToModeration);
  } else if (label == "add user note") {
    NoteSubject subject;
    subject.subreddit = t.subreddit;
    if (t.is_comment) {
      subject.comment = t.fullname;
      subject.comment_author = t.author;
    }
    if (t.submission) subject.post = t.submission->fullname();
    if (!t.is_comment) subject.post_author = t.author;
    modnote(session, subject);
  } else if (label == "ignore reports") {
    if (!has_item()) return;
    send([item] { reddit::ItemModeration(*item).ignore_reports(); }, Outcome::said("Ignoring reports."),
         "An error cropped up while ignoring reports.");
  } else if (label == "unignore reports") {
    if (!has_item()) return;
    send([item] { reddit::ItemModeration(*item).unignore_reports(); }, Outcome::said("No longer ignoring reports."),
         "An error cropped up while unignoring reports.");
  } else if (label == "lock") {
    if (!has_item()) return;
    send([item] { reddit::ItemModeration(*item).lock(); }, Outcome::said("Locked successfully."),
         "An error cropped up while locking.", relabel("unlock"));
  } else if (label == "unlock") {
    if (!has_item()) return;
    send([item] { reddit::ItemModeration(*item).unlock(); }, Outcome::said("No longer locked."),
         "An error cropped up while unlocking.", relabel("lock"));
  } else if (label == "Ban author") {
    if (t.author.empty() || t.subreddit.empty()) {
      show_dialog("This item has no author to ban.", "Oops.", kDetailBox);
      return;
    }
    banauthor(session, t.author, t.subreddit);
  }
}

}  // namespace moderation

/*
 * Shows one report or ban beside a list of actions and carries out the row activated there. The
 * row's text is turned into an action, and take then sends a call from a small table, runs one of
 * the screen's own methods or opens a dialog, working on the target given at construction. Direct
 * calls pass through send, which lets one run at a time by means of acting_ and frees the screen
 * again on success or failure. The user may close the screen before Reddit answers, so the
 * callbacks get a pointer that can be null.
 */
#include "program/moderation/mod_detail_screen.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "appglobals/appglobals.h"
#include "platform/reddit/item_moderation.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/related_user.h"
#include "platform/reddit/subreddit.h"
#include "platform/reddit/subreddit_moderation.h"
#include "program/toolkit/a11y.h"
#include "program/frame/app_window.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/core/markdown.h"
#include "program/core/routes.h"
#include "program/moderation/mod_dialogs.h"
#include "program/moderation/mod_opener.h"
#include "program/core/action.h"
#include "program/toolkit/view_text.h"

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

// The opener is kept by reference and must outlive the screen. The controls are created in the
// order text, list, button, which is also the order the tab key follows.
ModDetailScreen::ModDetailScreen(wxWindow* parent, ModerationOpener& opener, const std::string& heading,
                                 const std::string& text, const std::vector<std::string>& actions,
                                 moderation::ModTarget target)
    : Screen(parent, kDetailHelp), opener_(opener), modinfo_(std::move(target)) {
  SetWindowStyleFlag(GetWindowStyleFlag() | wxWANTS_CHARS);
  SetBackgroundColour(wxColour("white"));
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  add_to_row(row, new wxStaticText(this, wxID_ANY, wxs(heading)), 0);

  // The text goes in as the control is made, so the screen reader meets it
  // whole with the focus.
  tt1_ = new FocusText(this, wxID_ANY, "", wxDefaultPosition, wxSize(700, 700), wxTE_READONLY | wxTE_MULTILINE);
  show_text(tt1_, parse_markdown(text));
  set_accessible_name(tt1_, "The report.");
  bind_reading_keys(tt1_);
  tt1_->SetInsertionPoint(0);
  add_to_row(row, tt1_, 1);

  modlist_ = new ListView(this, "Actions.");
  for (const std::string& a : actions) modlist_->AppendItem(a);
  // An empty list has no row 0 to focus.
  if (modlist_->GetItemCount() > 0) modlist_->Focus(0);
  // The row's present text decides, not its index, so once the lock row has been relabelled the
  // next activation performs the opposite action.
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
  if (Navigator* nav = navigator()) nav->close(this);
}

// False means the user has already been told, so callers simply return. Both the item and its full
// name must be there.
bool ModDetailScreen::has_item() {
  if (modinfo_.item && !modinfo_.fullname.empty()) return true;
  show_dialog(moderation::kNothingToActOn, "Oops.", kDetailBox);
  return false;
}

// A second action started before the first is answered is refused with a spoken message, not
// queued. `call` should capture copies, not the screen, because it can still be running after the
// screen has closed.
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
        // The flag is cleared before `then` runs, so the screen is ready again by that time. With
        // the screen gone `then` is skipped, but the outcome is still returned and told.
        if (s) s->acting_ = false;
        if (s && then) then(*s);
        return told;
      },
      [failure](ModDetailScreen* s, std::exception_ptr e) {
        // Without this a single failed call would leave the screen refusing every later direct
        // action.
        if (s) s->acting_ = false;
        return Outcome::failed(e, failure);
      });
}

// The caption picks the manner of telling: approvemod passes "Okay!" and gets a box, while the
// "Approved successfully." row passes null and is only spoken.
void ModDetailScreen::approve(const ApprovalWords& words) {
  if (!has_item()) return;
  reddit::ThingPtr item = modinfo_.item;
  Outcome told = words.caption ? Outcome::shown(words.confirmation, words.caption, kDetailBox)
                               : Outcome::said(words.confirmation);
  // Closing is attached to the outcome instead of being done here, so a failed approval leaves the
  // screen open for another try.
  if (words.close) told.then(on_window(this, [](ModDetailScreen& s) { s.endmod2(); }));
  send([item] { reddit::ItemModeration(*item).approve(); }, std::move(told), words.failure);
}

void ModDetailScreen::takemodaction(const std::string& label) {
  if (std::optional<DetailAction> action = detail_action_of(label)) take(*action);
}

namespace {

// The actions that are one call on the item, and what the lock row reads
// once Reddit has done it.
struct DetailItemCall {
  DetailAction action;
  void (reddit::ItemModeration::*call)() const;
  const char* said;
  const char* failure;
  // Empty for a call that leaves the list's words as they are.
  std::optional<DetailAction> lock_row_next;
};

// Null tells take that the action is not a plain call on the item and must go through its switch.
// The pointer stays valid because the table is static.
const DetailItemCall* detail_item_call(DetailAction action) {
  using A = DetailAction;
  using M = reddit::ItemModeration;
  static const DetailItemCall calls[] = {
      {A::ignore_reports, &M::ignore_reports, "Ignoring reports.", "An error cropped up while ignoring reports.",
       std::nullopt},
      {A::unignore_reports, &M::unignore_reports, "No longer ignoring reports.",
       "An error cropped up while unignoring reports.", std::nullopt},
      {A::lock, &M::lock, "Locked successfully.", "An error cropped up while locking.", A::unlock},
      {A::unlock, &M::unlock, "No longer locked.", "An error cropped up while unlocking.", A::lock},
  };
  for (const DetailItemCall& c : calls)
    if (c.action == action) return &c;
  return nullptr;
}

}  // namespace

// The table is asked first and the switch handles what it does not hold. Without a session nothing
// happens at all.
void ModDetailScreen::take(DetailAction action) {
  reddit::RedditPtr session = g.reddit.get();
  if (!session) return;
  const moderation::ModTarget& t = modinfo_;
  if (const DetailItemCall* c = detail_item_call(action)) {
    if (!has_item()) return;
    std::function<void(ModDetailScreen&)> then;
    // Row 5 reads what the next activation does, once Reddit has done the last.
    if (c->lock_row_next) {
      // Locking and unlocking alternate through this label: after a successful lock the row reads
      // as unlock, and activating it finds the unlock entry. A failed call never gets here, so the
      // old words stay. The label is copied into a string the closure owns.
      then = [to = std::string(label_of(*c->lock_row_next))](ModDetailScreen& s) {
        // A list too short to have a lock row is left alone.
        if (s.modlist_->GetItemCount() > moderation::kLockRow) s.modlist_->SetItemText(moderation::kLockRow, to);
        s.Refresh();
      };
    }
    // The item and the member pointer are copied out, since `t` refers to a field of this screen.
    send([item = t.item, call = c->call] { (reddit::ItemModeration(*item).*call)(); }, Outcome::said(c->said),
         c->failure, std::move(then));
    return;
  }
  switch (action) {
    case DetailAction::approve:
      approve({"Approved successfully.", nullptr, "An error cropped up while approving.", false});
      return;
    case DetailAction::unban:
      unban(session);
      return;
    case DetailAction::remove:
      if (has_item()) removedialog(session, t.item);
      return;
    case DetailAction::open_submission:
      open_submission();
      return;
    case DetailAction::add_user_note:
      add_user_note(session);
      return;
    case DetailAction::ban_author:
      // Checked here because banauthor accepts an empty person, for bans typed from scratch, and
      // silently ignores an empty subreddit.
      if (t.author.empty() || t.subreddit.empty()) {
        show_dialog("This item has no author to ban.", "Oops.", kDetailBox);
        return;
      }
      banauthor(session, t.author, t.subreddit);
      return;
    // The report, lock and unlock actions have already returned above.
    default:
      return;
  }
}

// A ban is named by user and subreddit, so has_item is not asked. On success the list behind is
// refreshed, through this screen's opener and therefore only while this screen is still open.
void ModDetailScreen::unban(const reddit::RedditPtr& session) {
  const moderation::ModTarget& t = modinfo_;
  if (t.author.empty() || t.subreddit.empty()) {
    show_dialog("There is no ban here to lift.", "Oops.", kDetailBox);
    return;
  }
  send([session, sub = t.subreddit, user = t.author] { session->subreddit(sub)->mod().users().unban(user); },
       Outcome::said("Ban lifted successfully."), "An error cropped up while unbanning.",
       [](ModDetailScreen& s) { s.opener_.refresh_mod_view(); });
}

void ModDetailScreen::open_submission() {
  // Copied before endmod2, because the screen and its target may not outlast the closing.
  reddit::SubmissionPtr post = modinfo_.submission;
  if (!post) {
    show_dialog("There is no submission to open.", "Oops.", kDetailBox);
    return;
  }
  endmod2();
  go(routes().thread, &ThreadRoutes::view_thread, "Open submission", post, kBackToModeration);
}

// `t.author` is the author of whatever is shown, so it goes to the comment's side or the post's,
// never both. For a comment the post's author stays empty, and modnote looks it up from the post's
// full name if the note turns out to be for that person.
void ModDetailScreen::add_user_note(const reddit::RedditPtr& session) {
  const moderation::ModTarget& t = modinfo_;
  NoteSubject subject;
  subject.subreddit = t.subreddit;
  if (t.is_comment) {
    subject.comment = t.fullname;
    subject.comment_author = t.author;
  }
  if (t.submission) subject.post = t.submission->fullname();
  if (!t.is_comment) subject.post_author = t.author;
  modnote(session, subject);
}

}  // namespace moderation

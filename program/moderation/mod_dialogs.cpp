/*
 * Asks for the details of a removal, a ban, a suggested sort or a note in a modal dialog, then
 * sends the result to Reddit. A dialog gathers its controls into a value, and the function that
 * opened it reads that value after an OK and treats anything else as nothing to do. The dialogs
 * live in inner scopes, so they are destroyed before act is called. Rows of the fixed lists are
 * indexes into the tables here, so a list must be filled in its table's order. Notes and ban
 * reasons travel with the call and its failure report, so that a failed send can keep them.
 */
#include "program/moderation/mod_dialogs.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "platform/reddit/item_moderation.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/redditor.h"
#include "platform/reddit/related_user.h"
#include "platform/reddit/removal_reason.h"
#include "platform/reddit/submission.h"
#include "platform/reddit/subreddit.h"
#include "platform/reddit/subreddit_moderation.h"
#include "platform/reddit/thing.h"
#include "program/toolkit/a11y.h"
#include "program/core/action.h"
#include "program/frame/loader.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/toolkit/wx_text.h"

namespace moderation {

namespace {

constexpr long kInfo = wxOK | wxICON_INFORMATION;

// ChangeValue fills the box without sending a text event, which SetValue would do, so a prefilled
// name does not look like typing.
wxTextCtrl* note_box(wxWindow* parent, const std::string& name, const std::string& value = "") {
  auto* box = new wxTextCtrl(parent, wxID_ANY, "", wxDefaultPosition, wxSize(300, -1));
  set_accessible_name(box, name);
  box->ChangeValue(wxs(value));
  box->SetInsertionPoint(0);
  return box;
}

// "Go." and "Cancel." in a row.
wxSizer* go_cancel(wxWindow* parent, wxButton*& go, wxButton*& cancel) {
  // The buttons go back through the reference parameters because each dialog binds its own
  // handlers to them.
  go = new wxButton(parent, wxID_ANY, "Go.");
  cancel = new wxButton(parent, wxID_ANY, "Cancel.");
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(go, 1, wxALL, 5);
  row->Add(cancel, 1, wxALL, 5);
  return row;
}

}  // namespace

// The index is the row of the duration list. Row 0 is permanent, rows 1 to 27 are that many days,
// and rows 28 to 33 are the longer steps, so row 28 is 56 days and row 33 is 400. Changing the
// order here changes both what is shown and what is sent.
const std::vector<std::optional<int>>& ban_days() {
  static const std::vector<std::optional<int>> days = [] {
    std::vector<std::optional<int>> d = {std::nullopt};
    for (int n = 1; n <= 27; ++n) d.push_back(n);
    for (int n : {56, 112, 150, 200, 300, 400}) d.push_back(n);
    return d;
  }();
  return days;
}

// No value means permanent here and also in the ban request, where the same optional is passed on
// as the duration.
std::string ban_row_text(std::optional<int> days) {
  return days ? std::to_string(*days) + " days" : "permanent";
}

const char* const kSuggestedSorts[8] = {"confidence", "top", "new", "controversial", "old", "random", "qa", "blank"};

// A post without a suggested sort counts as "blank" and gives 7, while "new" gives 2. A word not
// in the table gives -1, which listdialog takes as no row to focus.
long suggested_sort_row(const std::optional<std::string>& current) {
  std::string value = current.value_or("blank");
  for (long i = 0; i < 8; ++i)
    if (value == kSuggestedSorts[i]) return i;
  return -1;
}

// The text is what the list shows and the label is what is sent with the note; the row number ties
// the two together.
const NoteCategory kNoteCategories[9] = {
    {"Abuse Warning", "ABUSE_WARNING"}, {"Ban", "BAN"},
    {"Bot Ban", "BOT_BAN"},             {"Helpful User", "HELPFUL_USER"},
    {"Perma Ban", "PERMA_BAN"},         {"Solid Contributor", "SOLID_CONTRIBUTOR"},
    {"Spam Warning", "SPAM_WARNING"},   {"Spam Watch", "SPAM_WATCH"},
    {"No Category", ""},
};

removeit::removeit(const std::vector<std::string>& reason_titles) : choosers::Chooser(""), count_(reason_titles.size()) {
  set_accessible_name(this, "Remove.");
  t1 = note_box(this, "Removal note for other moderators.");
  mod = new wxCheckBox(this, wxID_ANY, "Mark as spam");
  idlist = new ListView(this, "Removal Reasons.");
  for (const std::string& title : reason_titles) idlist->AppendItem(title);
  if (!reason_titles.empty()) idlist->Focus(0);
  idlist->SetMinSize(wxSize(300, 120));
  wxSizer* buttons = go_cancel(this, go, cancel_button);
  go->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    // The values are collected before accept(), so they are there when the caller asks for them
    // after ShowModal. Nothing is required in this dialog: the note may be empty and the reason
    // may be a negative row.
    t = Choice{t1->GetValue().utf8_string(), mod->GetValue(), choosers::focused_row(idlist, count_)};
    accept();
  });
  cancel_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { cancel(); });
  discard_guard().watch({t1});
  without_default_button();
  lay_out({t1, mod, idlist}, buttons);
  t1->SetFocus();
}

// The author only prefills the box, so the user can change it, and it is empty when a ban is
// started from scratch.
banscreen::banscreen(const std::string& author) : choosers::Chooser("") {
  set_accessible_name(this, "Ban author.");
  t1 = note_box(this, "Person to ban.", author);
  t2 = note_box(this, "Reason for ban.");
  idlist = new ListView(this, "Ban duration.");
  for (const auto& days : moderation::ban_days()) idlist->AppendItem(moderation::ban_row_text(days));
  idlist->Focus(0);
  idlist->SetMinSize(wxSize(300, 120));
  wxSizer* buttons = go_cancel(this, go, cancel_button);
  go->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    std::string why = refusal();
    if (!why.empty()) {
      show_dialog(why, "Oops.", kInfo);
      return;
    }
    // refusal() has already turned away a missing row. That matters because the fallback below is
    // an empty duration, which would mean a permanent ban.
    long row = choosers::focused_row(idlist, moderation::ban_days().size());
    t = Choice{t1->GetValue().utf8_string(), t2->GetValue().utf8_string(),
               row < 0 ? std::nullopt : moderation::ban_days()[row]};
    accept();
  });
  cancel_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { cancel(); });
  // The person is a name, the reason is writing.
  discard_guard().watch({t2});
  without_default_button();
  lay_out({t1, t2, idlist}, buttons);
  t1->SetFocus();
}

// Tells the first problem found, the person before the duration. A reason for the ban is not
// demanded.
std::string banscreen::refusal() const {
  if (t1->GetValue().empty()) return "User to ban is a required field.";
  if (choosers::focused_row(idlist, moderation::ban_days().size()) < 0) return "No ban duration has been chosen.";
  return "";
}

// The options are copied into the dialog, so GetValue can turn a row back into its text without
// the caller's vector. A current row outside the list, such as -1, leaves the focus unset.
listdialog::listdialog(const std::vector<std::string>& options, long current_row) : choosers::Chooser(""), options_(options) {
  set_accessible_name(this, "Options.");
  idlist = new ListView(this, "Options.");
  for (const std::string& o : options_) idlist->AppendItem(o);
  if (current_row >= 0 && current_row < static_cast<long>(options_.size())) idlist->Focus(current_row);
  idlist->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { accept(); });
  idlist->SetMinSize(wxSize(300, 160));
  without_default_button();
  lay_out({idlist});
  idlist->SetFocus();
}

std::string listdialog::refusal() const { return GetValue() ? "" : "Nothing has been chosen."; }

// Empty when no row has the focus, which is the same condition refusal() complains about.
std::optional<std::string> listdialog::GetValue() const {
  long row = choosers::focused_row(idlist, options_.size());
  if (row < 0) return std::nullopt;
  return options_[row];
}

// Works in three steps: the subreddit's removal reasons are loaded, the dialog offers their
// titles, and the removal is sent. If the reasons cannot be read, the failure is told and no
// dialog opens.
void removedialog(const reddit::RedditPtr& session, const reddit::ThingPtr& item) {
  if (!session || !item) return;
  std::string sub = item->field("subreddit").str();
  // The reasons are read for the screen the user is on; the removal is an action.
  load_for_current(
      [session, sub] {
        // The pairs keep each id beside its title. The dialog sees only the titles, in the same
        // order, so its row can be used to find the id.
        std::vector<std::pair<std::string, std::string>> reasons;  // id, title
        for (const auto& r : session->subreddit(sub)->mod().removal_reasons().list())
          reasons.emplace_back(r->id(), r->title());
        return reasons;
      },
      [item](wxWindow&, std::vector<std::pair<std::string, std::string>> reasons) {
        std::vector<std::string> titles;
        for (const auto& r : reasons) titles.push_back(r.second);
        std::optional<removeit::Choice> choice;
        {
          removeit dialog(titles);
          if (dialog.ShowModal() == wxID_OK) choice = dialog.GetValue();
        }
        if (!choice) return;
        reddit::RemoveOptions options{.spam = choice->spam, .mod_note = choice->note};
        // Row 2 sends the id of the third reason. With a negative row the field is left as it was,
        // and the removal goes out without a chosen reason.
        if (choice->reason >= 0) options.reason_id = reasons[choice->reason].first;
        act([item, options] { reddit::ItemModeration(*item).remove(options); },
            [] { return Outcome::shown("That has been removed successfully.", "That showed them!", kInfo); },
            [note = choice->note](std::exception_ptr e) {
              return Outcome::failed_keeping(e, "An error cropped up while removing.", note);
            },
            ActOptions{}.keeping(choice->note));
      },
      [](wxWindow&, std::exception_ptr e) { send_error2(e, "I couldn't read this subreddit's removal reasons."); },
      side_lane("Loading removal reasons."));
}

// An empty author is allowed and leaves the person to be typed; a missing session or an empty
// subreddit ends it silently, so callers that want a message must check first.
void banauthor(const reddit::RedditPtr& session, const std::string& author, const std::string& subreddit) {
  if (!session || subreddit.empty()) return;
  std::optional<banscreen::Choice> choice;
  {
    banscreen dialog(author);
    if (dialog.ShowModal() == wxID_OK) choice = dialog.GetValue();
  }
  if (!choice) return;
  // Taken from the dialog, not from `author`, so the confirmation names the person who was
  // actually sent.
  std::string person = choice->person;
  act(
      [session, subreddit, choice = *choice] {
        session->subreddit(subreddit)->mod().users().ban(
            {.name = choice.person, .reason = choice.reason, .duration_days = choice.days});
      },
      [person] { return Outcome::shown("The selected person, " + person + " has been banned!", "Great!", kInfo); },
      [reason = choice->reason](std::exception_ptr e) {
        return Outcome::failed_keeping(e, "An error cropped up while banning.", reason);
      },
      ActOptions{}.keeping(choice->reason));
}

void sort_mode(const reddit::RedditPtr& session, const reddit::SubmissionPtr& post) {
  if (!session || !post) return;
  std::optional<std::string> chosen;
  {
    std::vector<std::string> options(std::begin(moderation::kSuggestedSorts), std::end(moderation::kSuggestedSorts));
    // The list opens on the post's current sort, so accepting at once sends the same value again.
    listdialog dialog(options, moderation::suggested_sort_row(post->field("suggested_sort").optional_str()));
    if (dialog.ShowModal() == wxID_OK) chosen = dialog.GetValue();
  }
  if (!chosen) return;
  // The table's word is sent as it stands, "blank" included.
  act([post, sort = *chosen] { post->mod().set_suggested_sort(sort); },
      [] { return Outcome::shown("Suggested sort order now set.", "Great.", kInfo); },
      [](std::exception_ptr e) { return Outcome::failed(e, "An error cropped up while setting the sort order."); });
}

// The comment's box is made only for a comment, so mod1 is tested wherever it is used. The flag
// also decides whether one box or two are laid out.
moddialog::moddialog(bool on_comment) : choosers::Chooser("") {
  set_accessible_name(this, "Create note.");
  t1 = note_box(this, "Note to add, maximum 250 characters.");
  t1->SetMaxLength(250);
  if (on_comment) mod1 = new wxCheckBox(this, wxID_ANY, "Attach the comment.");
  mod2 = new wxCheckBox(this, wxID_ANY, "Attach the submission.");
  // The boxes say whose note it is, the comment's author or its post's:
  // once one is touched they always differ. On a post the one box changes
  // nothing.
  if (mod1) {
    // SetValue sends no checkbox event, so the two handlers cannot set each other off. Both boxes
    // start unticked; ticking the comment's keeps the submission's off, and unticking it again
    // turns the submission's on.
    mod1->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { mod2->SetValue(!mod1->GetValue()); });
    mod2->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { mod1->SetValue(!mod2->GetValue()); });
  }
  idlist = new ListView(this, "Choose a category for your note.");
  for (const auto& c : moderation::kNoteCategories) idlist->AppendItem(c.text);
  idlist->Focus(0);
  idlist->SetMinSize(wxSize(300, 160));
  wxSizer* buttons = go_cancel(this, go, cancel_button);
  go->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    std::string why = refusal();
    if (!why.empty()) {
      show_dialog(why, "Oops.", kInfo);
      return;
    }
    // Safe to use as an index below because refusal() has already ruled out a negative row.
    long row = choosers::focused_row(idlist, std::size(moderation::kNoteCategories));
    t = Choice{t1->GetValue().utf8_string(), mod1 && mod1->GetValue(), mod2->GetValue(),
               moderation::kNoteCategories[row].label};
    accept();
  });
  cancel_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { cancel(); });
  discard_guard().watch({t1});
  without_default_button();
  if (mod1)
    lay_out({t1, mod1, mod2, idlist}, buttons);
  else
    lay_out({t1, mod2, idlist}, buttons);
  t1->SetFocus();
}

std::string moddialog::refusal() const {
  if (t1->GetValue().empty()) return "Note can not be left empty.";
  if (choosers::focused_row(idlist, std::size(moderation::kNoteCategories)) < 0) return "No category has been chosen.";
  return "";
}

static std::string author_name(const reddit::Author& author) {
  return author.is_redditor() ? author.redditor()->name() : author.name_text();
}

// Gathers from the item whose note it could be and passes that to the other overload, which opens
// the dialog.
void modnote(const reddit::RedditPtr& session, const reddit::ThingPtr& item) {
  if (!session || !item) return;
  NoteSubject subject;
  subject.subreddit = item->field("subreddit").str();
  // "t1" is the type prefix Reddit gives comments; anything else is handled as a post.
  if (item->prefix() == "t1") {
    subject.comment = item->fullname();
    subject.comment_author = author_name(item->author());
    // The link id is the full name of the post the comment belongs to. With it the post's author
    // can still be looked up when the item does not name them.
    subject.post = item->field("link_id").str();
    // Reddit names the post's author with queued and listed comments.
    if (item->has("link_author")) subject.post_author = item->field("link_author").str();
  } else {
    subject.post = item->fullname();
    subject.post_author = author_name(item->author());
    // A post without an author has nobody to note.
    if (subject.post_author.empty()) subject.post.clear();
  }
  modnote(session, subject);
}

void modnote(const reddit::RedditPtr& session, const NoteSubject& subject) {
  if (!session) return;
  constexpr const char* kNobody = "This item has no author to write a note about.";
  // Gives up only when there is no way to anyone. A comment whose author is gone but whose post is
  // known goes on, since the note can still be for the post's author.
  if (subject.subreddit.empty() ||
      (subject.comment_author.empty() && subject.post.empty() && subject.post_author.empty())) {
    show_dialog(kNobody, "Oops.", kInfo);
    return;
  }
  std::optional<moddialog::Choice> choice;
  {
    moddialog dialog(!subject.comment.empty());
    if (dialog.ShowModal() == wxID_OK) choice = dialog.GetValue();
  }
  if (!choice) return;
  // The comment's author only when its box is ticked; otherwise the post's.
  // The item only says whose note it is: it is not sent with the note.
  bool on_comment = choice->attach_comment;
  // With neither box ticked, the note is for the post's author, just as when the submission's box
  // is ticked.
  std::string item = on_comment ? subject.comment : subject.post;
  std::string user = on_comment ? subject.comment_author : subject.post_author;
  // An empty post author is acceptable while the post's full name is known, because the call below
  // can look the name up. For a comment there is no such second chance.
  if (user.empty() && (on_comment || item.empty())) {
    // Nobody to note: the note is kept as a failed send's is.
    refuse_keeping(kNobody, choice->note);
    return;
  }
  std::string sub = subject.subreddit;
  act([session, sub, user, item, choice = *choice] {
        std::string who = user;
        if (who.empty()) {
          // Looking up the author is a request to Reddit, so it is done inside the call and not
          // before it.
          who = author_name(session->submission(item)->author());
          // Throwing takes this down the same path as a failed send, so the user is told and the
          // note is kept.
          if (who.empty() || who == "[deleted]") throw reddit::ClientException("the post has no author");
        }
        reddit::create_mod_note(*session, sub, who, choice.note, choice.label, "");
      },
      [] { return Outcome::shown("Note added.", "Great!", kInfo); },
      [note = choice->note](std::exception_ptr e) {
        return Outcome::failed_keeping(e, "An error cropped up while adding your note.", note);
      },
      ActOptions{}.keeping(choice->note));
}

}  // namespace moderation

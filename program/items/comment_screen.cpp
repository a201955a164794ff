// The comment screen: its controls and keys, its load, and the save button.

#include "program/items/comment_screen.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "appglobals/appglobals.h"
#include "platform/reddit/item_edits.h"
#include "platform/reddit/things.h"
#include "program/toolkit/a11y.h"
#include "program/core/action.h"
#include "program/frame/app_window.h"
#include "program/frame/navigator.h"
#include "program/core/award_table.h"
#include "program/core/errors.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/frame/loader.h"
#include "program/core/markdown.h"
#include "program/core/routes.h"
#include "program/toolkit/view_text.h"
#include "program/items/item_opener.h"
#include "program/thread/thread_opener.h"

namespace items {

namespace {

constexpr const char* kCommentHelp =
    "This is a comment. Press escape to close. Navigate the screen using the tab key. You can also press control 1 "
    "to control 7 to hear pieces of information about the comment.";

// Reddit's own answer with the comment, when it gave one; no request.
bool held_saved(const reddit::CommentPtr& comment) {
  return comment->has("saved") && comment->field("saved").boolean();
}

}  // namespace

CommentScreen::CommentScreen(wxWindow* parent, ItemOpener& opener, thread::ThreadOpener& thread,
                             reddit::CommentPtr comment)
    : Screen(parent, items::kCommentHelp), opener_(opener), thread_(thread), comment_(std::move(comment)) {
  SetWindowStyleFlag(GetWindowStyleFlag() | wxWANTS_CHARS);
  SetBackgroundColour(wxColour("white"));
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);

  commentinfo_ = new ListView(this, "Screen Selection.");
  add_to_row(row, commentinfo_, 1);
  // Enter on any fact: the comment menu of the comment shown.
  commentinfo_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { opener_.commentcontext(comment_); });
  set_accessible_name(commentinfo_, "Comment Information.");

  add_to_row(row, new wxStaticText(this, wxID_ANY, "Comment."), 0);
  t1_ = new FocusText(this, wxID_ANY, "", wxDefaultPosition, wxSize(700, 700), wxTE_READONLY | wxTE_MULTILINE);
  add_to_row(row, t1_, 1);
  bind_reading_keys(t1_);
  // Named once its text is in (arrive): a screen reader then hears the name
  // and the text when it takes the focus, not a change of text.

  savedbutton_ = new wxButton(this, wxID_ANY, "Save.");
  add_to_row(row, savedbutton_, 1);
  savedbutton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { togglecommentsave(); });

  modbutton_ = new wxButton(this, wxID_ANY, "Moderator Actions.");
  add_to_row(row, modbutton_, 1);
  modbutton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    go(routes().moderation, &ModerationRoutes::modactioncontext, "Moderator Actions.", reddit::ThingPtr(comment_));
  });
  modbutton_->Hide();

  closebutton_ = new wxButton(this, wxID_ANY, "Close.");
  add_to_row(row, closebutton_, 1);
  closebutton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { closetext(); });

  column->Add(row, 1, wxEXPAND, 0);
  SetSizer(column);
  set_first_focus(t1_);

  std::vector<KeyBinding> keys = {
      {wxACCEL_NORMAL, WXK_ESCAPE, "comment.closetext", [this](wxCommandEvent&) { closetext(); }},
  };
  for (KeyBinding& key : thread_.fact_keys()) keys.push_back(std::move(key));
  set_keys(std::move(keys));
}

void CommentScreen::open() {
  reddit::CommentPtr comment = comment_;
  load_async(*this, [comment](const LoadTicket& t) {
    items::Facts facts;
    bool saved = false;
    try {
      facts = items::read_comment(comment);
      saved = items::held_saved(comment);
    } catch (...) {
      std::exception_ptr error = std::current_exception();
      t.deliver<CommentScreen>([error](CommentScreen& s) {
        send_error2(error, "I could not load the comment.");
        destroy_later(&s);
      });
      return;
    }
    t.deliver<CommentScreen>([facts = std::move(facts), saved](CommentScreen& s) {
      s.arrive(facts);
      s.show_saved(saved);
    });
    // Then what needs Reddit: whether the user moderates the comment's
    // subreddit (first: a button that comes late is missed by Tab), and the
    // saved state as it is now. Either may fail quietly.
    try {
      if (comment->subreddit()->user_is_moderator())
        t.deliver<CommentScreen>([](CommentScreen& s) { s.show_moderator_actions(); });
    } catch (...) {
      errors::log_swallowed("comment_screen: CommentScreen::open");
    }
    try {
      bool now = reddit::saved_now(*comment);
      if (now != saved) t.deliver<CommentScreen>([now](CommentScreen& s) { s.show_saved(now); });
    } catch (...) {
      errors::log_swallowed("comment_screen: CommentScreen::open");
    }
  });
}

void CommentScreen::arrive(const items::Facts& facts) {
  if (opened_) return;
  std::vector<std::string> rows = items::facts_rows(facts);
  for (std::size_t i = 0; i < rows.size(); ++i) commentinfo_->InsertItem(static_cast<long>(i), rows[i]);
  commentinfo_->Focus(0);
  show_text(t1_, parse_markdown(items::comment_text(facts, award_table().rows)));
  t1_->SetInsertionPoint(0);
  set_accessible_name(t1_, "Comment.");
  Layout();
  opened_ = true;
  opener_.comment_shown(this);
}

void CommentScreen::show_saved(bool saved) {
  saved_shown_ = saved;
  savedbutton_->SetLabel(saved ? "Unsave." : "Save.");
  Layout();
}

void CommentScreen::show_moderator_actions() {
  modbutton_->Show();
  Layout();
}

void CommentScreen::togglecommentsave() {
  // One press at a time: a second one would ask before the first acted.
  if (toggling_) return;
  toggling_ = true;
  // What the button offered is what a failure names; Reddit's own answer
  // decides what is done.
  const bool saving = !saved_shown_;
  reddit::CommentPtr comment = comment_;
  act(
      *this,
      [comment] {
        bool saved = reddit::saved_now(*comment);
        if (saved)
          comment->unsave();
        else
          comment->save();
        return !saved;
      },
      // On the screen the button's new label is the answer; once the
      // screen is gone it is said.
      [](CommentScreen* s, bool saved) {
        if (!s) return Outcome::said(saved ? "Comment saved." : "Comment unsaved.");
        s->toggling_ = false;
        s->show_saved(saved);
        return Outcome::none();
      },
      [comment, saving](CommentScreen* s, std::exception_ptr e) {
        if (s) {
          s->toggling_ = false;
          // The label keeps to what Reddit holds as far as it is known.
          s->show_saved(items::held_saved(comment));
        }
        return Outcome::failed(e, saving ? "I couldn't save the comment." : "I couldn't unsave the comment.");
      });
}

void CommentScreen::closetext() {
  if (Navigator* nav = navigator()) nav->close(this);
}

void CommentScreen::on_return() { opener_.comment_shown(this); }

void CommentScreen::on_close() { opener_.comment_closed(this); }

}  // namespace items

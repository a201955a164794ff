// Enter on the "Removal Reasons" items: "Add." writes a new reason, a
// reason's row offers "Edit." and "Delete." in a menu. The dialogs only
// ask; the Reddit calls run on a worker, and the row and its entry change
// together when Reddit has answered.

#include <wx/menu.h>

#include <exception>
#include <stdexcept>

#include "platform/reddit/removal_reason.h"
#include "platform/reddit/subreddit.h"
#include "platform/reddit/subreddit_moderation.h"
#include "program/frame/app_window.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/moderation/mod_listings.h"
#include "program/moderation/mod_screen.h"
#include "program/core/action.h"
#include "program/moderation/removal_reason_dialog.h"

namespace moderation {

void ModScreen::removal_context() {
  long row = messagelist_->GetFocusedItem();
  if (row < 0) return;
  if (is_action_row(row)) {
    add_reason();
    return;
  }
  AppWindow* w = app_window_ptr();
  if (!w) return;
  // Ids taken once; the choice is acted on after the menu has closed.
  const int edit = w->command_id("moderation.edit_reason");
  const int remove = w->command_id("moderation.delete_reason");
  wxMenu menu;
  menu.Append(edit, "Edit.");
  menu.Append(remove, "Delete.");
  int chosen = 0;
  menu.Bind(wxEVT_MENU, [&chosen](wxCommandEvent& e) { chosen = e.GetId(); }, edit);
  menu.Bind(wxEVT_MENU, [&chosen](wxCommandEvent& e) { chosen = e.GetId(); }, remove);
  messagelist_->PopupMenu(&menu);
  if (chosen == edit) {
    editreason(row);
  } else if (chosen == remove) {
    deletereason(row);
  }
}

void ModScreen::add_reason() {
  std::optional<ReasonTexts> texts = newreason();
  if (!texts) return;
  reddit::SubredditPtr sub = sub_;
  const long listing = listing_;
  act(
      *this, [sub, texts] { return sub->mod().removal_reasons().add(texts->title, texts->message); },
      // The new reason gets its entry, so "Edit." and "Delete." work on it.
      [listing, texts](ModScreen* s, reddit::RemovalReasonPtr reason) {
        if (s && s->listing_ == listing) {
          s->items_->add(reason, texts->title);
          s->Refresh();
        }
        return Outcome::none();
      },
      [texts](ModScreen*, std::exception_ptr e) {
        return Outcome::failed_keeping(e, "An error cropped up while Adding the removal reason.", texts->message);
      },
      ActOptions{}.keeping(texts->message));
}

void ModScreen::editreason(long row) {
  auto reason = std::dynamic_pointer_cast<reddit::RemovalReason>(items_->entry(row));
  if (!reason) return;
  std::optional<ReasonTexts> texts = update_reason(reason);
  if (!texts) return;
  act(
      *this, [reason, texts] { reason->update(texts->title, texts->message); },
      [reason, texts](ModScreen* s) {
        if (s) s->items_->set_text(reason, texts->title);
        return Outcome::none();
      },
      [reason, texts](ModScreen* s, std::exception_ptr e) {
        if (s) s->items_->set_text(reason, reason->title());
        return Outcome::failed_keeping(e, "An error cropped up while updating the removal reason.", texts->message);
      },
      ActOptions{}.keeping(texts->message));
}

void ModScreen::deletereason(long row) {
  auto reason = std::dynamic_pointer_cast<reddit::RemovalReason>(items_->entry(row));
  if (!reason) {
    send_error2(std::make_exception_ptr(std::out_of_range("no removal reason is listed on this row")),
                "I could not delete the removal reason.");
    return;
  }
  act(
      *this, [reason] { reason->delete_(); },
      [reason](ModScreen* s) {
        if (s) {
          s->items_->remove(reason);
          s->Refresh();
        }
        return Outcome::none();
      },
      [](ModScreen*, std::exception_ptr e) { return Outcome::failed(e, "I could not delete the removal reason."); });
}

}  // namespace moderation

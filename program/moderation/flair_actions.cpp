// Flair templates on the moderation screen. In "user flairs", "Add." makes
// a template and Enter on one edits it in its dialog; in "Post Flairs.",
// Enter on a template offers a new text and turning its moderator-only
// switch over, and Delete deletes it after a question. Dialogs and
// questions ask on the UI thread; the Reddit calls run on a worker, and
// a row and its entry change together once Reddit has answered.

#include <wx/menu.h>

#include <exception>

#include "platform/reddit/flair_template.h"
#include "platform/reddit/item_moderation.h"
#include "platform/reddit/subreddit.h"
#include "platform/reddit/subreddit_moderation.h"
#include "program/frame/app_window.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/frame/prompt.h"
#include "program/moderation/flair_dialog.h"
#include "program/moderation/mod_listings.h"
#include "program/moderation/mod_screen.h"
#include "program/core/action.h"

namespace moderation {

namespace {

constexpr long kFlairInfoBox = wxOK | wxICON_INFORMATION;
constexpr const char* kPostFlairFailure = "Something went wrong. How helpful is that?";

reddit::FlairTemplateRecordPtr template_of(const reddit::ThingPtr& entry) {
  return std::dynamic_pointer_cast<reddit::FlairTemplateRecord>(entry);
}

// The entry keeps what Reddit now holds, so the next edit or flip starts
// from it.
void store_fields(const reddit::FlairTemplateRecordPtr& t, const reddit::FlairTemplateFields& fields) {
  t->set_field("text", reddit::Value(reddit::Json(fields.text)));
  t->set_field("mod_only", reddit::Value(reddit::Json(fields.mod_only)));
  t->set_field("text_editable", reddit::Value(reddit::Json(fields.text_editable)));
}

reddit::FlairTemplateFields fields_of(const reddit::FlairTemplateRecord& t) {
  return {t.text(), t.mod_only(), t.text_editable()};
}

}  // namespace

void ModScreen::new_flair() {
  std::optional<reddit::FlairTemplateFields> fields = ask_new_flair();
  if (!fields) return;
  reddit::SubredditPtr sub = sub_;
  const long listing = listing_;
  act(
      *this, [sub, fields] { return sub->mod().flair_templates().add(reddit::FlairType::user, *fields); },
      // The new template's row comes before "Add."; the list's cursor
      // stays, so the screen reader would say nothing of it.
      [listing](ModScreen* s, reddit::FlairTemplateRecordPtr t) {
        if (s && s->listing_ == listing) s->items_->add(t, t->text());
        return Outcome::said("Flair created.");
      },
      [text = fields->text](ModScreen*, std::exception_ptr e) {
        return Outcome::failed_keeping(e, "an error occurred while creating your flair.", text);
      },
      ActOptions{}.keeping(fields->text));
}

void ModScreen::edit_flair(long row) {
  reddit::FlairTemplateRecordPtr t = template_of(items_->entry(row));
  if (!t) return;
  std::optional<reddit::FlairTemplateFields> fields = ask_edit_flair(t->text(), t->mod_only(), t->text_editable());
  if (!fields) return;
  reddit::SubredditPtr sub = sub_;
  act(
      *this, [sub, t, fields] { sub->mod().flair_templates().update(reddit::FlairType::user, *t, *fields); },
      [t, fields](ModScreen* s) {
        store_fields(t, *fields);
        if (s) s->items_->set_text(t, fields->text);
        return Outcome::said("Flair updated.");
      },
      [text = fields->text](ModScreen*, std::exception_ptr e) {
        return Outcome::failed_keeping(e, "an error occurred while updating your flair.", text);
      },
      ActOptions{}.keeping(fields->text));
}

void ModScreen::post_flair_context(long row) {
  reddit::FlairTemplateRecordPtr t = template_of(items_->entry(row));
  AppWindow* w = app_window_ptr();
  if (!t || !w) return;
  // Ids taken once; the choice is acted on after the menu has closed.
  const int edit = w->command_id("moderation.edit_post_flair_text");
  const int flip = w->command_id("moderation.flip_post_flair");
  wxMenu menu;
  menu.Append(edit, "Edit text.");
  menu.Append(flip, t->mod_only() ? "Moderator only is on. Turn it off." : "Moderator only is off. Turn it on.");
  int chosen = 0;
  menu.Bind(wxEVT_MENU, [&chosen](wxCommandEvent& e) { chosen = e.GetId(); }, edit);
  menu.Bind(wxEVT_MENU, [&chosen](wxCommandEvent& e) { chosen = e.GetId(); }, flip);
  messagelist_->PopupMenu(&menu);
  if (chosen == edit) {
    edit_label_of_flair(row);
  } else if (chosen == flip) {
    flip_flair(row);
  }
}

void ModScreen::edit_label_of_flair(long row) {
  reddit::FlairTemplateRecordPtr t = template_of(items_->entry(row));
  if (!t) return;
  std::string answer = ask_written("Please enter the new text label for the flair.").value_or("");
  if (answer.empty()) return;
  reddit::FlairTemplateFields fields = fields_of(*t);
  fields.text = answer;
  reddit::SubredditPtr sub = sub_;
  act(
      *this, [sub, t, fields] { sub->mod().flair_templates().update(reddit::FlairType::link, *t, fields); },
      // The entry keeps the new text too: a later flip sends it.
      [t, fields](ModScreen* s) {
        t->set_field("text", reddit::Value(reddit::Json(fields.text)));
        if (s) {
          s->items_->set_text(t, fields.text);
          s->Refresh();
        }
        return Outcome::said("Flair updated.");
      },
      [answer](ModScreen*, std::exception_ptr e) { return Outcome::failed_keeping(e, kPostFlairFailure, answer); },
      ActOptions{}.keeping(answer));
}

void ModScreen::flip_flair(long row) {
  reddit::FlairTemplateRecordPtr t = template_of(items_->entry(row));
  if (!t) return;
  const bool was = t->mod_only();
  reddit::FlairTemplateFields fields = fields_of(*t);
  fields.mod_only = !was;
  t->set_field("mod_only", reddit::Value(reddit::Json(fields.mod_only)));
  reddit::SubredditPtr sub = sub_;
  act(
      *this, [sub, t, fields] { sub->mod().flair_templates().update(reddit::FlairType::link, *t, fields); },
      [](ModScreen* s) {
        if (s) s->Refresh();
        return Outcome::shown("All done.", "Great.", kFlairInfoBox);
      },
      // Reddit kept the former switch, and so does the entry (unless
      // another flip has turned it since).
      [t, was, now = fields.mod_only](ModScreen*, std::exception_ptr e) {
        if (t->mod_only() == now) t->set_field("mod_only", reddit::Value(reddit::Json(was)));
        return Outcome::failed(e, kPostFlairFailure);
      });
}

namespace {

// What deleting a template asks and says: the two lists word it apart.
struct FlairDeleteWords {
  const char* question;
  const char* caption;
  const char* done;  // spoken once deleted; null for nothing
  const char* failure;
};

const FlairDeleteWords& flair_delete_words(bool post_flair) {
  static const FlairDeleteWords post{"Are you sure you wish to delete the flair?", "Question.", "Flair deleted.",
                                     kPostFlairFailure};
  static const FlairDeleteWords user{"Are you sure you wish to delete this flair?", "Confirmation.", nullptr,
                                     "An error occurred while deleting your flair. It was not deleted."};
  return post_flair ? post : user;
}

}  // namespace

void ModScreen::delete_flair(long row) {
  reddit::FlairTemplateRecordPtr t = template_of(items_->entry(row));
  if (!t) return;
  const FlairDeleteWords& words = flair_delete_words(category_ == moderation::CategoryKind::post_flairs);
  if (show_dialog(words.question, words.caption, wxYES_NO) != wxYES) return;
  reddit::SubredditPtr sub = sub_;
  act(
      *this, [sub, t] { sub->mod().flair_templates().delete_(t->id()); },
      // Its row and entry go together, wherever they are by now.
      [t, done = words.done](ModScreen* s) {
        if (s) s->items_->remove(t);
        return done ? Outcome::said(done) : Outcome::none();
      },
      [failure = words.failure](ModScreen*, std::exception_ptr e) { return Outcome::failed(e, failure); });
}

}  // namespace moderation

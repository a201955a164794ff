// Collections on the moderation screen: "New." makes one in the screen's
// subreddit, Enter on one edits its title and description. The dialogs ask
// on the UI thread; the Reddit calls are actions (action.h), and the row
// changes once Reddit has answered.

#include <exception>

#include "platform/reddit/collection.h"
#include "platform/reddit/item_moderation.h"
#include "platform/reddit/subreddit.h"
#include "program/core/action.h"
#include "program/core/feedback.h"
#include "program/moderation/collection_edit_dialog.h"
#include "program/moderation/mod_screen.h"

namespace moderation {

void ModScreen::new_collection() {
  std::optional<CollectionTexts> texts = ask_new_collection();
  if (!texts) return;
  reddit::SubredditPtr sub = sub_;
  const long listing = listing_;
  act(
      *this,
      [sub, texts] {
        return reddit::create_collection_record(*sub->reddit(), sub->fullname(), texts->title, texts->description);
      },
      // Its row comes before "New."; the list's cursor stays, so the
      // screen reader would say nothing of it.
      [listing, texts](ModScreen* s, reddit::CollectionPtr c) {
        if (s && s->listing_ == listing) s->items_->add(c, texts->title);
        return Outcome::said("Collection created.");
      },
      [texts](ModScreen*, std::exception_ptr e) {
        return Outcome::failed_keeping(e, "an error occurred while creating your collection.", texts->description);
      },
      ActOptions{}.keeping(texts->description));
}

void ModScreen::edit_collection(long row) {
  auto c = std::dynamic_pointer_cast<reddit::Collection>(items_->entry(row));
  if (!c) return;
  std::optional<CollectionTexts> texts = ask_edit_collection(c->title(), c->description());
  if (!texts) return;
  act(
      *this,
      // The description first, then the title; the entry keeps each one
      // Reddit took, also when the other fails.
      [c, texts] {
        c->mod().update_description(texts->description);
        c->set_field("description", reddit::Value(reddit::Json(texts->description)));
        c->mod().update_title(texts->title);
        c->set_field("title", reddit::Value(reddit::Json(texts->title)));
      },
      [c, texts](ModScreen* s) {
        if (s) s->items_->set_text(c, texts->title);
        return Outcome::said("Collection updated.");
      },
      [texts](ModScreen*, std::exception_ptr e) {
        return Outcome::failed_keeping(e, "an error occurred while updating your collection.", texts->description);
      },
      ActOptions{}.keeping(texts->description));
}

}  // namespace moderation

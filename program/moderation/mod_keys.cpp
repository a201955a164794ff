// The moderation item list's keys: Delete deletes a collection (a flair
// template: flair_actions.cpp) after a question, Alt+Up and Alt+Down move
// a rule or a flair template and store the order shown on Reddit.

#include <wx/event.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/reddit/collection.h"
#include "platform/reddit/flair_template.h"
#include "platform/reddit/rule.h"
#include "platform/reddit/subreddit.h"
#include "platform/reddit/subreddit_moderation.h"
#include "program/core/feedback.h"
#include "program/core/listview.h"
#include "program/moderation/item_keys.h"
#include "program/moderation/mod_listings.h"
#include "program/moderation/mod_screen.h"
#include "program/core/action.h"

namespace moderation {

namespace {

constexpr long kNoticeBox = wxOK | wxICON_INFORMATION;

}  // namespace

void ModScreen::movestuff(wxKeyEvent& event) {
  long row = messagelist_->GetFocusedItem();
  moderation::KeyPress key{category_, event.GetKeyCode(), event.AltDown(), row, items_->size(),
                           row >= 0 ? messagelist_->GetItemText(row) : std::string()};
  switch (moderation::decide_key(key)) {
    case moderation::KeyAction::pass:
      event.Skip();
      return;
    case moderation::KeyAction::ignore:
      return;
    case moderation::KeyAction::delete_entry:
      if (category_ == moderation::kCollections) {
        delete_collection(row);
      } else {
        delete_flair(row);
      }
      event.Skip();
      return;
    case moderation::KeyAction::top_notice:
      show_dialog("You can't move any further up.", "Aw, snap.", kNoticeBox);
      return;
    case moderation::KeyAction::bottom_notice:
      show_dialog("You can't move any further down.", "Aw, snap.", kNoticeBox);
      return;
    case moderation::KeyAction::move_up:
      move_entry(row, row - 1);
      return;
    case moderation::KeyAction::move_down:
      move_entry(row, row + 1);
      return;
  }
}

void ModScreen::delete_collection(long row) {
  auto c = std::dynamic_pointer_cast<reddit::Collection>(items_->entry(row));
  if (!c) return;
  std::optional<int> answer =
      show_dialog("Are you sure you wish to delete this collection?", "Confirmation.", wxYES_NO);
  if (answer != wxYES) return;
  act(
      *this, [c] { c->mod().delete_(); },
      // Its row and entry go together, wherever they are by now.
      [c](ModScreen* s) {
        if (s) s->items_->remove(c);
        return Outcome::none();
      },
      [](ModScreen*, std::exception_ptr e) {
        return Outcome::failed(e, "an error occurred while deleting your collection.");
      });
}

void ModScreen::move_entry(long from, long to) {
  if (!items_->exchange(from, to)) return;
  // The focus stays on its row, which now shows another entry: a screen
  // reader does not say a focused row whose text changed, so it is said,
  // whole, even when the screen reader's own echo of the key comes with it.
  speak_outcome(messagelist_->GetItemText(from));
  send_order();
}

void ModScreen::send_order() {
  // One request at a time: a move made while one runs is sent after it,
  // carrying the order shown then, so Reddit ends with the order shown.
  if (reorder_.running && reorder_.listing == listing_) {
    reorder_.again = true;
    return;
  }
  reorder_ = {true, false, listing_};
  const long listing = listing_;
  const bool rules = moderation::moves_rules(category_);
  const reddit::FlairType type =
      moderation::moves_user_flairs(category_) ? reddit::FlairType::user : reddit::FlairType::link;
  const std::string category = category_;
  std::vector<reddit::ThingPtr> entries = items_->entries();
  reddit::SubredditPtr sub = sub_;
  act(
      *this,
      [sub, entries, rules, type] {
        std::vector<std::string> order;
        for (const reddit::ThingPtr& e : entries) {
          if (rules) {
            auto r = std::dynamic_pointer_cast<reddit::Rule>(e);
            if (!r) throw std::invalid_argument("the list holds something other than rules");
            order.push_back(r->short_name());
          } else {
            auto t = std::dynamic_pointer_cast<reddit::FlairTemplateRecord>(e);
            if (!t) throw std::invalid_argument("the list holds something other than flair templates");
            order.push_back(t->id());
          }
        }
        if (rules) {
          sub->mod().rules().reorder(order);
        } else {
          sub->mod().flair_templates().reorder(order, type);
        }
      },
      // The order shown is the answer.
      [listing](ModScreen* s) {
        if (!s || s->reorder_.listing != listing) return Outcome::none();
        bool again = s->reorder_.again;
        s->reorder_ = {};
        if (again && s->listing_ == listing) s->send_order();
        return Outcome::none();
      },
      [listing, rules, category](ModScreen* s, std::exception_ptr e) {
        Outcome said = Outcome::failed(e, rules ? "An error occurred while reordering your rules."
                                                : "An error occurred while reordering your flairs.");
        if (!s || s->reorder_.listing != listing) return said;
        s->reorder_ = {};
        // Reddit kept its order: the list shows it again.
        return std::move(said).then(on_window(s, [listing, category](ModScreen& screen) {
          if (screen.listing_ == listing) screen.change_mod_view(category);
        }));
      });
}

}  // namespace moderation

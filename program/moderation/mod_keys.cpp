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
#include "program/toolkit/listview.h"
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
      if (category_ == moderation::CategoryKind::collections) {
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
  // One request at a time: a move made while one runs waits, carrying the
  // order shown then, and a later move replaces it, so Reddit ends with
  // the order shown. The queue outlives the screen: a move is sent even
  // when the screen closed before its turn came.
  if (!orders_ || orders_->listing != listing_) {
    orders_ = std::make_shared<OrderQueue>();
    orders_->listing = listing_;
    orders_->rules = moderation::moves_rules(category_);
    orders_->user_flairs = moderation::moves_user_flairs(category_);
    orders_->category = category_;
    orders_->sub = sub_;
    orders_->screen = token();
  }
  std::vector<reddit::ThingPtr> entries = items_->entries();
  if (orders_->running) {
    orders_->waiting = std::move(entries);
    return;
  }
  send_queued(orders_, std::move(entries));
}

void ModScreen::send_queued(const std::shared_ptr<OrderQueue>& queue, std::vector<reddit::ThingPtr> entries) {
  queue->running = true;
  act(
      [sub = queue->sub, entries = std::move(entries), rules = queue->rules,
       type = queue->user_flairs ? reddit::FlairType::user : reddit::FlairType::link] {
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
      // The order shown is the answer; the next one waiting goes now.
      [queue] {
        queue->running = false;
        if (queue->waiting) {
          std::vector<reddit::ThingPtr> next = std::move(*queue->waiting);
          queue->waiting.reset();
          send_queued(queue, std::move(next));
        }
        return Outcome::none();
      },
      // Reddit kept its order: the list shows it again, and an order that
      // waited, made from the order that failed, is not sent.
      [queue](std::exception_ptr e) {
        queue->running = false;
        queue->waiting.reset();
        Outcome said = Outcome::failed(e, queue->rules ? "An error occurred while reordering your rules."
                                                       : "An error occurred while reordering your flairs.");
        auto* s = queue->screen->open<ModScreen>();
        if (!s || s->listing_ != queue->listing) return said;
        return std::move(said).then(on_window(s, [listing = queue->listing, category = queue->category](ModScreen& screen) {
          if (screen.listing_ == listing) screen.change_mod_view(category);
        }));
      });
}

}  // namespace moderation

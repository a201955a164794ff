// The moderation screen: its two lists and buttons, the category switch,
// what Enter on an item opens, and the way back to the post list.

#include "program/moderation/mod_screen.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <exception>

#include "appglobals/appglobals.h"
#include "platform/reddit/modmail.h"
#include "platform/reddit/subreddit.h"
#include "program/toolkit/a11y.h"
#include "program/frame/navigator.h"
#include "program/core/feedback.h"
#include "program/core/formatting.h"
#include "program/toolkit/listview.h"
#include "program/frame/loader.h"
#include "program/core/routes.h"
#include "program/moderation/mod_fetch.h"
#include "program/moderation/mod_listings.h"
#include "program/moderation/mod_opener.h"
#include "program/moderation/modmail_text.h"

namespace moderation {

using appglobals::g;

namespace {

// The lists and keys are named here in plain words, so a change to a category's caption or to what
// movestuff accepts has to be carried over by hand.
constexpr const char* kModHelp =
    "This is the moderation screen. Press enter on a category to list its items, then tab to them; enter opens or "
    "acts on the focused item. In Rules, user flairs and Post Flairs., alt up arrow and alt down arrow move the "
    "focused item one place. In Collections, user flairs and Post Flairs., delete deletes the focused item after a "
    "question.";
constexpr const char* kModWaiting = "Waiting for Reddit.";

// In a horizontal sizer wxEXPAND stretches a control in height while the proportion shares out the
// width. The labels pass 0 and keep their own width; the lists and buttons pass 1 and divide the
// rest.
void put_in_mod_row(wxBoxSizer* row, wxWindow* control, int proportion) {
  row->Add(control, proportion, wxEXPAND | wxALIGN_LEFT | wxALL, 5);
}

// Row 0 gets the cursor and the selection; the keyboard focus stays where
// it is (on the categories after a switch).
void focus_first_row(ListView* list) {
  // A listing can come back with no rows, and then there is no row 0 to focus.
  if (list->GetItemCount() > 0) list->Focus(0);
}

}  // namespace

// The controls are made in the order Tab visits them: categories, items, "New Conversation.",
// "Close.". Each is a child of this screen, which destroys it, so the raw pointers to the two
// lists are good for the screen's lifetime.
ModScreen::ModScreen(wxWindow* parent, ModerationOpener& opener, reddit::SubredditPtr sub, Screen* below)
    : Screen(parent, kModHelp),
      opener_(opener),
      sub_(std::move(sub)),
      below_(below),
      category_(moderation::CategoryKind::conversations) {
  SetWindowStyleFlag(GetWindowStyleFlag() | wxWANTS_CHARS);
  SetBackgroundColour(wxColour("white"));
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);

  put_in_mod_row(row, new wxStaticText(this, wxID_ANY, "Categories."), 0);
  cats_ = new ListView(this, "Screen Selection.");
  const auto& table = moderation::categories();
  // Row i is table entry i, but activation passes on the row's text, not its index. The text shown
  // must therefore stay exactly what find_category looks up.
  for (std::size_t i = 0; i < table.size(); ++i) cats_->InsertItem(static_cast<long>(i), std::string(table[i].text));
  cats_->Focus(0);
  cats_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { change_mod_view(u8(e.GetText())); });
  set_accessible_name(cats_, "Categories.");
  put_in_mod_row(row, cats_, 1);

  put_in_mod_row(row, new wxStaticText(this, wxID_ANY, "Items."), 0);
  messagelist_ = new ListView(this, "Screen Selection.");
  messagelist_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { handle_mod(e.GetIndex()); });
  set_accessible_name(messagelist_, "Items.");
  // The char hook sees a key before the list does. A key that movestuff neither acts on nor skips
  // would be lost to the list, arrows and Enter included.
  messagelist_->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) { movestuff(e); });
  put_in_mod_row(row, messagelist_, 1);
  // Built from the inside out: rows_ needs the list, and items_ needs rows_. The header declares
  // them in the same order, so items_ is destroyed before the rows it works on.
  rows_ = std::make_unique<ControlRows>(*messagelist_);
  items_ = std::make_unique<moderation::ItemList>(*rows_, g.messages);

  auto* compose = new wxButton(this, wxID_ANY, "New Conversation.");
  compose->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { new_conversation(); });
  put_in_mod_row(row, compose, 1);
  auto* close = new wxButton(this, wxID_ANY, "Close.");
  close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { endmod(); });
  put_in_mod_row(row, close, 1);

  column->Add(row, 1, wxEXPAND, 0);
  SetSizer(column);
  // This is the focus on opening; coming back from a conversation goes to the item list instead
  // (on_return).
  set_first_focus(cats_);
}

void ModScreen::load_conversations() {
  // Until a category is chosen the list keeps its caption "Items.".
  category_ = moderation::CategoryKind::conversations;
  // A fresh number for each listing tells apart what category_ cannot: leaving a category and
  // choosing it again gives the same category but a different listing.
  ++listing_;
  items_->clear();
  // The worker captures this copy of the pointer rather than the screen, so the subreddit stays
  // alive even if the screen is closed while the request is out.
  reddit::SubredditPtr sub = sub_;
  load_async(
      *this, [sub] { return moderation::list_category(sub, moderation::CategoryKind::conversations); },
      [](ModScreen& s, moderation::Listed page) {
        s.items_->show(page.entries, page.rows, "");
        focus_first_row(s.messagelist_);
      },
      [](ModScreen& s, std::exception_ptr e) {
        // Unlike a failed category switch, a failed first load leaves no action row behind, only
        // an empty list.
        send_error2(e, std::string(moderation::category_of(moderation::CategoryKind::conversations).failure));
        s.items_->clear();
      },
      LoadOptions{kModWaiting});
}

void ModScreen::change_mod_view(const std::string& category) {
  // The text is turned into a kind first, so both ways of switching share one path; text that
  // matches no category ends here, with the present listing untouched.
  if (const moderation::Category* c = moderation::find_category(category)) change_mod_view(c->kind);
}

void ModScreen::change_mod_view(CategoryKind category) {
  // Both answers below keep this pointer until the load ends, so category_of has to return a
  // reference to a lasting table entry, not to a temporary.
  const moderation::Category* c = &moderation::category_of(category);
  // Category, number and rows change together, before the request goes out. If the old rows stayed
  // until the answer came, Enter on one of them would be handled as an item of the new category.
  category_ = category;
  ++listing_;
  items_->clear();
  set_accessible_name(messagelist_, std::string(c->text));
  reddit::SubredditPtr sub = sub_;
  load_async(
      *this, [sub, kind = c->kind] { return moderation::list_category(sub, kind); },
      [c](ModScreen& s, moderation::Listed page) {
        s.items_->show(page.entries, page.rows, std::string(c->action_row));
        focus_first_row(s.messagelist_);
        // The focus stays on the categories: the item list says it filled.
        speak(counted(page.entries.size(), "item", "items"));
      },
      [c](ModScreen& s, std::exception_ptr e) {
        // Told first; the action row, where it stays, follows.
        send_error2(e, std::string(c->failure));
        // With no entries, an action row shown here is row 0, and is_action_row recognises it
        // there, so "Add." or "New." can still be used after a failed load.
        s.items_->show({}, {}, c->action_row_after_failure ? std::string(c->action_row) : std::string());
        focus_first_row(s.messagelist_);
      },
      LoadOptions{kModWaiting});
}

void ModScreen::handle_mod(long row) {
  // By the category whose items are listed: the category list's cursor may
  // have moved on without Enter.
  using A = moderation::EnterAction;
  // Worked out once, since both the choice of action and the wording of a refusal depend on it.
  const bool action_row = is_action_row(row);
  switch (moderation::enter_action(category_, action_row)) {
    case A::open_conversation:
      open_conversation(row);
      break;
    case A::open_report:
      opener_.handle_report(row);
      break;
    case A::open_ban:
      // A row without an entry gives null, and then Enter does nothing.
      if (reddit::ThingPtr ban = items_->entry(row)) opener_.bandialog(ban);
      break;
    case A::add_ban:
      opener_.add_ban();
      break;
    case A::removal_menu:
      removal_context();
      break;
    case A::new_flair:
      new_flair();
      break;
    case A::edit_flair:
      edit_flair(row);
      break;
    case A::post_flair_menu:
      post_flair_context(row);
      break;
    case A::new_collection:
      new_collection();
      break;
    case A::edit_collection:
      edit_collection(row);
      break;
    case A::new_rule:
      new_rule();
      break;
    case A::edit_rule:
      edit_rule(row);
      break;
    case A::say:
      // Categories whose rows cannot be acted on end up here, so Enter is answered with a reason
      // instead of silence.
      speak_outcome(std::string(moderation::enter_refusal(category_, action_row)));
      break;
  }
}

// The action row comes right after the entries. With 3 entries and "Add." the list has 4 rows, and
// row 3 equals the size and is below 4, so it counts. With 3 entries and no action row, row 3
// fails the last test. In a cleared list row 0 equals the size 0, but 0 is not below a count of 0.
bool ModScreen::is_action_row(long row) const {
  return row >= 0 && row == static_cast<long>(items_->size()) && row < messagelist_->GetItemCount();
}

void ModScreen::open_conversation(long row) {
  // The cast gives null both for a row without an entry and for an entry of another kind, so one
  // test covers the two.
  auto conversation = std::dynamic_pointer_cast<reddit::ModmailConversation>(items_->entry(row));
  if (!conversation) return;
  // No failure handler is passed because read_conversation catches its own errors and returns a
  // sentence instead. A failed read thus still opens the conversation screen, with that sentence
  // as its text. The row is the one Enter was pressed on, even if the cursor moves meanwhile.
  load_async(
      *this, [conversation] { return moderation::read_conversation(conversation); },
      [conversation, row](ModScreen& s, std::string text) { s.opener_.read_conversation2(conversation, row, text); },
      nullptr, LoadOptions{"Opening the conversation."});
}

void ModScreen::new_conversation() {
  go(routes().compose, &ComposeRoutes::launch_new_message, "New Conversation.", sub_, std::string());
}

void ModScreen::endmod() {
  // The post list's own list takes the focus back, not the button that
  // opened this screen.
  if (Screen* below = below_.get()) below->last_focus = below->first_focus();
  // Closing comes last, so nothing here touches this screen once the navigator has been told to
  // close it.
  if (Navigator* nav = navigator()) nav->close(this);
}

void ModScreen::on_return() { messagelist_->SetFocus(); }

}  // namespace moderation

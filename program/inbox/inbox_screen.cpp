// The inbox screen: categories, the message tree with its pages, marking
// everything read, and the tree's Delete key and new-message cue.

#include "program/inbox/inbox_screen.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <exception>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "program/toolkit/a11y.h"
#include "program/frame/navigator.h"
#include "program/core/feedback.h"
#include "program/core/formatting.h"
#include "program/toolkit/listview.h"
#include "program/core/action.h"
#include "program/frame/loader.h"
#include "program/core/routes.h"
#include "program/inbox/inbox_fetch.h"
#include "program/inbox/inbox_opener.h"

namespace inbox {

using appglobals::g;

namespace {

constexpr const char* kInboxHelp =
    "This is your inbox. there are two lists on the screen, message category and lis of messages. Navigate around "
    "the screen with your tab and shift tab key, then go through the lists with the arrow keys. to change to a new "
    "message category, use the arrow keys to go down in the message category lis, then press enter on one. To go "
    "back, press escape. to delete a message, go to it in the message list, then press the delete key on it.";
constexpr const char* kMessageListFailed = "An error occurred while fetching your message list.";
constexpr const char* kLoadingMessages = "Loading your messages.";

// Proportion 0 keeps a control at its own width, while those with 1 share the width left over.
// wxEXPAND stretches each to the height of the row.
void put_in_inbox_row(wxBoxSizer* row, wxWindow* control, int proportion) {
  row->Add(control, proportion, wxEXPAND | wxALIGN_LEFT | wxALL, 5);
}

// The store entry under `key`: the item, null for "Load More.", or nothing.
std::optional<reddit::ThingPtr> stored_entry(int key) {
  // The entry is copied out within the read, so the caller holds its own shared pointer
  // afterwards. Two kinds of empty come back, so test the optional first and the pointer in it
  // second, as showunread does with `!item` and then `!*item`.
  return g.messagedata.read([key](const appglobals::MessageStore& store) -> std::optional<reddit::ThingPtr> {
    auto it = store.entries.find(key);
    if (it == store.entries.end()) return std::nullopt;
    return it->second;
  });
}

}  // namespace

// Builds the controls in one row, in the order of their creation. The tree is created with the
// name "unread", and that name is state rather than a label: tree_name reads it back to decide
// which listing to fetch, so it has to match what load_first asks for.
InboxScreen::InboxScreen(wxWindow* parent, InboxOpener& opener) : Screen(parent, kInboxHelp), opener_(opener) {
  // wxWANTS_CHARS lets the window receive keys such as Enter and Tab that would otherwise go to
  // dialog navigation.
  SetWindowStyleFlag(GetWindowStyleFlag() | wxWANTS_CHARS);
  SetBackgroundColour(wxColour("white"));
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);

  put_in_inbox_row(row, new wxStaticText(this, wxID_ANY, "Message category."), 0);
  unreadlist_ = new ListView(this, "Screen Selection.");
  const std::vector<std::string>& rows = inbox::categories();
  for (std::size_t i = 0; i < rows.size(); ++i) unreadlist_->InsertItem(static_cast<long>(i), rows[i]);
  unreadlist_->Focus(0);
  // The text of the row is handed on, not its index. read_unread derives the listing name from it,
  // so a changed category label has to stay one that listing_name knows.
  unreadlist_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { read_unread(u8(e.GetText())); });
  set_accessible_name(unreadlist_, "Message options.");
  put_in_inbox_row(row, unreadlist_, 1);

  put_in_inbox_row(row, new wxStaticText(this, wxID_ANY, "Message list."), 0);
  messagelist_ = new TreeView(this, "unread", wxID_ANY, wxDefaultPosition, wxSize(500, 400));
  // The char hook comes before the tree's own key handling, which is how Delete can be caught
  // here. handle_messagelist must skip whatever it does not use, or the arrow keys would stop
  // working in the tree.
  messagelist_->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) { handle_messagelist(e); });
  messagelist_->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, [this](wxDataViewEvent&) { playunread(); });
  messagelist_->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [this](wxDataViewEvent&) { showunread(); });
  put_in_inbox_row(row, messagelist_, 0);

  auto* compose = new wxButton(this, wxID_ANY, "New message.");
  compose->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { new_message(); });
  put_in_inbox_row(row, compose, 1);
  auto* markall_button = new wxButton(this, wxID_ANY, "Mark all as read.");
  markall_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { markall(); });
  put_in_inbox_row(row, markall_button, 1);
  auto* home = new wxButton(this, wxID_ANY, "Home.");
  home->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { gohomefrominbox(); });
  put_in_inbox_row(row, home, 1);

  column->Add(row, 1, wxEXPAND, 0);
  SetSizer(column);
  set_first_focus(unreadlist_);
  set_keys({{wxACCEL_NORMAL, WXK_ESCAPE, "inbox.gohome", [](wxCommandEvent&) { go(routes().home, &HomeRoutes::gohome, "Home."); }}});
  // The timer is a member and stops when it is destroyed, so this handler does not fire for a
  // screen that is gone.
  removal_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { remove_opened(); });
}

// The constructor sets this name and read_unread replaces it. Paging, the cue and the removal of
// read rows all depend on it.
std::string InboxScreen::tree_name() const { return u8(messagelist_->GetName()); }

// item_data gives a null pointer when the node holds no int. That becomes an empty optional, which
// the callers take as nothing selected.
std::optional<int> InboxScreen::key_of(const TreeView::Item& item) const {
  if (const int* key = messagelist_->item_data<int>(item)) return *key;
  return std::nullopt;
}

// Searches the tree by key, each top-level node before its children. Callbacks use it because they
// carry a key across a load, during which the node may have gone. An empty key never equals an
// int, so a node without one is passed over. Check the result with IsOk before relying on it.
TreeView::Item InboxScreen::node_of(int key) const {
  // Conversations are one level deep: the top-level nodes and their children.
  for (std::size_t i = 0, n = messagelist_->GetChildrenCount(messagelist_->root()); i < n; ++i) {
    TreeView::Item top = messagelist_->GetNthChild(messagelist_->root(), i);
    if (key_of(top) == key) return top;
    for (std::size_t j = 0, m = messagelist_->GetChildrenCount(top); j < m; ++j) {
      TreeView::Item child = messagelist_->GetNthChild(top, j);
      if (key_of(child) == key) return child;
    }
  }
  return TreeView::Item();
}

// Turns a plan into store entries and nodes, with keys[i] belonging to plan[i]. A node's `parent`
// is an index into the same plan, negative for top level, and must point to an earlier node
// because `made` is filled as the loop runs. Parents -1, 0, 0, -1 give two top-level nodes, the
// first with two children. An empty plan returns an item that is not IsOk.
TreeView::Item InboxScreen::add_page(const std::vector<inbox::PlannedNode>& plan) {
  // The store takes the page before the first node exists, so a key can be looked up as soon as
  // its node causes an event.
  std::vector<int> keys =
      g.messagedata.update([&plan](appglobals::MessageStore& store) { return inbox::store_page(store, plan); });
  std::vector<TreeView::Item> made;
  made.reserve(plan.size());
  TreeView::Item first;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const inbox::PlannedNode& node = plan[i];
    TreeView::Item parent = node.parent >= 0 ? made[static_cast<std::size_t>(node.parent)] : messagelist_->root();
    made.push_back(messagelist_->AppendItem(parent, node.text, keys[i]));
    if (!first.IsOk()) first = made.back();
  }
  return first;
}

// Empties the store even without a session, so nothing of an earlier inbox stays behind. The same
// `build` serves success and failure; on failure it gets a page without items.
void InboxScreen::load_first(const reddit::RedditPtr& session) {
  g.messagedata.set({});
  if (!session) return;
  // The store is emptied again just before the page goes in, so it holds this page alone.
  // `g.messages` holds the items only while the nodes are being added.
  auto build = [](InboxScreen& s, inbox::Page page) {
    g.messages.set(page.items);
    g.messagedata.set({});
    s.add_page(page.nodes);
    g.messages.clear();
  };
  load_async(
      *this, [session] { return inbox::fetch_page(session, "unread", std::nullopt); }, build,
      [build](InboxScreen& s, std::exception_ptr e) {
        send_error2(e, kMessageListFailed);
        // The screen still holds its "Load More." node, to try again.
        build(s, inbox::Page{{}, inbox::plan_page({})});
      },
      LoadOptions{kLoadingMessages});
}

// Tree and store are emptied together, so no node is left with a key that leads nowhere. The tree
// takes its new name before the fetch starts, so tree_name already gives the new listing while the
// load runs. Without a session the tree stays empty.
void InboxScreen::read_unread(const std::string& row_text) {
  std::string name = inbox::listing_name(row_text);
  g.messages.clear();
  messagelist_->DeleteAllItems();
  set_accessible_name(messagelist_, row_text);
  messagelist_->SetName(wxs(name));
  g.messagedata.set({});
  reddit::RedditPtr session = g.reddit.get();
  if (!session) return;
  load_async(
      *this, [session, name] { return inbox::fetch_page(session, name, std::nullopt); },
      [](InboxScreen& s, inbox::Page page) {
        // The number spoken below counts the items of the page, not its nodes, since "Load More."
        // is a node too.
        g.messages.set(page.items);
        s.add_page(page.nodes);
        g.messages.clear();
        // The focus stays on the categories: the other list says it filled.
        speak(counted(page.items.size(), "message", "messages"));
      },
      [](InboxScreen&, std::exception_ptr e) { send_error2(e, kMessageListFailed); }, LoadOptions{kLoadingMessages});
}

// What a node does on Enter is decided by its store entry, not by its text: no key or no entry
// does nothing, a null entry asks for the next page, and an item is opened.
void InboxScreen::showunread() {
  TreeView::Item selected = messagelist_->GetSelection();
  std::optional<int> key = key_of(selected);
  if (!key) return;
  std::optional<reddit::ThingPtr> item = stored_entry(*key);
  if (!item) return;
  if (!*item) {
    next_page(*key);
    return;
  }
  open_message(*key, *item);
}

// Collects what the worker needs on the UI thread first: the item to continue after and the
// messages already held. If there is no cursor item, `after` stays empty and the fetch starts at
// the top of the listing, as the first load does. That also makes a retry work after a failed
// first page.
void InboxScreen::next_page(int load_more_key) {
  reddit::ThingPtr last =
      g.messagedata.read([load_more_key](const appglobals::MessageStore& s) { return inbox::cursor_item(s, load_more_key); });
  // A message the tree holds already gets no second node, however the
  // listing moved since its page.
  std::vector<reddit::ThingPtr> shown = g.messagedata.read([](const appglobals::MessageStore& s) {
    // Built from the store rather than from the tree. A message that left the unread tree after
    // being opened still has its entry, so it counts as held and does not come back with a later
    // page.
    std::vector<reddit::ThingPtr> out;
    for (const auto& [key, item] : s.entries)
      if (item) out.push_back(item);
    return out;
  });
  reddit::RedditPtr session = g.reddit.get();
  if (!session) return;
  std::string name = inbox::listing_name(tree_name());
  load_async(
      *this,
      [session, name, last, shown] {
        std::optional<std::string> after;
        // Done in the worker together with the fetch, as it is given the session as well.
        if (last) after = inbox::continue_after(session, last);
        return inbox::fetch_page(session, name, after, shown);
      },
      [load_more_key, continued = last != nullptr](InboxScreen& s, inbox::Page page) {
        // The old node is looked up by its key now, not when the load began, since the tree may
        // have changed meanwhile. The steps below depend on their order: note the selection, add
        // the page, move the selection, and only then delete the old node, so the selection does
        // not rest on a node being removed.
        TreeView::Item old = s.node_of(load_more_key);
        // If the user has moved to another node during the load, the selection is left where it
        // is.
        bool was_selected = old.IsOk() && s.messagelist_->GetSelection() == old;
        TreeView::Item first = s.add_page(page.nodes);
        // The first new node takes the place of the one the user activated.
        if (was_selected) s.messagelist_->SelectItem(first);
        s.messagelist_->Delete(old);
        // Only a new "Load More." came: the cursor has nothing new to read.
        if (page.items.empty()) speak_outcome(continued ? "No more messages." : "No messages.");
      },
      // "Load More." stays, to try again.
      [](InboxScreen&, std::exception_ptr e) { send_error2(e, kMessageListFailed); }, LoadOptions{kLoadingMessages});
}

// The worker opens the item and gathers its facts; the view is shown only when that succeeds, so
// after a failure the user is still in the tree.
void InboxScreen::open_message(int key, const reddit::ThingPtr& item) {
  reddit::RedditPtr session = g.reddit.get();
  if (!session) return;
  load_async(
      *this, [session, item] { return inbox::open_message(session, item); },
      [key](InboxScreen& s, inbox::MessageFacts facts) {
        // show_message runs the callback before it returns, so the reference to the screen is
        // still good there. `false` puts the view on top of the inbox instead of replacing one.
        s.opener_.show_message(std::move(facts), false, [&s, key] {
          // Read now, so it leaves the unread tree; its store entry stays.
          if (s.tree_name() == "unread") s.remove_soon(key);
        });
      },
      [](InboxScreen&, std::exception_ptr e) { send_error2(e, "I couldn't open this message."); },
      LoadOptions{"Opening the message."});
}

// Reddit is asked first; tree and store change only after it has succeeded. `s` is null when the
// screen has closed by then, and the store is still brought up to date in that case.
void InboxScreen::markall() {
  reddit::RedditPtr session = g.reddit.get();
  if (!session) return;
  act(
      *this, [session] { session->inbox().mark_all_read(); },
      [](InboxScreen* s) {
        if (s && s->tree_name() == "unread") s->messagelist_->DeleteAllItems();
        // What the store holds now reads as read too, so its cue stays
        // quiet; once the account has logged out, the store holds another
        // account's messages, which Reddit did not mark.
        if (action_account_current()) {
          // The pointers are copied out first and the items changed after the read has ended. They
          // are shared with the store, so the change shows there too. An item without a "new"
          // field is not given one.
          auto items = g.messagedata.read([](const appglobals::MessageStore& store) {
            std::vector<reddit::ThingPtr> out;
            for (const auto& [key, item] : store.entries)
              if (item) out.push_back(item);
            return out;
          });
          for (const reddit::ThingPtr& item : items)
            if (item->has("new")) item->set_field("new", reddit::Json(false));
        }
        return Outcome::shown("All messages are now marked as read.", "Done.");
      },
      // The tree keeps its nodes.
      [](InboxScreen*, std::exception_ptr e) { return Outcome::failed(e, "I couldn't mark your messages as read."); },
      "Waiting for Reddit.");
}

void InboxScreen::new_message() {
  go(routes().compose, &ComposeRoutes::launch_new_message, "New message.", reddit::SubredditPtr(), std::string());
}

// The refresh is asked for before the screen is left. With no session route it is skipped, and the
// move home still takes place.
void InboxScreen::gohomefrominbox() {
  // The count is read off the UI thread; logout waits for it.
  if (routes().session) routes().session->refresh_inbox_later();
  go(routes().home, &HomeRoutes::gohome, "Home.");
}

// Delete together with a modifier goes on to the tree like other keys. A plain Delete is used up
// here even when there is nothing to delete, as on "Load More.".
void InboxScreen::handle_messagelist(wxKeyEvent& event) {
  if (event.GetKeyCode() != WXK_DELETE || event.HasAnyModifiers()) {
    event.Skip();
    return;
  }
  // Key and item are both taken before the question is asked, so a yes applies to the message that
  // was selected then, whatever the selection is afterwards.
  std::optional<int> key = key_of(messagelist_->GetSelection());
  if (!key) return;
  std::optional<reddit::ThingPtr> item = stored_entry(*key);
  if (!item || !*item) return;
  if (show_dialog("Are you sure you wish to delete this message?", "Confirmation.", wxYES_NO) != wxYES) return;
  delete_item(*key, *item);
}

// The callback gets the key instead of the tree item, because the tree may have been filled anew
// before Reddit answers. If the screen has closed or the node has gone, only the outcome is
// reported.
void InboxScreen::delete_item(int key, const reddit::ThingPtr& item) {
  reddit::RedditPtr session = g.reddit.get();
  if (!session) return;
  act(
      *this, [session, item] { inbox::delete_item(session, item); },
      [key](InboxScreen* s) {
        // The node keeps its place, its key and its children.
        TreeView::Item node = s ? s->node_of(key) : TreeView::Item();
        if (node.IsOk()) s->messagelist_->SetItemText(node, "Deleted.");
        return Outcome::shown("Message deleted.", "Okay!");
      },
      [](InboxScreen*, std::exception_ptr e) {
        // Rethrown only to sort it by type. NotYours gets an explanation of its own; for anything
        // else the original exception goes into the outcome.
        try {
          std::rethrow_exception(e);
        } catch (const inbox::NotYours&) {
          return Outcome::shown("Message could not be deleted: only the author of a comment can delete it.", "Uh oh!");
        } catch (...) {
          return Outcome::failed(e, "Message could not be deleted.");
        }
      },
      "Waiting for Reddit.");
}

// Whether an item is unread is read from the stored item each time the selection arrives, not
// remembered per node, so a change made to the item since the page loaded counts at once.
void InboxScreen::playunread() {
  if (tree_name() == "unread") return;
  std::optional<int> key = key_of(messagelist_->GetSelection());
  if (!key) return;
  std::optional<reddit::ThingPtr> item = stored_entry(*key);
  if (!item || !inbox::unread_now(*item)) return;
  play(cue("new_message"));
}

// Starting the timer again restarts its second, and the waiting keys then go together. With key 4
// added at 0 ms and key 7 at 600 ms, both nodes are removed at 1600 ms.
void InboxScreen::remove_soon(int key) {
  opened_.push_back(key);
  removal_.StartOnce(1000);
}

// Reached from the timer and from on_return, whichever comes first. Stopping the timer and
// clearing the list make the later one find nothing left to do.
void InboxScreen::remove_opened() {
  removal_.Stop();
  for (int key : opened_) messagelist_->Delete(node_of(key));
  opened_.clear();
}

// The rows go before the focus comes back, so the screen reader does not land on one that is about
// to disappear.
void InboxScreen::on_return() {
  remove_opened();
  // Back from the message view: the tree, where the user was.
  messagelist_->SetFocus();
}

}  // namespace inbox

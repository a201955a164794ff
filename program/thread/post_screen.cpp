// The post screen: its controls and keys, its loads (the opening and the
// refresh), and the comment tree with its lazy expansion, Alt commands and
// cues. The comment actions are in post_actions.cpp.

#include "program/thread/post_screen.h"

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "platform/reddit/url.h"
#include "platform/sound/sound.h"
#include "program/toolkit/a11y.h"
#include "program/frame/app_window.h"
#include "program/core/errors.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/frame/loader.h"
#include "program/core/markdown.h"
#include "program/core/routes.h"
#include "program/toolkit/view_text.h"
#include "program/thread/post_load.h"
#include "program/thread/post_model.h"
#include "program/thread/thread_opener.h"

namespace thread {

using appglobals::g;

namespace {

constexpr const char* kPostHelp =
    "This is a post. You can use your web navigation keystrokes with in the post, h for headings, q for block "
    "quotes, k for links and l for lists or just read it in your standard way. If you use your tab key, you are "
    "able to cycle between post information, post content and comments. Within the comments, use up, down, left "
    "and right to navigate the treeview. Use control up arrow to upvote a comment, control down arrow to downvote "
    "a comment and control backspace to clear a comment. Press control N to write a new comment and press control "
    "R to reply to a comment. You can also use your context menu key (shift f10 on some systems) for more comment "
    "options. Press enter while in the post information list for more options relating to the post. Press f5 to "
    "refresh the post. Press control 1 to 7 to hear pieces of information about a post. Press the key twice to "
    "copy it to the clibpboard. Press escape to close.";

// The rows that come first, so the user can read while the rest go in.
constexpr std::size_t kFirstRows = 40;

// GTK reports the shifted character with Shift held: the keys mean the same.
int unshifted(int code) {
  // Other codes, the arrow keys among them, pass through unchanged, so handle_comments can use the
  // result for all its key tests.
  switch (code) {
    case '<': return ',';
    case '>': return '.';
    case '?': return '/';
    case ':': return ';';
    default: return code;
  }
}

// Bytes outside A to Z are left alone, so UTF-8 text stays intact. playcomment uses it to compare
// user names without regard to case.
std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The worker's part after the post's facts: at an opening, first whether
// the user moderates its subreddit (so "Moderator Actions." is there before
// anyone tabs to it); who the user is (for the vote cues), the comments a
// batch at a time, then, at an opening, whether the post is saved.
void load_comments(const LoadTicket& t, const reddit::RedditPtr& session, const reddit::SubmissionPtr& post,
                   bool side_checks, std::optional<bool> saved) {
  // Each step below has its own try block, so a failure in one does not stop the next. If this one
  // fails, the moderator button just stays hidden.
  if (side_checks) {
    try {
      if (post->subreddit()->user_is_moderator())
        t.deliver<PostScreen>([](PostScreen& s) { s.show_moderator_actions(); });
    } catch (...) {
      errors::log_swallowed("post_screen: load_comments");
    }
  }
  std::optional<std::string> me;
  try {
    me = session->user().me()->name();
  } catch (...) {
    errors::log_swallowed("post_screen: load_comments");
  }
  // Sent even when the name is unknown, and before any rows: adding the first rows calls
  // playcomment, which gives no vote cue without me_.
  t.deliver<PostScreen>([me](PostScreen& s) { s.set_me(me); });

  std::vector<reddit::ThingPtr> forest;
  // An empty forest is a valid answer for a post without comments, so failure needs a flag of its
  // own.
  bool loaded = false;
  try {
    forest = post->comments();
    loaded = true;
  } catch (...) {
    errors::log_swallowed("post_screen: load_comments");
  }
  if (!loaded) {
    t.deliver<PostScreen>([](PostScreen& s) { s.comments_failed(s.tree_epoch()); });
  } else {
    // The first rows at once, to read while the rest are made and go in, in
    // one piece (the tree takes a long list fastest that way).
    std::size_t first = std::min(forest.size(), kFirstRows);
    // With 100 comments the first delivery is made from 40 and the second from 60; with 25 there
    // is no second one. An item that gives no row makes a batch shorter.
    std::vector<TopRow> rows = top_rows({forest.begin(), forest.begin() + static_cast<long>(first)});
    t.deliver<PostScreen>([rows = std::move(rows)](PostScreen& s) mutable {
      s.add_rows(s.tree_epoch(), std::move(rows), true);
    });
    // The ticket is asked again before the long part, so a load that is no longer current does not
    // make rows for nothing.
    if (first < forest.size() && t.current()) {
      std::vector<TopRow> rest = top_rows({forest.begin() + static_cast<long>(first), forest.end()});
      t.deliver<PostScreen>([rest = std::move(rest)](PostScreen& s) mutable {
        s.add_rows(s.tree_epoch(), std::move(rest), false);
      });
    }
  }
  // A refresh ends here, since it passes side_checks as false; the Unsave and moderator buttons
  // stay as the opening left them.
  if (!side_checks || !t.current()) return;

  try {
    // saved has three states: true shows the button at once, false leaves it hidden without a
    // search, and no value leads to the search below.
    bool found = saved.value_or(false);
    if (!saved) {
      // Reddit did not say: the user's saved items, one page.
      for (const auto& item : reddit::items(session->user().me()->saved())) {
        if (!t.current()) return;
        if (thread::same_post(item, post)) {
          found = true;
          break;
        }
      }
    }
    if (found) t.deliver<PostScreen>([](PostScreen& s) { s.show_unsave(); });
  } catch (...) {
    errors::log_swallowed("post_screen: load_comments");
  }
}

}  // namespace

// Builds the controls before any post is known. They are created in tab order, and the buttons
// that depend on the post are made hidden in their places, to be shown when a load finds them
// useful. Handlers that need the post test post_, which is null until open() sets it.
PostScreen::PostScreen(wxWindow* parent, ThreadOpener& opener, int actual)
    : Screen(parent, thread::kPostHelp), actual(actual), opener_(opener) {
  // Asks wxWidgets to send keys such as Tab and Enter to this window instead of using them for
  // dialog navigation.
  SetWindowStyleFlag(GetWindowStyleFlag() | wxWANTS_CHARS);
  SetBackgroundColour(wxColour("white"));
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);

  add_to_row(row, new wxStaticText(this, wxID_ANY, "Post Information."), 0);
  postinfo_ = new ListView(this, "Screen Selection.");
  add_to_row(row, postinfo_, 1);
  postinfo_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) {
    if (post_) go(routes().items, &ItemRoutes::run_red, "Post options.", post_, u8(e.GetText()), this->actual);
  });
  set_accessible_name(postinfo_, "Post Information.");

  t1_ = new FocusText(this, wxID_ANY, "", wxDefaultPosition, wxSize(700, 700), wxTE_READONLY | wxTE_MULTILINE);
  add_to_row(row, t1_, 1);
  // The character hook runs before the text control sees the key, so a key reaches the control
  // only if the handler skips the event.
  t1_->Bind(wxEVT_CHAR_HOOK, [](wxKeyEvent& e) { app_window().handle_web_navigation(e); });
  t1_->Bind(wxEVT_CONTEXT_MENU, [](wxContextMenuEvent& e) { app_window().webcontext(e); });
  // Named with the post's title once it has arrived (show_opened).

  savebutton_ = new wxButton(this, wxID_ANY, "Unsave.");
  add_to_row(row, savebutton_, 1);
  savebutton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { unsave(); });
  savebutton_->Hide();

  threadbutton_ = new wxButton(this, wxID_ANY, "Add thread to stream.");
  add_to_row(row, threadbutton_, 1);
  threadbutton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { togglethread(); });
  threadbutton_->Hide();

  add_to_row(row, new wxStaticText(this, wxID_ANY, "Comments."), 0);
  comments_ = new TreeView(this, "Comments.");
  // Room for its rows and scroll bars; the row gives it no more.
  comments_->SetMinSize(wxSize(500, 500));
  add_to_row(row, comments_, 0);
  comments_->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) { handle_comments(e); });
  comments_->Bind(wxEVT_CHAR, [this](wxKeyEvent& e) { block_comments(e); });
  // Replies get their rows here, when a node is opened; the load itself makes rows for the top
  // level only.
  comments_->on_expand([this](TreeView::Item item) { expanded(item); });
  comments_->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, [this](wxDataViewEvent& e) {
    playcomment();
    e.Skip();
  });
  comments_->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [this](wxDataViewEvent& e) {
    // Two tests are needed: the node may carry no data, and the pointer it carries may be null.
    const auto* item = comments_->item_data<reddit::ThingPtr>(e.GetItem());
    if (item && *item) go(routes().items, &ItemRoutes::show_text, "Opening comments.", *item);
  });
  comments_->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent&) {
    const auto* item = comments_->item_data<reddit::ThingPtr>(comments_->GetSelection());
    if (item && *item) go(routes().items, &ItemRoutes::commentcontext, "Comment options.", *item);
  });

  refreshbutton_ = new wxButton(this, wxID_ANY, "Refresh.");
  add_to_row(row, refreshbutton_, 1);
  refreshbutton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { refresh_post(); });

  modbutton_ = new wxButton(this, wxID_ANY, "Moderator Actions.");
  add_to_row(row, modbutton_, 1);
  modbutton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (post_) go(routes().moderation, &ModerationRoutes::modactioncontext, "Moderator Actions.", post_);
  });
  modbutton_->Hide();

  closebutton_ = new wxButton(this, wxID_ANY, "Close.");
  add_to_row(row, closebutton_, 1);
  closebutton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { endpost(); });

  column->Add(row, 1, wxEXPAND, 0);
  SetSizer(column);
  // Focus starts in the body, although the information list was created before it.
  set_first_focus(t1_);

  std::vector<KeyBinding> keys = {
      {wxACCEL_CTRL, WXK_UP, "post.upvote_comment", [this](wxCommandEvent&) { upvote_comment(); }},
      {wxACCEL_CTRL, WXK_DOWN, "post.downvote_comment", [this](wxCommandEvent&) { downvote_comment(); }},
      {wxACCEL_CTRL, WXK_BACK, "post.clear_vote_comment", [this](wxCommandEvent&) { clear_vote_comment(); }},
      {wxACCEL_CTRL, 'r', "post.reply_comment", [this](wxCommandEvent&) { reply_comment(); }},
      {wxACCEL_CTRL, 'n', "post.new_comment", [this](wxCommandEvent&) { new_comment(); }},
      {wxACCEL_CTRL, 't', "post.report_comment", [this](wxCommandEvent&) { report_comment(); }},
      {wxACCEL_NORMAL, WXK_DELETE, "post.delete_comment", [this](wxCommandEvent&) { delete_comment(); }},
      {wxACCEL_NORMAL, WXK_ESCAPE, "post.endpost", [this](wxCommandEvent&) { endpost(); }},
      {wxACCEL_CTRL, 's', "post.save_post",
       [this](wxCommandEvent&) {
         if (post_) go(routes().items, &ItemRoutes::save_post, "Saving the post.", post_);
       }},
      {wxACCEL_NORMAL, WXK_F5, "post.refresh_post", [this](wxCommandEvent&) { refresh_post(); }},
      {wxACCEL_ALT, 't', "post.gettweet2", [this](wxCommandEvent&) { gettweet2(); }},
  };
  // The opener's keys for facts about the post go into the same table, because set_keys is called
  // once with the whole list.
  for (KeyBinding& key : opener_.fact_keys()) keys.push_back(std::move(key));
  set_keys(std::move(keys));
}

// ---- loading ----

void PostScreen::open(reddit::SubmissionPtr post, bool ask_crosspost) {
  if (!post) return;
  // Set before anything is read, so commands that test post_ already have a post while the load is
  // running. fill() later puts the loaded one in its place.
  post_ = post;
  start_load(std::move(post), ask_crosspost, false);
}

void PostScreen::start_load(reddit::SubmissionPtr post, bool ask_crosspost, bool refresh) {
  reddit::RedditPtr session = g.reddit.get();
  if (!session) return;
  // The user's comment sort, for every post this screen loads.
  post->set_comment_sort(g.comment_sort.get());
  std::string site = session->config().www_base;
  // Shared, never copied: the award table is read once at start-up.
  std::shared_ptr<const nlohmann::json> table = g.table.get();
  // An empty array stands in for a missing table: awards_line then finds no match and adds no
  // line, and the worker can dereference the pointer without a test.
  if (!table) table = std::make_shared<const nlohmann::json>(nlohmann::json::array());
  // The worker gets its own copies of what it needs and does not touch the screen or the globals;
  // results reach the screen through t.deliver.
  load_async(*this, [session, post, site, table, ask_crosspost, refresh](const LoadTicket& t) {
    thread::Opening view;
    try {
      view = thread::read_opening(post, site, *table, refresh);
    } catch (...) {
      // The exception is carried to the UI thread, where the dialog has to be shown.
      std::exception_ptr error = std::current_exception();
      t.deliver<PostScreen>([error, refresh](PostScreen& s) {
        if (refresh) {
          show_dialog("I could not refresh the post.", "Uh oh!", wxOK | wxICON_INFORMATION);
          return;
        }
        send_error2(error, "I could not load the post.");
        // A screen that was never shown has nothing to offer and is destroyed. A failed refresh
        // has returned above, so the old content stays up.
        if (!s.opened()) destroy_later(&s);
      });
      return;
    }
    bool ask = ask_crosspost && view.crosspost;
    // Copied out now, because view is moved into the delivery on the next line.
    std::optional<bool> saved = view.saved;
    t.deliver<PostScreen>([view = std::move(view), ask](PostScreen& s) mutable { s.arrive(std::move(view), ask); });
    // A crosspost waits for the user's answer before its comments come.
    if (!ask) thread::load_comments(t, session, post, !refresh, saved);
  });
}

void PostScreen::load_after_answer(reddit::SubmissionPtr post, std::optional<bool> saved) {
  reddit::RedditPtr session = g.reddit.get();
  if (!session) return;
  // The facts and body have been shown by now, so only the second half of an opening runs, with
  // its side checks on.
  load_async(*this, [session, post, saved](const LoadTicket& t) { thread::load_comments(t, session, post, true, saved); });
}

// Takes a finished read on the UI thread. While opened_ is false it is an opening, which may be
// dropped, swapped for the original post or shown; after that it is a refresh and goes straight to
// fill().
void PostScreen::arrive(thread::Opening view, bool ask_crosspost) {
  if (!opened_) {
    // Opened for a screen that is gone, or superseded by another opening.
    if (opener_.pending_.get() != this) {
      destroy_later(this);
      return;
    }
    if (ask_crosspost) {
      // The message box runs its own event loop, so the screen may be closed or another opening
      // started while the question is up. That is why pending_ is tested again before the post is
      // shown.
      int answer = wxMessageBox("This is a crosspost. would you like to load the original instead?", "Question.",
                                wxYES_NO);
      if (answer == wxYES) {
        try {
          reddit::SubmissionPtr original = g.reddit.get()->submission(view.post->crosspost_parent_id());
          // This starts a whole new load on the same screen. Passing false means an original that
          // is itself a crosspost brings no second question.
          open(original, false);
          return;
        } catch (...) {
          // After the message, control falls through and the crosspost itself is shown.
          send_error2(std::current_exception(), "I could not find the original post.");
        }
      }
      if (opener_.pending_.get() != this) return;
      show_opened(view);
      load_after_answer(view.post, view.saved);
      return;
    }
    show_opened(view);
    return;
  }
  fill(view, view.refresh);
}

// Runs once for a screen, since arrive() calls it only while opened_ is false. The flag is set
// last, when the controls are filled and the opener has been told.
void PostScreen::show_opened(const thread::Opening& view) {
  // The body gets its text before it has an accessible object (naming it
  // makes one): a screen reader then hears no text change, which it would
  // take for the focus moving, and says the title, then the text, when the
  // body takes the focus.
  show_text(t1_, parse_markdown(view.body));
  t1_->SetInsertionPoint(0);
  set_accessible_name(t1_, view.title);
  fill(view, false);
  opener_.shown(this);
  opened_ = true;
}

void PostScreen::fill(const thread::Opening& view, bool refresh) {
  // After a refresh this is the newly read object, so later commands act on it and not on the old
  // one.
  post_ = view.post;
  // Freezing holds back repainting while the rows are replaced one by one.
  postinfo_->Freeze();
  postinfo_->DeleteAllItems();
  for (std::size_t i = 0; i < view.rows.size(); ++i) postinfo_->InsertItem(static_cast<long>(i), view.rows[i]);
  postinfo_->Thaw();
  if (postinfo_->GetItemCount() > 0) postinfo_->Focus(0);
  // The fact keys describe a copy of the post; a refresh renews it unless
  // they describe a comment now.
  if (!refresh || thread::same_post(opener_.cpost, post_)) {
    // The opener gets an object of its own, built from a copy of the JSON, with the same session
    // and fetched() value as the post.
    opener_.cpost = std::make_shared<reddit::Submission>(post_->reddit(), reddit::Value(post_->json()),
                                                           post_->fetched());
  }
  if (!refresh) {
    live_id_ = view.live_id;
    if (live_id_) {
      // The label shows what a press would do, judged by whether the thread is in the stream now.
      threadbutton_->SetLabel(g.livethreads.contains(*live_id_) ? "Remove thread from stream."
                                                               : "Add thread to stream.");
      threadbutton_->Show();
    }
    // If Reddit did not say, the button stays hidden here, and load_comments shows it later if it
    // finds the post among the saved items.
    if (view.saved.value_or(false)) savebutton_->Show();
  } else {
    // The body keeps the name it opened with.
    show_text(t1_, parse_markdown(view.body));
    t1_->SetInsertionPoint(0);
    // The worker delivers this view before the new comments, so the old rows are gone by the time
    // add_rows appends the new ones.
    clear_tree();
    t1_->SetFocus();
    // The focus may already be in the body: a screen reader hears no move.
    speak_outcome("Post refreshed.");
  }
  // Buttons shown above take up no room until the sizer is laid out again.
  Layout();
  Refresh();
}

void PostScreen::refresh_post() {
  reddit::RedditPtr session = g.reddit.get();
  if (!session || !post_) return;
  reddit::SubmissionPtr fresh;
  try {
    // A new object is asked for by id, because reading post_ again would give back the fields it
    // already holds. post_ itself is kept until the new one arrives, so a failure changes nothing
    // on the screen.
    fresh = session->submission(post_->id());
  } catch (...) {
    errors::log_swallowed("post_screen: PostScreen::refresh_post");
    show_dialog("I could not refresh the post.", "Uh oh!", wxOK | wxICON_INFORMATION);
    return;
  }
  start_load(fresh, false, true);
}

void PostScreen::show_unsave() {
  savebutton_->Show();
  Layout();
}

void PostScreen::show_moderator_actions() {
  modbutton_->Show();
  Layout();
}

void PostScreen::endpost() {
  // Calls off the opening that is still pending: when its read arrives, arrive() no longer finds
  // its screen in pending_ and destroys it.
  opener_.pending_ = nullptr;
  // A screen that is not in a navigator has nothing to close.
  if (Navigator* nav = navigator()) nav->close(this);
}

void PostScreen::on_return() { opener_.shown(this); }

void PostScreen::on_close() { opener_.closed(this); }

// ---- the comment tree ----

void PostScreen::clear_tree() {
  // A new number marks a new tree. add_rows and comments_failed ignore a call with another number:
  // once 3 has become 4, a call with 3 does nothing.
  ++tree_epoch_;
  comments_->DeleteAllItems();
}

TreeView::Item PostScreen::add_node(const TreeView::Item& parent, const reddit::ThingPtr& item,
                                    const std::string& text, bool has_children) {
  TreeView::Item node = comments_->AppendItem(parent, text, item);
  // Gives the node an expander while it has no rows below it. fill_unopened knows an unfilled node
  // by that pair.
  if (has_children) comments_->SetItemHasChildren(node);
  return node;
}

void PostScreen::add_rows(long epoch, std::vector<thread::TopRow> rows, bool first) {
  if (epoch != tree_epoch_) return;
  std::vector<TreeView::Row> nodes;
  nodes.reserve(rows.size());
  for (auto& row : rows) nodes.push_back({std::move(row.text), std::move(row.item), row.has_children});
  comments_->AppendRoots(std::move(nodes));
  // Later batches are just appended; selecting again would pull the user away from the comment
  // being read.
  if (!first) return;
  first_rows_at_ = std::chrono::steady_clock::now();
  TreeView::Item top = comments_->GetNthChild(comments_->root(), 0);
  // A post without comments has no first node, so there is nothing to select.
  if (top.IsOk()) {
    comments_->SelectItem(top);
    playcomment();
  }
}

void PostScreen::comments_failed(long epoch) {
  if (epoch != tree_epoch_) return;
  speak_outcome("I couldn't load the comments.");
}

// Makes the rows for a comment's replies, one level deep. It appends without looking for rows
// already there, so a second call on the same node would list the replies twice. A load-more node
// is not a Comment and is left alone.
void PostScreen::expanded(TreeView::Item item) {
  const auto* data = comments_->item_data<reddit::ThingPtr>(item);
  auto comment = data ? std::dynamic_pointer_cast<reddit::Comment>(*data) : nullptr;
  if (!comment) return;
  try {
    for (const auto& reply : comment->replies()) {
      if (auto row = thread::node_row(reply, false)) add_node(item, row->item, row->text, row->has_children);
    }
  } catch (...) {
    errors::log_swallowed("post_screen: PostScreen::expanded");
    // The rows made so far stay.
  }
}

// Having an expander but no rows means the replies have not been made yet. The count keeps a
// filled node from being filled again.
void PostScreen::fill_unopened(const TreeView::Item& item) {
  if (comments_->ItemHasChildren(item) && comments_->GetChildrenCount(item) == 0) expanded(item);
}

// Opens a node and everything below it, depth first. Expand has to come before the count, since
// opening is what makes the rows for the replies; counted earlier, an unopened node would have
// none.
void PostScreen::expand_everything(TreeView::Item item) {
  if (!item.IsOk()) return;
  comments_->Expand(item);
  for (std::size_t i = 0; i < comments_->GetChildrenCount(item); ++i) {
    TreeView::Item child = comments_->GetNthChild(item, i);
    comments_->Expand(child);
    if (comments_->ItemHasChildren(child)) expand_everything(child);
  }
}

// Climbs until a node has no valid parent. For a reply C under B under the top-level comment A it
// returns A; an invalid item comes back invalid.
TreeView::Item PostScreen::top_level_of(TreeView::Item item) const {
  while (item.IsOk()) {
    TreeView::Item parent = comments_->GetItemParent(item);
    if (!parent.IsOk()) return item;
    item = parent;
  }
  return item;
}

// Null when nothing is selected and when the selection is a load-more node, so callers must test
// the result.
reddit::CommentPtr PostScreen::selected_comment() const {
  const auto* data = comments_->item_data<reddit::ThingPtr>(comments_->GetSelection());
  return data ? std::dynamic_pointer_cast<reddit::Comment>(*data) : nullptr;
}

// Searches the tree with a stack instead of recursion, comparing pointers and not ids: another
// object for the same comment does not match. Replies in a node that was never opened have no rows
// and are not found. No match gives an invalid item.
TreeView::Item PostScreen::find_node(const reddit::Thing* item) const {
  if (!item) return {};
  std::vector<TreeView::Item> pending{comments_->root()};
  while (!pending.empty()) {
    TreeView::Item parent = pending.back();
    pending.pop_back();
    std::size_t n = comments_->GetChildrenCount(parent);
    for (std::size_t i = 0; i < n; ++i) {
      TreeView::Item child = comments_->GetNthChild(parent, i);
      const auto* data = comments_->item_data<reddit::ThingPtr>(child);
      if (data && data->get() == item) return child;
      pending.push_back(child);
    }
  }
  return {};
}

// Returning without Skip() uses the key up; Skip() at the end hands it on to the tree. Alt with a
// key not listed here falls through to that Skip().
void PostScreen::handle_comments(wxKeyEvent& event) {
  TreeView::Item selected = comments_->GetSelection();
  int code = thread::unshifted(event.GetKeyCode());
  if (event.AltDown()) {
    switch (code) {
      case ',': {  // collapse back to the top-level comment
        if (!selected.IsOk()) return;
        TreeView::Item item = selected;
        // Closes each level on the way up, so the branch is shut throughout when it is opened
        // again. From C under B under A, the loop closes C and B, and the lines after it close and
        // select A.
        while (comments_->GetItemParent(item).IsOk()) {
          comments_->Collapse(item);
          item = comments_->GetItemParent(item);
        }
        comments_->Collapse(item);
        comments_->SelectItem(item);
        // On a top-level comment the selection has not moved, so its cue is not repeated.
        if (item != selected) playcomment();
        Refresh();
        return;
      }
      case '/':  // everything below the cursor
        if (!selected.IsOk()) return;
        expand_everything(selected);
        Refresh();
        return;
      case '.':
      case ';': {  // the next or the previous top-level node
        if (!selected.IsOk()) return;
        TreeView::Item top = top_level_of(selected);
        std::size_t count = comments_->GetChildrenCount(comments_->root());
        std::size_t index = 0;
        while (index < count && comments_->GetNthChild(comments_->root(), index) != top) ++index;
        // The search leaves index equal to count when the node is not found, and next_top and
        // previous_top need a real position.
        if (index >= count) return;
        // At either end the target is the current top-level node: with 5 nodes, the next after
        // index 4 is 4. From a reply, that still moves the selection up to its top-level comment.
        std::size_t target = code == '.' ? thread::next_top(index, count) : thread::previous_top(index);
        TreeView::Item item = comments_->GetNthChild(comments_->root(), target);
        comments_->SelectItem(item);
        if (item != selected) playcomment();
        Refresh();
        return;
      }
      default:
        break;
    }
  }
  // Right opens a node, then goes into it; Left closes it, then goes up:
  // what the help promises (a GTK tree leaves both keys to its columns).
  if (event.GetModifiers() == wxMOD_NONE && selected.IsOk() && (code == WXK_RIGHT || code == WXK_LEFT)) {
    // The first press opens a closed node and the second moves to its first child. On a node
    // without children, Right does nothing.
    if (code == WXK_RIGHT && comments_->ItemHasChildren(selected)) {
      if (!comments_->IsExpanded(selected)) {
        comments_->Expand(selected);
      } else if (TreeView::Item first = comments_->GetNthChild(selected, 0); first.IsOk()) {
        comments_->SelectItem(first);
        playcomment();
      }
    } else if (code == WXK_LEFT) {
      // A closed node or one without children sends Left to the parent; at the top level there is
      // no parent, and the selection stays.
      if (comments_->ItemHasChildren(selected) && comments_->IsExpanded(selected)) {
        comments_->Collapse(selected);
      } else if (TreeView::Item parent = comments_->GetItemParent(selected); parent.IsOk()) {
        comments_->SelectItem(parent);
        playcomment();
      }
    }
    // Both keys are used up even when nothing moved, so the tree's own handling cannot act on them
    // as well.
    return;
  }
  event.Skip();
}

void PostScreen::block_comments(wxKeyEvent& event) {
  int code = event.GetKeyCode();
  // handle_comments skips these Alt combinations, so they come here as character events. They are
  // stopped before the tree can act on them, while Alt with Right goes through.
  if (event.AltDown() && (code == WXK_LEFT || code == WXK_UP || code == WXK_DOWN)) return;
  event.Skip();
}

// Gives the sounds for the selected comment: one for having replies, if the setting is on, and one
// for the user's vote. The two are independent, and a load-more node is silent.
void PostScreen::playcomment() {
  reddit::CommentPtr comment = selected_comment();
  if (!comment) return;
  if (!comment->replies().empty() && g.hasmore2.get()) {
    if (AppWindow* w = app_window_ptr()) w->play_more();
  }
  // No vote cue on the user's own comments, nor when who the user is
  // could not be found out.
  if (!me_) return;
  reddit::Author author = comment->author();
  // is_redditor() is tested first because the name is read through redditor(). An author who is
  // not a redditor cannot match the user, so the vote cue is still given.
  if (author.is_redditor() && thread::lower_ascii(author.redditor()->name()) == thread::lower_ascii(*me_)) return;
  // The vote has three states, and no value means no vote. Comparing with true and false keeps
  // them apart; a plain if (likes) would also accept a downvote.
  std::optional<bool> likes = comment->likes();
  if (likes == true) play(cue("upvote"));
  if (likes == false) play(cue("downvote"));
}

}  // namespace thread

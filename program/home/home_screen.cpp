// The home screen: its two lists, the chat button and its keys; what
// they open is the home opener's (home_opener.h).

#include "program/home/home_screen.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "program/toolkit/a11y.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/core/routes.h"
#include "program/home/home_items.h"
#include "program/home/home_opener.h"

namespace home {

using appglobals::g;

namespace {

constexpr const char* kHomeHelp =
    "This is the home screen. Use your up and down arrow keys to navigate through the home list. Press tab or "
    "shift tab to cycle through the home list, the stream and the login to chat button. For more information on "
    "the stream, consult the readme file.";

}  // namespace

// Controls are created in the order home list, stream, chat button, because wxWidgets takes the
// default tab order from creation order and the help text promises that cycle. The handlers keep
// using `home_`, so the opener must outlive the screen.
HomeScreen::HomeScreen(wxWindow* parent, HomeOpener& home) : Screen(parent, kHomeHelp), home_(home) {
  // wxWANTS_CHARS lets the window get keys such as Tab and Enter, which wxWidgets would otherwise
  // use for navigation between controls.
  SetWindowStyleFlag(GetWindowStyleFlag() | wxWANTS_CHARS);
  SetBackgroundColour(wxColour("white"));
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);

  add_to_row(row, new wxStaticText(this, wxID_ANY, "Home."), 0);
  homelist_ = new ListView(this, "Screen Selection.");
  add_to_row(row, homelist_, 1);
  std::vector<std::string> items = g.homelist.get();
  for (std::size_t i = 0; i < items.size(); ++i) homelist_->InsertItem(static_cast<long>(i), items[i]);
  // An empty stored list leaves no row 0 to focus.
  if (homelist_->GetItemCount() > 0) homelist_->Focus(0);
  // Passes the label as displayed, which for the inbox row can carry an unread count, whereas the
  // Alt keys pass the stored entry; run_reddit has to cope with both.
  homelist_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { home_.run_reddit(u8(e.GetText())); });
  set_accessible_name(homelist_, "Home.");

  add_to_row(row, new wxStaticText(this, wxID_ANY, "Stream."), 0);
  stream_ = new ListView(this, "Screen Selection.");
  add_to_row(row, stream_, 1);
  set_accessible_name(stream_, "Stream.");
  stream_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { find_subf(e); });

  chatbtn_ = new wxButton(this, wxID_ANY, "Log Into Chat.");
  // The chat route is looked up at each press, not while the screen is being built.
  chatbtn_->Bind(wxEVT_BUTTON, [](wxCommandEvent&) { go(routes().chat, &ChatRoutes::gochat, "Log Into Chat."); });
  add_to_row(row, chatbtn_, 1);

  // The row takes the screen's height, so both lists show their rows.
  column->Add(row, 1, wxEXPAND, 0);
  SetSizer(column);
  set_first_focus(homelist_);
  // Never started here; its tick moves the queued stream rows.
  timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { home_.handle_stream(); });

  set_keys({
      {wxACCEL_ALT, '1', "home.altone", [this](wxCommandEvent& e) { altone(e); }},
      {wxACCEL_ALT, '2', "home.alttwo", [this](wxCommandEvent& e) { alttwo(e); }},
      {wxACCEL_ALT, '3', "home.altthree", [this](wxCommandEvent& e) { altthree(e); }},
      {wxACCEL_ALT, '4', "home.altfour", [this](wxCommandEvent& e) { altfour(e); }},
      {wxACCEL_ALT, '5', "home.altfive", [this](wxCommandEvent& e) { altfive(e); }},
      {wxACCEL_ALT, '6', "home.altsix", [this](wxCommandEvent& e) { altsix(e); }},
      {wxACCEL_ALT, '7', "home.altseven", [this](wxCommandEvent& e) { altseven(e); }},
      {wxACCEL_ALT, '8', "home.alteight", [this](wxCommandEvent& e) { alteight(e); }},
      {wxACCEL_ALT, '9', "home.altnine", [this](wxCommandEvent& e) { altnine(e); }},
      {wxACCEL_ALT, '0', "home.altzero", [this](wxCommandEvent& e) { altzero(e); }},
      {wxACCEL_ALT, 't', "home.gettweet", [this](wxCommandEvent& e) { gettweet(e); }},
  });
}

// Turns the 1-based key number into a 0-based index, so Alt+3 reads index 2. `n` must be at least
// 1, since 0 would wrap to a huge unsigned index. It reads the shared list, not the control, so
// the focused row doesn't matter.
void HomeScreen::run_entry(int n) {
  std::optional<std::string> entry = g.homelist.at(static_cast<std::size_t>(n - 1));
  if (!entry) {
    speak("There is no home item " + std::to_string(n) + ".");
    return;
  }
  home_.run_reddit(*entry);
}

void HomeScreen::altone(wxCommandEvent&) { run_entry(1); }
void HomeScreen::alttwo(wxCommandEvent&) { run_entry(2); }
void HomeScreen::altthree(wxCommandEvent&) { run_entry(3); }
void HomeScreen::altfour(wxCommandEvent&) { run_entry(4); }
void HomeScreen::altfive(wxCommandEvent&) { run_entry(5); }
void HomeScreen::altsix(wxCommandEvent&) { run_entry(6); }
void HomeScreen::altseven(wxCommandEvent&) { run_entry(7); }
void HomeScreen::alteight(wxCommandEvent&) { run_entry(8); }
void HomeScreen::altnine(wxCommandEvent&) { run_entry(9); }
// Zero stands for the tenth entry, index 9.
void HomeScreen::altzero(wxCommandEvent&) { run_entry(10); }

void HomeScreen::show_homelist_layout() {
  std::vector<std::string> rows;
  std::optional<std::string> inbox_row;
  for (long i = 0; i < homelist_->GetItemCount(); ++i) {
    rows.push_back(homelist_->GetItemText(i));
    // Keeps the text of the first inbox row only, since the shown label holds the unread count
    // that the stored entry lacks.
    if (!inbox_row && home::is_inbox_entry(rows.back())) inbox_row = rows.back();
  }
  std::vector<std::string> wanted = home::home_rows(g.homelist.get(), inbox_row);
  // Leaving early when nothing changed keeps the user's focused row; a refill would throw it back
  // to the top.
  if (rows == wanted) return;
  homelist_->DeleteAllItems();
  for (const std::string& row : wanted) homelist_->AppendItem(row);
  if (homelist_->GetItemCount() > 0) homelist_->Focus(0);
  Refresh();
}

// The row's position is the key into `savedsubs`, so inserting or removing stream rows without
// matching changes there would open the wrong post. A row with no id stored does nothing,
// silently.
void HomeScreen::find_subf(wxListEvent& event) {
  std::optional<std::string> id = g.savedsubs.find(static_cast<int>(event.GetIndex()));
  if (!id) return;
  reddit::RedditPtr session = g.reddit.get();
  // Both the session and the thread route are needed below, so a lack of either is spoken before
  // anything is dereferenced.
  if (!session || !routes().thread) {
    say_not_available("the post screen.");
    return;
  }
  routes().thread->view_thread(session->submission(*id), 4);
}

}  // namespace home

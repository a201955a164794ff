// The home screen: its two lists, the chat button, its keys, the dispatch
// of home items and the way back home.

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "program/core/a11y.h"
#include "program/core/feedback.h"
#include "program/core/listview.h"
#include "program/core/mywin.h"
#include "program/core/screen.h"
#include "program/home/home_items.h"
#include "program/home/home_screens.h"

using appglobals::g;

namespace {

constexpr const char* kHomeHelp =
    "This is the home screen. Use your up and down arrow keys to navigate through the home list. Press tab or "
    "shift tab to cycle through the home list, the stream and the login to chat button. For more information on "
    "the stream, consult the readme file.";

// One control in the screen's row of controls.
void add_to_row(wxBoxSizer* row, wxWindow* control, int proportion) {
  row->Add(control, proportion, wxEXPAND | wxALIGN_LEFT | wxALL, 5);
}

// Items whose screens other parts of the program bring; until then the user
// hears that instead of nothing.
void not_available(const std::string& what) { speak("Not available yet: " + what); }

}  // namespace

HomeScreens::HomeScreens() = default;
HomeScreens::~HomeScreens() = default;

void HomeScreens::setup_main() {
  Mywin& w = mywin_of(this);
  // Closing the window now exits with the account saved.
  w.Unbind(wxEVT_CLOSE_WINDOW, &SessionScreens::endit, static_cast<SessionScreens*>(&w));
  w.Bind(wxEVT_CLOSE_WINDOW, &SessionScreens::endit, static_cast<SessionScreens*>(&w));

  auto* screen = new Screen(&w);
  homepanel = screen;
  screen->SetWindowStyleFlag(screen->GetWindowStyleFlag() | wxWANTS_CHARS);
  screen->help = kHomeHelp;
  screen->SetBackgroundColour(wxColour("white"));
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);

  add_to_row(row, new wxStaticText(screen, wxID_ANY, "Home."), 0);
  auto* home = new ListView(screen, "Screen Selection.");
  homelist = home;
  add_to_row(row, home, 1);
  std::vector<std::string> items = g.homelist.get();
  for (std::size_t i = 0; i < items.size(); ++i) home->InsertItem(static_cast<long>(i), items[i]);
  if (home->GetItemCount() > 0) home->Focus(0);
  home->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { run_reddit(u8(e.GetText())); });
  set_accessible_name(home, "Home.");

  add_to_row(row, new wxStaticText(screen, wxID_ANY, "Stream."), 0);
  auto* rows = new ListView(screen, "Screen Selection.");
  stream = rows;
  add_to_row(row, rows, 1);
  set_accessible_name(rows, "Stream.");
  rows->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { find_subf(e); });

  auto* chat = new wxButton(screen, wxID_ANY, "Log Into Chat.");
  chatbtn = chat;
  chat->Bind(wxEVT_BUTTON, [](wxCommandEvent&) { not_available("Log Into Chat."); });
  add_to_row(row, chat, 1);

  column->Add(row, 0, 0, 0);
  screen->SetSizer(column);

  screen->accel_tbl = w.commands.table({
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
      {wxACCEL_CTRL, 'h', "makemin", [&w](wxCommandEvent& e) { w.makemin(e); }},
      {wxACCEL_ALT, 't', "home.gettweet", [this](wxCommandEvent& e) { gettweet(e); }},
      {wxACCEL_NORMAL, WXK_F1, "speakhelp", [&w](wxCommandEvent& e) { w.speakhelp(e); }},
  });

  w.showpanel(screen);
  home->SetFocus();

  // Bound on the timer itself, so each login's binding goes with its timer.
  timer = std::make_unique<wxTimer>();
  timer->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { handle_stream(); });
}

void HomeScreens::run_entry(int n) {
  std::optional<std::string> entry = g.homelist.at(static_cast<std::size_t>(n - 1));
  if (!entry) {
    speak("There is no home item " + std::to_string(n) + ".");
    return;
  }
  run_reddit(*entry);
}

void HomeScreens::altone(wxCommandEvent&) { run_entry(1); }
void HomeScreens::alttwo(wxCommandEvent&) { run_entry(2); }
void HomeScreens::altthree(wxCommandEvent&) { run_entry(3); }
void HomeScreens::altfour(wxCommandEvent&) { run_entry(4); }
void HomeScreens::altfive(wxCommandEvent&) { run_entry(5); }
void HomeScreens::altsix(wxCommandEvent&) { run_entry(6); }
void HomeScreens::altseven(wxCommandEvent&) { run_entry(7); }
void HomeScreens::alteight(wxCommandEvent&) { run_entry(8); }
void HomeScreens::altnine(wxCommandEvent&) { run_entry(9); }
void HomeScreens::altzero(wxCommandEvent&) { run_entry(10); }

void HomeScreens::run_reddit(const std::string& item_text) {
  using home::HomeItem;
  switch (home::home_item(item_text)) {
    case HomeItem::none:
      return;
    case HomeItem::drafts:
      draftlist();
      return;
    case HomeItem::learn_sounds:
      if (g.pack.get() == "No sounds.") {
        show_dialog("You have selected for no sounds to be played.", "Uh oh!", wxOK | wxICON_INFORMATION);
        return;
      }
      if (homepanel) homepanel->Hide();
      learn_sounds();
      return;
    case HomeItem::friends:
      view_friends();
      return;
    case HomeItem::logout:
      mywin_of(this).endit2();
      return;
    default:
      not_available(item_text);
      return;
  }
}

void HomeScreens::find_subf(wxListEvent& event) {
  std::optional<std::string> id = g.savedsubs.find(static_cast<int>(event.GetIndex()));
  if (!id) return;
  // The post screen comes with a later part of the program; the home
  // screen stays until then.
  not_available("the post screen.");
}

void HomeScreens::gohome() {
  Mywin& w = mywin_of(this);
  if (panel) destroy_later(panel);
  if (!homepanel) return;
  w.showpanel(homepanel);
  if (homelist) homelist->SetFocus();
}

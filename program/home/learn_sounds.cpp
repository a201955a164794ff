// The learn-sounds screen: Enter on a label plays that cue of the pack.

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <array>
#include <cstdio>
#include <utility>

#include "appglobals/appglobals.h"
#include "program/core/a11y.h"
#include "program/core/feedback.h"
#include "program/core/listview.h"
#include "program/core/mywin.h"
#include "program/core/screen.h"
#include "program/home/home_screens.h"

namespace {

constexpr const char* kSoundsHelp =
    "this is the learn sounds screen. Press enter on a sound in the list to hear its sound. to go back, go to the "
    "bottom of the list.";

// Row label and cue name, in row order.
constexpr std::array<std::pair<const char*, const char*>, 7> kCues{{
    {"Misspelling", "badword"},
    {"clear vote", "clearvote"},
    {"up vote", "upvote"},
    {"down vote", "downvote"},
    {"new comment", "new_comment"},
    {"new message", "new_message"},
    {"new submission", "new_submission"},
}};

}  // namespace

void HomeScreens::learn_sounds() {
  Mywin& w = mywin_of(this);
  auto* screen = new Screen(&w);
  panel = screen;
  screen->SetWindowStyleFlag(screen->GetWindowStyleFlag() | wxWANTS_CHARS);
  screen->help = kSoundsHelp;
  screen->SetBackgroundColour(wxColour("white"));
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(screen, wxID_ANY, "Sounds."), 0, wxEXPAND | wxALIGN_LEFT | wxALL, 5);
  auto* list = new ListView(screen, "Screen Selection.");
  soundslist = list;
  row->Add(list, 1, wxEXPAND | wxALIGN_LEFT | wxALL, 5);
  for (std::size_t i = 0; i < kCues.size(); ++i) list->InsertItem(static_cast<long>(i), kCues[i].first);
  list->Focus(0);
  list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { playsound(e); });
  set_accessible_name(list, "Sounds.");
  auto* close = new wxButton(screen, wxID_ANY, "Close.");
  close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { gohome(); });
  row->Add(close, 1, wxEXPAND | wxALIGN_LEFT | wxALL, 5);
  column->Add(row, 0, 0, 0);
  screen->SetSizer(column);
  w.showpanel(screen);
  list->SetFocus();
}

void HomeScreens::playsound(wxListEvent& event) {
  long index = event.GetIndex();
  if (index < 0 || static_cast<std::size_t>(index) >= kCues.size()) return;
  try {
    play(cue(kCues[index].second));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cue %s not played: %s\n", kCues[index].second, e.what());
    speak("This sound is missing from your sound pack.");
  }
}

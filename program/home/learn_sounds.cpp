// The learn-sounds screen: Enter on a label plays that cue of the pack.

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <array>
#include <utility>

#include "appglobals/appglobals.h"
#include "program/toolkit/a11y.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/core/routes.h"
#include "program/home/learn_sounds.h"

namespace home {

namespace {

// The list has no "Back." row: the way back is Escape or the button after it.
constexpr const char* kSoundsHelp =
    "this is the learn sounds screen. Press enter on a sound in the list to hear its sound. to go back, press "
    "escape, or tab to the close button and press enter on it.";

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

LearnSoundsScreen::LearnSoundsScreen(wxWindow* parent) : Screen(parent, kSoundsHelp) {
  SetWindowStyleFlag(GetWindowStyleFlag() | wxWANTS_CHARS);
  SetBackgroundColour(wxColour("white"));
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "Sounds."), 0, wxEXPAND | wxALIGN_LEFT | wxALL, 5);
  soundslist_ = new ListView(this, "Screen Selection.");
  row->Add(soundslist_, 1, wxEXPAND | wxALIGN_LEFT | wxALL, 5);
  for (std::size_t i = 0; i < kCues.size(); ++i) soundslist_->InsertItem(static_cast<long>(i), kCues[i].first);
  soundslist_->Focus(0);
  soundslist_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { playsound(e); });
  set_accessible_name(soundslist_, "Sounds.");
  auto* close = new wxButton(this, wxID_ANY, "Close.");
  auto gohome = [](wxCommandEvent&) { go(routes().home, &HomeRoutes::gohome, "Home."); };
  close->Bind(wxEVT_BUTTON, gohome);
  row->Add(close, 1, wxEXPAND | wxALIGN_LEFT | wxALL, 5);
  column->Add(row, 1, wxEXPAND, 0);
  SetSizer(column);
  set_first_focus(soundslist_);
  set_keys({{wxACCEL_NORMAL, WXK_ESCAPE, "sounds.gohome", gohome}});
}

void LearnSoundsScreen::playsound(wxListEvent& event) {
  long index = event.GetIndex();
  if (index < 0 || static_cast<std::size_t>(index) >= kCues.size()) return;
  // Sounds are on while this screen is open, so no cue means the pack
  // cannot play this one (the log says why).
  if (!play(cue(kCues[index].second))) speak("This sound is missing from your sound pack.");
}

}  // namespace home

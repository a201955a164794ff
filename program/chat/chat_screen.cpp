// The chat screen: the list of channels and its three buttons.

#include "program/chat/chat_screen.h"

#include <wx/button.h>
#include <wx/sizer.h>

#include "program/chat/chat_opener.h"
#include "program/toolkit/listview.h"

namespace chat_ui {

namespace {

// Gives the chat screens their common layout and builds the one that lists channels. That screen
// holds only its controls: activating a row or pressing a button calls straight into the opener,
// so no channel state is kept here.
constexpr const char* kChatHelp =
    "This is the reddit chat screen. Use your arrow keys to navigate through the chat lists, use the tab key to go "
    "to the other buttons like starting a new chat, going back to the home screen and so on.";

}  // namespace

// Position from left to right follows `controls`, but wxWidgets tabs in creation order, so callers
// must create the controls in the order they pass them.
void lay_out_chat_screen(Screen& screen, const std::vector<wxWindow*>& controls) {
  screen.SetWindowStyleFlag(screen.GetWindowStyleFlag() | wxWANTS_CHARS);
  screen.SetBackgroundColour(wxColour("white"));
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  for (wxWindow* c : controls) row->Add(c, 1, wxEXPAND | wxALL, 5);
  column->Add(row, 1, wxEXPAND, 0);
  // The screen now owns `column`, which owns `row`; neither is deleted by hand.
  screen.SetSizer(column);
}

ChatScreen::ChatScreen(wxWindow* parent, ChatOpener& chat) : Screen(parent, kChatHelp), chat_(chat) {
  channels_ = new ListView(this, "Screen Selection.");
  // The row number is passed on unchanged as the index into `chatchannels`, so sorting or
  // filtering this list alone would open the wrong channel.
  channels_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { chat_.open_chat(e.GetIndex()); });
  auto* refresh = new wxButton(this, wxID_ANY, "Refresh channel list.");
  refresh->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { chat_.refresh_channels(); });
  auto* newchat = new wxButton(this, wxID_ANY, "New Chat.");
  newchat->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { chat_.newchat(); });
  auto* close = new wxButton(this, wxID_ANY, "Close.");
  close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { chat_.closechat(); });
  lay_out_chat_screen(*this, {channels_, refresh, newchat, close});
  set_first_focus(channels_);
}

void ChatScreen::on_return() { channels_->SetFocus(); }

}  // namespace chat_ui

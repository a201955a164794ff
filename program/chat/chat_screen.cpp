// The chat screen: the list of channels and its three buttons.

#include "program/chat/chat_screen.h"

#include <wx/button.h>
#include <wx/sizer.h>

#include "program/chat/chat_screens.h"
#include "program/core/listview.h"

namespace {

constexpr const char* kChatHelp =
    "This is the reddit chat screen. Use your arrow keys to navigate through the chat lists, use the tab key to go "
    "to the other buttons like starting a new chat, going back to the home screen and so on.";

}  // namespace

ChatScreen::ChatScreen(wxWindow* parent, ChatScreens& chat) : Screen(parent, kChatHelp), chat_(chat) {
  SetWindowStyleFlag(GetWindowStyleFlag() | wxWANTS_CHARS);
  SetBackgroundColour(wxColour("white"));
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  channels_ = new ListView(this, "Screen Selection.");
  channels_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { chat_.open_chat(e.GetIndex()); });
  auto* refresh = new wxButton(this, wxID_ANY, "Refresh channel list.");
  refresh->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { chat_.refresh_channels(); });
  auto* newchat = new wxButton(this, wxID_ANY, "New Chat.");
  newchat->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { chat_.newchat(); });
  auto* close = new wxButton(this, wxID_ANY, "Close.");
  close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { chat_.closechat(); });
  for (wxWindow* c : {static_cast<wxWindow*>(channels_), static_cast<wxWindow*>(refresh),
                      static_cast<wxWindow*>(newchat), static_cast<wxWindow*>(close)}) {
    row->Add(c, 1, wxEXPAND | wxALL, 5);
  }
  column->Add(row, 0, 0, 0);
  SetSizer(column);
  set_first_focus(channels_);
}

void ChatScreen::on_return() { channels_->SetFocus(); }

/*
 * Shows one modmail conversation as read-only text and lets the user answer it, archive it or
 * leave. The text arrives already read, so the constructor makes no request. Replying and
 * archiving each hand their Reddit call to act and, after a success, close the screen through
 * endmod2. Both share sending_, which is set before the call and cleared by either answer, so
 * neither can start while the other is waiting.
 */
#include "program/moderation/modmail_screen.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <exception>

#include "platform/common/log.h"
#include "platform/reddit/modmail.h"
#include "program/toolkit/a11y.h"
#include "program/frame/app_window.h"
#include "program/frame/navigator.h"
#include "program/toolkit/desktop.h"
#include "program/core/feedback.h"
#include "program/core/markdown.h"
#include "program/frame/prompt.h"
#include "program/core/action.h"
#include "program/toolkit/view_text.h"

namespace moderation {

namespace {

constexpr const char* kConversationHelp =
    "There are no special keystrokes for this screen, only the standard arrow keys and tab key.";
constexpr long kModmailInfoBox = wxOK | wxICON_INFORMATION;
constexpr const char* kStillSending = "Please wait: Reddit has not answered yet.";

void put_in_conversation_row(wxBoxSizer* row, wxWindow* control, int proportion) {
  // The label passes 0 and keeps its width; the text box and the three buttons pass 1 and share
  // what is left.
  row->Add(control, proportion, wxEXPAND | wxALIGN_LEFT | wxALL, 5);
}

}  // namespace

ModmailScreen::ModmailScreen(wxWindow* parent, reddit::ModmailConversationPtr conversation, const std::string& text)
    : Screen(parent, kConversationHelp), conversation_(std::move(conversation)) {
  SetWindowStyleFlag(GetWindowStyleFlag() | wxWANTS_CHARS);
  SetBackgroundColour(wxColour("white"));
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  put_in_conversation_row(row, new wxStaticText(this, wxID_ANY, "Conversation."), 0);
  // The text goes in as the control is made, so the screen reader meets it
  // whole with the focus. Links are looked up in the text converted last.
  tt1_ = new FocusText(this, wxID_ANY, "", wxDefaultPosition, wxSize(700, 700), wxTE_READONLY | wxTE_MULTILINE);
  show_text(tt1_, parse_markdown(text));
  set_accessible_name(tt1_, "Conversation.");
  bind_reading_keys(tt1_);
  // Done after the text is in, so that reading starts at the subject line wherever filling the
  // control left the caret.
  tt1_->SetInsertionPoint(0);
  put_in_conversation_row(row, tt1_, 1);

  auto* reply = new wxButton(this, wxID_ANY, "Reply.");
  reply->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { replymod(); });
  put_in_conversation_row(row, reply, 1);
  auto* archive = new wxButton(this, wxID_ANY, "Archive.");
  archive->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { archivemod(); });
  put_in_conversation_row(row, archive, 1);
  auto* close = new wxButton(this, wxID_ANY, "Close.");
  close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { endmod2(); });
  put_in_conversation_row(row, close, 1);

  column->Add(row, 1, wxEXPAND, 0);
  SetSizer(column);
  set_first_focus(tt1_);
}

void ModmailScreen::replymod() {
  // Tested before the prompt, so nobody types a reply that would then be refused.
  if (sending_) {
    speak(kStillSending);
    return;
  }
  std::string body = ask("Please enter your reply.", "", "", true);
  // An empty reply ends here with nothing sent.
  if (body.empty()) return;
  // Set only after the prompt. Set any earlier, the return above would leave it true, and both
  // buttons would answer with the waiting message from then on.
  sending_ = true;
  // The worker holds its own pointer, so the conversation outlives a screen closed while the reply
  // is on its way.
  reddit::ModmailConversationPtr conversation = conversation_;
  act(
      *this, [conversation, body] { conversation->reply(body); },
      // The reply went out: nothing after this may say otherwise.
      [](ModmailScreen* s) {
        // The screen is null once it has been closed, so the flag is touched only if it is still
        // there; the success is reported either way.
        if (s) s->sending_ = false;
        return Outcome::shown("Reply sent!", "Nice one.", kModmailInfoBox).then(on_window(s, [](ModmailScreen& m) {
          m.endmod2();
        }));
      },
      [body](ModmailScreen* s, std::exception_ptr e) {
        if (s) s->sending_ = false;
        // The handler captured its own copy of the body, so the typed reply can be handed back
        // even when the screen has gone.
        return Outcome::failed_keeping(e,
                                       "An error occurred while sending your reply. I've copied your reply to your "
                                       "clipboard ready for the next attempt.",
                                       body, "");
      },
      ActOptions{}.keeping(body));
}

void ModmailScreen::archivemod() {
  if (sending_) {
    speak(kStillSending);
    return;
  }
  // No question is asked first: the button starts the archiving at once.
  sending_ = true;
  reddit::ModmailConversationPtr conversation = conversation_;
  act(
      *this, [conversation] { conversation->archive(); },
      [](ModmailScreen* s) {
        if (s) s->sending_ = false;
        return Outcome::shown("Conversation archived.", "Okay!", kModmailInfoBox).then(on_window(s, [](ModmailScreen& m) {
          m.endmod2();
        }));
      },
      [](ModmailScreen* s, std::exception_ptr e) {
        // After a failure the screen stays open, and clearing the flag lets the user try again.
        if (s) s->sending_ = false;
        return Outcome::failed(e, "An error occurred while archiving the conversation.");
      });
}

void ModmailScreen::endmod2() {
  // The moderation screen underneath puts the focus on its item list in its on_return.
  if (Navigator* nav = navigator()) nav->close(this);
}

}  // namespace moderation

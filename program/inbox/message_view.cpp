// The message view and what its options, keys and votes do.

#include "program/inbox/message_view.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <exception>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "program/toolkit/a11y.h"
#include "program/core/action.h"
#include "program/frame/app_window.h"
#include "program/frame/navigator.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/frame/loader.h"
#include "program/core/markdown.h"
#include "program/frame/prompt.h"
#include "program/core/routes.h"
#include "program/core/votes.h"
#include "program/toolkit/view_text.h"
#include "program/inbox/inbox_fetch.h"
#include "program/inbox/inbox_opener.h"

namespace inbox {

using appglobals::g;

namespace {

constexpr const char* kViewHelp =
    "This is a message from someone. Hopefully a friend! you can read the message using your arrow keys. You can "
    "also jump forward and back using web navigation keys: h and shift h to go through the headings, k and shift k "
    "to go through the links, l and shift l to go through the list, q and shift q to go through block quotes, and "
    "the number row to go through heading levels. If you press tab you will find a list containing the message "
    "actions. Use your arrow keys then press enter on an action. press escape to close.";
constexpr const char* kOptionFailed = "Something went wrong. Isn't that helpful?";
constexpr const char* kWaitingForAction = "Waiting for Reddit.";
constexpr long kInfoBox = wxOK | wxICON_INFORMATION;

void put_in_view_row(wxBoxSizer* row, wxWindow* control, int proportion) {
  row->Add(control, proportion, wxEXPAND | wxALIGN_LEFT | wxALL, 5);
}


}  // namespace

// The facts are moved into `facts_` before the body runs, so everything below must read `facts_`;
// the parameter no longer holds them. The text and the option rows are both worked out from them
// once, here.
MessageView::MessageView(wxWindow* parent, InboxOpener& opener, inbox::MessageFacts facts)
    : Screen(parent, kViewHelp), opener_(opener), facts_(std::move(facts)) {
  SetWindowStyleFlag(GetWindowStyleFlag() | wxWANTS_CHARS);
  SetBackgroundColour(wxColour("white"));
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);

  put_in_view_row(row, new wxStaticText(this, wxID_ANY, "Message."), 0);
  // The text goes in as the control is made, before the screen reader can
  // see it: filled later, it would announce a change instead of the focus.
  // Links are looked up in the text converted last: this one.
  mt1_ = new FocusText(this, wxID_ANY, "", wxDefaultPosition, wxSize(700, 700), wxTE_READONLY | wxTE_MULTILINE);
  show_text(mt1_, parse_markdown(inbox::compose_text(facts_)));
  // Puts the caret at the start, so reading begins with the first line.
  mt1_->SetInsertionPoint(0);
  set_accessible_name(mt1_, "Message.");
  bind_reading_keys(mt1_);
  put_in_view_row(row, mt1_, 1);

  messageoptions_ = new ListView(this, "Screen Selection.");
  messageoptions_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) {
    // Each row carries its option as data, and that decides the action, not the row number. Once
    // remove_row has taken a row out, the numbers after it shift but the options still fit.
    if (const auto* option = messageoptions_->item_data<inbox::MessageOption>(e.GetIndex())) messageopt(*option);
  });
  put_in_view_row(row, messageoptions_, 1);

  auto* close = new wxButton(this, wxID_ANY, "Close.");
  close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { backmessages(); });
  put_in_view_row(row, close, 1);
  column->Add(row, 1, wxEXPAND, 0);
  SetSizer(column);

  // The list offers only what inbox::options finds for these facts. Several branches of messageopt
  // count on that, as they cast the item to the type their option needs.
  std::vector<inbox::MessageOption> options = inbox::options(facts_);
  for (std::size_t i = 0; i < options.size(); ++i)
    messageoptions_->InsertItem(static_cast<long>(i), inbox::option_label(options[i]), options[i]);
  messageoptions_->Focus(0);
  set_accessible_name(messageoptions_, "Message options.");
  set_first_focus(mt1_);

  set_keys({
      {wxACCEL_NORMAL, WXK_ESCAPE, "message.backmessages", [this](wxCommandEvent&) { backmessages(); }},
      {wxACCEL_CTRL, 'r', "message.reply", [this](wxCommandEvent&) { reply(); }},
      {wxACCEL_CTRL, WXK_UP, "message.upfrominbox", [this](wxCommandEvent&) { vote(reddit::VoteDirection::up); }},
      {wxACCEL_CTRL, WXK_DOWN, "message.downfrominbox", [this](wxCommandEvent&) { vote(reddit::VoteDirection::down); }},
      {wxACCEL_CTRL, WXK_BACK, "message.clearfrominbox", [this](wxCommandEvent&) { vote(reddit::VoteDirection::clear); }},
  });
}

// Carries out one option. Those that ask Reddit go through `act`, with the request in the first
// function and the answer in the second, whose view pointer is null once the view has closed.
void MessageView::messageopt(inbox::MessageOption option) {
  using O = inbox::MessageOption;
  // A copy of the shared pointer, so the worker keeps the item alive even if the view closes while
  // the request runs.
  reddit::ThingPtr item = facts_.item;
  if (option == O::reply) {
    reply();
  } else if (option == O::view_sender) {
    viewsender();
  } else if (option == O::view_submission) {
    viewfromsub();
  } else if (option == O::next || option == O::previous) {
    // One call serves both directions: `next` passes true and `previous` passes false.
    step(option == O::next);
  } else if (option == O::block_sender) {
    act(
        *this, [item] { std::dynamic_pointer_cast<reddit::InboxItem>(item)->block(); },
        // On the view the row going is the answer; once it is gone, said.
        [](MessageView* v) {
          if (!v) return Outcome::said("Sender blocked.");
          v->remove_row(inbox::MessageOption::block_sender);
          return Outcome::none();
        },
        [](MessageView*, std::exception_ptr e) { return Outcome::failed(e, kOptionFailed); }, kWaitingForAction);
  } else if (option == O::mark_unread) {
    // Nothing in the view changes, and the row stays in the list, so the option can be used again.
    act(
        *this, [item] { std::dynamic_pointer_cast<reddit::InboxItem>(item)->mark_unread(); },
        [](MessageView*) {
          return Outcome::shown("This will appear as unread until you next open it.", "We're in business!");
        },
        [](MessageView*, std::exception_ptr e) { return Outcome::failed(e, kOptionFailed); }, kWaitingForAction);
  } else if (option == O::accept_invite) {
    // The cast gives null for an item that is not a Message, so this option must be offered for
    // messages only.
    act(
        *this, [item] { std::dynamic_pointer_cast<reddit::Message>(item)->accept_moderator_invite(); },
        [](MessageView* v) {
          // The row is removed in the step chained after the outcome, not before it. Until then
          // the invitation stays in the list.
          return Outcome::shown("You have accepted the invite!", "We're in business!").then(on_window(v, [](MessageView& view) {
            view.remove_row(inbox::MessageOption::accept_invite);
          }));
        },
        [](MessageView*, std::exception_ptr e) { return Outcome::failed(e, "I couldn't accept the invitation."); },
        kWaitingForAction);
  }
}

// Finds the row by the option it holds and stops after the first match, since deleting shifts the
// rows behind it. Does nothing when no row holds the option.
void MessageView::remove_row(inbox::MessageOption option) {
  for (long i = 0; i < messageoptions_->GetItemCount(); ++i) {
    const auto* held = messageoptions_->item_data<inbox::MessageOption>(i);
    if (!held || *held != option) continue;
    messageoptions_->DeleteItem(i);
    // The focus stays at the same position, which is now the row that followed, or moves to the
    // new last row. Removing row 4 of rows 0 to 4 leaves four, and min(4, 3) gives row 3; removing
    // row 1 keeps the focus on 1. An emptied list gets no focus.
    if (messageoptions_->GetItemCount() > 0)
      messageoptions_->Focus(std::min(i, messageoptions_->GetItemCount() - 1));
    Refresh();
    return;
  }
}

// An empty answer sends nothing. The typed text goes to the worker and also into the failure
// outcome and the options of `act`, so a reply that could not be sent is not lost to the user.
void MessageView::reply() {
  std::string body = ask("Please enter your reply.", "", "", true, source_text(mt1_));
  if (body.empty()) return;
  reddit::ThingPtr item = facts_.item;
  act(
      *this, [item, body] { std::dynamic_pointer_cast<reddit::InboxItem>(item)->reply(body); },
      [](MessageView*) { return Outcome::shown("Reply sent!", "Great!"); },
      [body](MessageView*, std::exception_ptr e) {
        return Outcome::failed_keeping(
            e, "I could not reply.", body);
      },
      ActOptions{kWaitingForAction}.keeping(body));
}

// A deleted account is tested before a missing sender, so it gets its own message and does not
// fall into the general one. Only a sender that exists reaches the directory.
void MessageView::viewsender() {
  if (facts_.sender_deleted) {
    show_dialog("This account has been deleted.", "Oops!", kInfoBox);
    return;
  }
  if (!facts_.sender) {
    // A subreddit's moderators.
    speak("This message has no sender whose profile can be shown.");
    return;
  }
  go(routes().directory, &DirectoryRoutes::view_user, "View sender.", facts_.sender, 3);
}

// Ends without a word when the message belongs to no post.
void MessageView::viewfromsub() {
  if (!facts_.submission) return;
  go(routes().thread, &ThreadRoutes::view_thread, "View Submission.", facts_.submission, 2);
}

// Names this view to the navigator rather than closing whatever is on top. Without a navigator
// nothing happens.
void MessageView::backmessages() {
  if (Navigator* nav = navigator()) nav->close(this);
}

// The worker looks for the neighbour, and the answer comes back as one of three kinds. Only
// `found` may be expected to carry facts, which are dereferenced without a test, so whoever builds
// a Neighbour of that kind has to fill them.
void MessageView::step(bool forward) {
  reddit::RedditPtr session = g.reddit.get();
  if (!session) return;
  reddit::ThingPtr item = facts_.item;
  load_async(
      *this, [session, item, forward] { return inbox::move_in_thread(session, item, forward); },
      [forward](MessageView& v, inbox::Neighbour next) {
        switch (next.move.kind) {
          case inbox::Move::Kind::found:
            // Replacing keeps the stack at the same depth: after three steps through a
            // conversation a single Escape still leads back to the inbox. The view may be gone
            // after this call, so nothing of `v` is used below it.
            v.opener_.show_message(std::move(*next.facts), true);
            return;
          case inbox::Move::Kind::at_end:
            speak(forward ? "This is the newest message of the conversation."
                          : "This is the first message of the conversation.");
            return;
          case inbox::Move::Kind::not_found:
            speak_refusal("I couldn't find this message in its conversation.");
            return;
        }
      },
      [](MessageView&, std::exception_ptr e) { send_error2(e, "I couldn't fetch this conversation."); },
      LoadOptions{kWaitingForAction});
}

// The vote keys are bound for every message, so the type is checked here; one that takes no votes
// ignores the key silently.
void MessageView::vote(reddit::VoteDirection direction) {
  if (!inbox::takes_votes(facts_.type)) return;
  // The item carries the vote, so the inbox's copy of it reads so too.
  votes::cast(facts_.item, direction, votes::Target::inbox);
}

void MessageView::on_return() { mt1_->SetFocus(); }

}  // namespace inbox

// The chat opener: login and the chat thread, the chat screen, opening a
// channel, and the event callbacks.

#include "program/chat/chat_opener.h"

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "appglobals/appglobals.h"
#include "platform/common/log.h"
#include "program/chat/chat_model.h"
#include "program/chat/chat_screen.h"
#include "program/chat/conversation_screen.h"
#include "program/chat/login_screen.h"
#include "program/chat/new_chat_screen.h"
#include "program/toolkit/a11y.h"
#include "program/frame/app_window.h"
#include "program/toolkit/desktop.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/core/action.h"
#include "program/frame/loader.h"
#include "program/core/routes.h"
#include "program/core/settings.h"
#include "program/core/ui_call.h"

namespace chat_ui {

using appglobals::g;

namespace {

constexpr const char* kNoServer =
    "No chat server is set. Add a line chat_server = followed by your chat server's address (starting with "
    "https://) to settings.conf in the data folder, or set QUORVA_CHAT_SERVER, then start Quorva For Reddit again.";

constexpr const char* kStoppedQuestion = "Log into chat again to go on chatting. Would you like to log in now?";

// Does nothing while the home screen or its button does not exist, so callers need not check.
void label_chat_button(const std::string& label) {
  if (!routes().home) return;
  if (wxButton* b = routes().home->chat_button()) b->SetLabel(wxs(label));
}

// The failure of a callback goes to the log by its kind only: its text
// could hold what somebody wrote.
void log_callback_failure(const char* which) {
  // Rethrows the exception being handled to learn its type, so this may be called only from within
  // a catch block; anywhere else the bare throw ends the process.
  try {
    throw;
  } catch (const std::exception& e) {
    logging::warn(std::string("chat: the ") + which + " callback failed: " + typeid(e).name());
  } catch (...) {
    logging::warn(std::string("chat: the ") + which + " callback failed");
  }
}

}  // namespace

ChatOpener::ChatOpener(AppWindow& window) : w_(window) {}

ChatOpener::~ChatOpener() {
  // What the chat thread hands over from here on finds the opener gone.
  *alive_ = false;
  ++generation_;
  arrivals_.reset(generation_);
  if (ctimer) ctimer->Stop();
  if (flood_timer_) flood_timer_->Stop();
  // The callbacks write into this opener on the chat thread: it ends
  // before the opener does.
  if (chat::ClientPtr client = g.chatbot.exchange(nullptr)) {
    client->stop();
    // The wait has a limit, so a thread that hangs costs a log line and not a shutdown without
    // end.
    if (!client->wait_stopped(kThreadEndLimit)) logging::warn("chat: the chat thread did not end in time");
  }
}

// Finds the login screen or the chat screen, whichever the navigator meets first. Callers that
// need one of the two cast the result and treat null as "not open".
Screen* ChatOpener::chatpanel() const {
  return w_.navigator().find_if([](Screen* s) {
    return dynamic_cast<ChatScreen*>(s) != nullptr || dynamic_cast<ChatLoginScreen*>(s) != nullptr;
  });
}

ListView* ChatOpener::channels() const {
  auto* s = w_.navigator().find<ChatScreen>();
  return s ? s->list() : nullptr;
}

Screen* ChatOpener::hatpanel() const { return w_.navigator().find<NewChatScreen>(); }

ListView* ChatOpener::convo() const {
  auto* s = w_.navigator().find<ConversationScreen>();
  return s ? s->list() : nullptr;
}

// ---- login and the chat thread ----

void ChatOpener::gochat() {
  // A client in g.chatbot means a session exists, so no second login is offered;
  // chat_thread_ended() and signout() empty it.
  if (g.chatbot.get()) {
    chat_screen();
    return;
  }
  if (settings::get().chat_server.empty()) {
    show_dialog(kNoServer, "Chat is not set up.", wxOK | wxICON_INFORMATION);
    return;
  }
  auto* screen = new ChatLoginScreen(&w_, *this);
  w_.navigator().push(screen);
}

// Starts a session on the UI thread: a new generation, the callbacks, the thread, then the timer
// that waits for readiness. The callbacks are set before run_demn() so that the first events
// already find them.
void ChatOpener::loginchat(chat::ClientPtr client) {
  ++generation_;
  forget_arrivals();
  g.chatbot.set(client);
  label_chat_button("Open chat.");
  w_.Refresh();
  if (auto* login = dynamic_cast<ChatLoginScreen*>(chatpanel())) login->wait_for_ready();

  // A local copy, because the callbacks run on the chat thread and must go on carrying their own
  // session's number after generation_ has moved on.
  long generation = generation_;
  // Touches no window from the chat thread: it sets a flag, which good() polls on the UI thread.
  client->on_ready([] { g.gtg.set(1); });
  client->on_message([this, generation](const chat::MessageEvent& e) { new_messagee(generation, e); });
  client->on_invited([this, generation](const chat::InviteEvent& e) { invited(generation, e); });
  client->on_user_joined([this, generation](const chat::MemberEvent& e) { user_joined(generation, e); });
  client->on_user_left([this, generation](const chat::MemberEvent& e) { user_left(generation, e); });
  client->on_typing([this, generation](const chat::TypingEvent& e) { user_typing(generation, e); });
  // Cleared before the thread starts. Afterwards, it could wipe out the 1 of a client that was
  // ready at once, and good() would wait for nothing.
  g.gtg.set(0);
  run_demn(client);

  // The timer is made and bound once and then reused; binding at each login would run good()
  // several times per tick.
  if (!ctimer) {
    ctimer = std::make_unique<wxTimer>(&w_);
    w_.Bind(wxEVT_TIMER, [this](wxTimerEvent& e) { good(e); }, ctimer->GetId());
  }
  ctimer->Start(300);
}

void ChatOpener::run_demn(chat::ClientPtr client) {
  long generation = generation_;
  // Nothing of the opener is read on this thread once run_forever has
  // returned: the opener may be gone by then.
  std::thread([this, alive = alive_, client, generation] {
    bool signed_out = false;
    // An exception that leaves a thread's function ends the process, so each kind is caught here,
    // and a sign-out is told apart from a failure.
    try {
      client->run_forever(true);
    } catch (const chat::SignedOut&) {
      signed_out = true;
    } catch (...) {
      log_callback_failure("sync loop");
    }
    run_on_ui([this, alive, client, generation, signed_out] {
      // *alive comes first because generation_ is a member of the opener, which may be gone. The
      // lambda's own copy of alive outlasts it.
      if (!*alive || !app_window_ptr() || generation != generation_) return;
      chat_thread_ended(client, signed_out);
    });
  }).detach();
}

void ChatOpener::chat_thread_ended(const chat::ClientPtr& client, bool signed_out) {
  // Another client here means a newer session has begun, which the end of this one must not tear
  // down.
  if (g.chatbot.get() != client) return;
  // The session is gone: the chat button logs in again.
  ++generation_;
  forget_arrivals();
  g.chatbot.set(nullptr);
  g.gtg.set(0);
  if (ctimer) ctimer->Stop();
  label_chat_button("Log Into Chat.");
  speak(signed_out ? "You were signed out of chat. Log into chat again to go on chatting."
                   : "Chat has stopped. Log into chat again to go on chatting.");
}

void ChatOpener::good(wxTimerEvent&) {
  if (g.gtg.get() != 1) return;
  // Stopped before the screen opens; otherwise the next tick, 300 ms later, would find the flag
  // still 1 and open another.
  ctimer->Stop();
  chat_screen();
}

void ChatOpener::closechat() {
  if (chatpanel()) w_.navigator().close(chatpanel());
  // Back home, on the chat button; a screen kept below (a conversation
  // with a line typed) has the focus the navigator gave it.
  if (routes().home) {
    if (wxButton* b = routes().home->chat_button(); b && b->IsShownOnScreen()) b->SetFocus();
  }
}

void ChatOpener::conversation_closed(const std::string& channel_url) {
  // A conversation that closes after one on another channel was opened must not clear the mark of
  // the newer one.
  if (channelurl_ == channel_url) channelurl_.reset();
}

void ChatOpener::signout() {
  // Raised before the client is stopped, so the ended thread's hand-over in run_demn() is turned
  // away and a sign-out the user asked for is not announced as "Chat has stopped."
  ++generation_;
  forget_arrivals();
  if (ctimer) ctimer->Stop();
  g.gtg.set(0);
  g.chatchannels.clear();
  channelurl_.reset();
  chat::ClientPtr client = g.chatbot.exchange(nullptr);
  if (!client) return;
  // Asked to stop here and waited for in the posted job, which carries its own ClientPtr because
  // g.chatbot has already given the client up.
  client->stop();
  // After what the user sent last; the thread has let go by then.
  outbox_.post([client] {
    client->wait_stopped(std::chrono::seconds(5));
    client->logout();
  });
}

void ChatOpener::offer_login(const std::string& typed, Screen* field) {
  bool again = show_dialog(kStoppedQuestion, "Chat has stopped.", wxYES_NO) == wxYES;
  // On Yes the field's screen is about to close, and without a field there is nowhere else for the
  // text to stay. On No with a field, the text simply remains where it was typed.
  if (!typed.empty() && (again || !field)) {
    // Kept as a failed send's text is, until the process ends.
    keep_typed_text(typed);
    speak_outcome(Outcome::kKeptNote);
  }
  if (!again) return;
  // The screens of the chat that stopped go, the newest first; the next
  // ones are the new session's. One holding a line the user typed asks
  // first and stays with it on No; the field's text is kept already.
  Navigator& nav = w_.navigator();
  // Weak references, because may_close() can put a question to the user and a screen may be
  // destroyed before its turn; its entry then reads as null and is skipped.
  std::vector<wxWeakRef<Screen>> going;
  auto listed = [&going](Screen* s) {
    return std::any_of(going.begin(), going.end(), [s](const wxWeakRef<Screen>& g) { return g.get() == s; });
  };
  // find_if() gives one match per call, so screens already gathered are excluded through listed();
  // the loop ends when no new one turns up.
  while (Screen* s = nav.find_if([&listed](Screen* s) {
           return (dynamic_cast<ConversationScreen*>(s) || dynamic_cast<NewChatScreen*>(s) ||
                   dynamic_cast<ChatScreen*>(s)) &&
                  !listed(s);
         }))
    going.emplace_back(s);
  for (const wxWeakRef<Screen>& s : going) {
    if (!s || (s.get() != field && !nav.may_close(s.get()))) continue;
    nav.close(s.get());
  }
  gochat();
}

// ---- the chat screen ----

void ChatOpener::chat_screen() {
  auto* screen = new ChatScreen(&w_, *this);
  Screen* login = dynamic_cast<ChatLoginScreen*>(chatpanel());
  // The finished login gives its place to the chat screen only while it is on top; a screen the
  // user has opened over it is not replaced.
  if (login && w_.navigator().current() == login) {
    w_.navigator().replace(screen);
  } else {
    w_.navigator().push(screen);
  }
  // Comes last because refresh_channels() returns at once when no chat screen is open to hold the
  // rows.
  refresh_channels();
}

std::string ChatOpener::format_channel_name(const chat::Channel& channel) const {
  // Without a known account name the comparison is with "", so the user's own nickname is listed
  // among the others.
  return chat_ui::format_channel_name(channel, g.accountname.get().value_or(""));
}

void ChatOpener::refresh_channels() {
  chat::ClientPtr client = g.chatbot.get();
  // Tested before the client, so that a refresh with no chat screen open does not bring up the
  // login question.
  if (!channels()) return;
  if (!client) {
    offer_login();
    return;
  }
  // What the sync loop has gathered: no network here.
  std::vector<std::shared_ptr<chat::Channel>> list;
  for (auto& c : client->invitations()) list.push_back(std::make_shared<chat::Channel>(std::move(c)));
  for (auto& c : client->channels()) list.push_back(std::make_shared<chat::Channel>(std::move(c)));
  // The stored list and the rows must keep the same order, since open_chat() uses a row's number
  // as an index into this list. With two invitations, row 2 is the first entry of channels().
  g.chatchannels.set(list);
  ListView* rows = channels();
  rows->DeleteAllItems();
  set_accessible_name(rows, "Channels.");
  for (const auto& c : list) rows->AppendItem(format_channel_name(*c));
  if (!list.empty()) rows->Focus(0);
  // The focus moves only when the chat screen is on top, so a refresh does not pull it away from a
  // conversation opened above.
  if (w_.navigator().current() == chatpanel()) rows->SetFocus();
}

void ChatOpener::open_chat(long index, bool created_by_me) {
  // A negative index has to be caught before the cast, which would turn -1 into the largest
  // std::size_t.
  std::optional<std::shared_ptr<chat::Channel>> entry =
      index < 0 ? std::nullopt : g.chatchannels.at(static_cast<std::size_t>(index));
  chat::ClientPtr client = g.chatbot.get();
  auto* screen = dynamic_cast<ChatScreen*>(chatpanel());
  if (!entry || !*entry || !screen) return;
  if (!client) {
    offer_login();
    return;
  }
  const chat::Channel channel = **entry;
  // A channel the user has just created opens without the question, whatever its member_state
  // says.
  if (channel.member_state == chat::MemberState::invited && !created_by_me) {
    std::string question = chat_ui::invitation_question(channel, format_channel_name(channel));
    std::optional<int> answer = show_dialog(question, "Question.", wxYES_NO);
    std::string url = channel.channel_url;
    if (answer == wxYES) {
      act(
          *screen, [client, url] { return client->accept_invitation(url); },
          [this, url](ChatScreen* s, chat::Channel joined) {
            // After a logout the channels are another account's.
            if (!action_account_current()) return Outcome::none();
            // The joined channel takes the place of the invitation's entry, so row numbers and
            // list positions stay in step. A new object is stored and the old one left unchanged
            // for whoever still holds it.
            g.chatchannels.update([&](auto& list) {
              for (auto& c : list)
                if (c && c->channel_url == url) c = std::make_shared<chat::Channel>(joined);
            });
            // The conversation opens only over the chat screen it was asked on.
            if (s) load_history(joined);
            return Outcome::none();
          },
          [](ChatScreen*, std::exception_ptr e) { return Outcome::failed(e, "I couldn't accept the invitation."); });
    } else {
      act(
          *screen, [client, url] { client->decline_invitation(url); },
          [this, url](ChatScreen*) {
            if (action_account_current()) remove_channel(url);
            return Outcome::none();
          },
          [](ChatScreen*, std::exception_ptr e) { return Outcome::failed(e, "I couldn't decline the invitation."); });
    }
    return;
  }
  load_history(channel);
}

void ChatOpener::load_history(const chat::Channel& channel) {
  auto* screen = dynamic_cast<ChatScreen*>(chatpanel());
  chat::ClientPtr client = g.chatbot.get();
  if (!screen || !client) return;
  std::string url = channel.channel_url;
  // The request works on copies of the client and the address. The conversation opens only once
  // the messages are there, so a failure leaves the user on the chat screen with channelurl_
  // unchanged.
  load_async(
      *screen, [client, url] { return client->history(url); },
      [this, url](ChatScreen&, std::vector<chat::Message> messages) {
        auto* conversation = new ConversationScreen(&w_, *this, url, messages);
        w_.navigator().push(conversation);
        // Only now that the list exists may the callbacks reach it.
        channelurl_ = url;
      },
      [](ChatScreen&, std::exception_ptr e) { send_error2(e, "Messages could not be retrieved."); },
      LoadOptions{"Loading the conversation."});
}

void ChatOpener::newchat() {
  auto* screen = new NewChatScreen(&w_, *this);
  w_.navigator().push(screen);
}

void ChatOpener::created(const chat::Channel& channel) {
  // Goes to the front here and to row 0 below, which is what lets open_chat(0, true) find the new
  // channel. Both insertions must use the same position.
  g.chatchannels.update([&](auto& list) { list.insert(list.begin(), std::make_shared<chat::Channel>(channel)); });
  if (channels()) {
    channels()->InsertItem(0, format_channel_name(channel));
    channels()->Focus(0);
  }
  open_chat(0, true);
}

void ChatOpener::remove_channel(const std::string& channel_url) {
  // Searching and erasing happen in one update, so the position cannot shift between them. The
  // position is then used to delete the matching row; -1 means the channel was not in the list and
  // the rows stay as they are.
  long index = g.chatchannels.update([&](auto& list) -> long {
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i] && list[i]->channel_url == channel_url) {
        list.erase(list.begin() + static_cast<long>(i));
        return static_cast<long>(i);
      }
    }
    return -1;
  });
  if (index >= 0 && channels()) channels()->DeleteItem(index);
}

// ---- the event callbacks ----

void ChatOpener::on_ui(long generation, std::function<void()> fn) {
  // generation is compared when the work runs, not when it is queued, so work queued before a
  // sign-out is dropped after it.
  run_on_ui([this, alive = alive_, generation, fn = std::move(fn)] {
    if (!*alive || !app_window_ptr() || generation != generation_) return;
    fn();
  });
}

void ChatOpener::put_on_top(const std::string& text) {
  // Callers must have made sure that a conversation is open, as take_arrivals() does through its
  // `open` flag, since convo() gives null otherwise.
  ListView* list = convo();
  list->InsertItem(0, text);
  // A flood must not grow the list without end.
  while (list->GetItemCount() > kConversationRowsKept) list->DeleteItem(list->GetItemCount() - 1);
  // The user reading the list keeps their row; anywhere else, the newest
  // row is the one the list shows when they come to it.
  if (wxWindow::FindFocus() != list) list->Focus(0);
}

namespace {
// The flood's clock: seconds that only go forward.
double flood_clock() {
  using namespace std::chrono;
  // With the system clock, setting the time back would keep old lines inside Flood's one-second
  // window and hold up speech until the clock caught up.
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

void ChatOpener::arrive(long generation, chat_ui::Arrival arrival) {
  // add() answers true for the first arrival since the last take, so 200 events in a burst queue
  // one take_arrivals() and not 200.
  if (arrivals_.add(generation, std::move(arrival))) on_ui(generation, [this, generation] { take_arrivals(generation); });
}

void ChatOpener::take_arrivals(long generation) {
  chat_ui::Arrivals::Taken taken = arrivals_.take(generation);
  // One reading serves the whole batch. With a limit of five and nothing spoken in the last
  // second, 20 messages give five spoken lines and 15 held back.
  double now = flood_clock();
  bool changed = false;
  for (const chat_ui::Arrival& a : taken.arrivals) {
    // Caught per arrival, so one that fails does not cost the rest of the batch.
    try {
      bool open = channelurl_ == a.channel_url && convo();
      switch (a.kind) {
        case chat_ui::Arrival::Kind::message:
          if (open) {
            put_on_top(a.row);
            changed = true;
          }
          // Once one message is held, admit() refuses the rest of the batch as well, so no newer
          // message is spoken ahead of the count. The row above is added either way.
          if (flood_.admit(now)) {
            play(cue("chat"));
            speak(open ? a.spoken : a.elsewhere);
          } else {
            flood_.hold_message(a.channel_url);
          }
          break;
        case chat_ui::Arrival::Kind::invitation:
          if (flood_.admit(now)) {
            speak(a.elsewhere);
          } else {
            flood_.hold_invitations();
          }
          break;
        case chat_ui::Arrival::Kind::member:
          if (!open) break;
          // Members and typing share a separate allowance, so they use up none of the messages'
          // lines. A refused one is not counted for later; for a member the row still tells it.
          if (presence_flood_.admit(now)) speak(a.spoken);
          put_on_top(a.row);
          changed = true;
          break;
        case chat_ui::Arrival::Kind::typing:
          // `open` is tested first, so typing in other channels takes nothing from the allowance.
          if (!open || !presence_flood_.admit(now)) break;
          speak(a.spoken);
          play(cue("typing"));
          break;
      }
    } catch (...) {
      log_callback_failure(a.kind == chat_ui::Arrival::Kind::typing ? "typing" : "message");
    }
  }
  // These were pushed out of the full queue before this take. They are added after the loop
  // because holding them earlier would make admit() refuse every message of the batch.
  for (const auto& [url, count] : taken.messages_counted) flood_.hold_message(url, count);
  if (taken.invitations_counted > 0) flood_.hold_invitations(taken.invitations_counted);
  if (changed) w_.Refresh();
  if (flood_.holding()) {
    if (!flood_timer_) {
      flood_timer_ = std::make_unique<wxTimer>(&w_);
      w_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { tell_held_back(); }, flood_timer_->GetId());
    }
    // Starting a running wxTimer begins its interval anew, so batches arriving less than 250 ms
    // apart would keep putting off the tick.
    if (!flood_timer_->IsRunning()) flood_timer_->Start(250);
  }
}

void ChatOpener::tell_held_back() {
  // Gives no lines while the last second is full; the timer then keeps running and tries again 250
  // ms later. Once the lines are out nothing is held, and the timer stops.
  std::vector<std::string> lines =
      flood_.due(flood_clock(), [this](const std::string& url) { return channel_name(url); });
  if (!flood_.holding() && flood_timer_) flood_timer_->Stop();
  if (lines.empty()) return;
  play(cue("chat"));
  for (std::size_t i = 0; i < lines.size(); ++i) speak(lines[i], i == 0);
}

std::string ChatOpener::channel_name(const std::string& channel_url) const {
  chat::ClientPtr client = g.chatbot.get();
  // An empty name, here or for a channel that is not found, makes messages_count_line() say "a
  // chat channel".
  if (!client) return "";
  // What the sync loop published last: no waiting on it.
  for (const auto& list : {client->channels(), client->invitations()}) {
    for (const chat::Channel& c : list)
      if (c.channel_url == channel_url) return format_channel_name(c);
  }
  return "";
}

void ChatOpener::forget_arrivals() {
  // Callers raise generation_ first, so that events still carrying the old number are refused from
  // here on. Flood knows no generations and has to be emptied by hand.
  arrivals_.reset(generation_);
  flood_.clear();
  presence_flood_.clear();
  if (flood_timer_) flood_timer_->Stop();
}

void ChatOpener::new_messagee(long generation, chat::MessageEvent event) {
  if (!event.user) event.user = chat::User{"", "System"};
  // Runs on the chat thread, so it builds texts and leaves windows alone. A failure is logged here
  // and does not travel up into the client that called.
  try {
    chat_ui::Said said = chat_ui::said(event);
    arrive(generation, {chat_ui::Arrival::Kind::message, event.channel_url, said.row(), said.spoken(),
                        said.elsewhere()});
  } catch (...) {
    log_callback_failure("message");
  }
}

void ChatOpener::invited(long generation, const chat::InviteEvent& event) {
  // take_arrivals() uses nothing but the last text for an invitation, so the row and the spoken
  // text stay empty.
  arrive(generation, {chat_ui::Arrival::Kind::invitation, event.channel_url, "", "", chat_ui::invitations_line(1)});
}

void ChatOpener::user_joined(long generation, const chat::MemberEvent& event) {
  member_event(generation, event.user.nickname + " joined the chat.", event.channel_url);
}

void ChatOpener::user_left(long generation, const chat::MemberEvent& event) {
  member_event(generation, event.user.nickname + " left the chat.", event.channel_url);
}

void ChatOpener::member_event(long generation, std::string text, std::string channel_url) {
  // The same text serves as row and as speech; the last one is empty because nothing is said of
  // members while their channel is not open.
  arrive(generation, {chat_ui::Arrival::Kind::member, std::move(channel_url), text, text, ""});
}

void ChatOpener::user_typing(long generation, const chat::TypingEvent& event) {
  // The row is empty because typing is spoken without leaving a trace in the conversation.
  arrive(generation,
         {chat_ui::Arrival::Kind::typing, event.channel_url, "", event.user.nickname + " is typing.", ""});
}

}  // namespace chat_ui

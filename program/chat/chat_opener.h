#pragma once
// The main window's opener for chat: the way in from the home screen's
// chat button (login, the chat thread, the ready poll), the chat screen of
// channels, the new conversation screen, the conversation screen with its
// typing indication, and the chat client's event callbacks. The screens
// are objects of their own; the opener names what others reach and asks
// the navigator for it.
//
// Threads: the chat client's sync loop runs on the chat thread and calls
// the callbacks there; each adds its event to the arrivals, and the UI
// thread takes all that waits at once, checks that the client is still the
// signed-in one and that the channel is still the open one before it
// touches a list. A flood is spoken a few lines a second, the rest told as
// a count. What the user asks of the server is an action (action.h;
// messages in the outbox's order), what a screen shows is a load
// (loader.h), and the typing indicator goes through the outbox untold.
// Logout signs out of chat and ends the chat thread (`signout`).

#include <wx/weakref.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/chat/client.h"
#include "program/core/routes.h"
#include "program/chat/chat_model.h"
#include "program/chat/outbox.h"

class AppWindow;
class Screen;
class ListView;
class wxTimer;
class wxTimerEvent;

namespace chat_ui {

class ChatOpener : public ChatRoutes {
 public:
  explicit ChatOpener(AppWindow& window);
  ~ChatOpener() override;

  // ---- login and the chat thread ----
  // The home screen's chat button: the chat screen when a client exists,
  // else the chat login screen (or what to set when no server is set).
  void gochat() override;
  // After a successful sign-in (UI thread): keeps the client, relabels the
  // chat button, registers the callbacks, starts the chat thread and the
  // ready poll.
  void loginchat(chat::ClientPtr client);
  // The ready poll's tick: opens the chat screen once the client is ready.
  void good(wxTimerEvent& event);
  // "Close." of the login and chat screens: back home, focus on the button.
  void closechat();
  // Logout: signs out of chat, ends the chat thread, forgets the channels.
  void signout();
  // Asked of the chat screens when chat has stopped under them (the
  // server ended the session, or the chat thread failed): says so and
  // offers to log in again, which closes the chat screens. What the user
  // typed (`typed`) is never lost: it stays in its field while that stays
  // (`field`, the screen that holds it; null for none), otherwise it goes
  // to the clipboard and the journal, which is said. Any other chat screen
  // holding a line the user typed asks "Discard what you wrote?" before it
  // goes, and stays with its line on No.
  void offer_login(const std::string& typed = "", Screen* field = nullptr);

  // ---- the chat screen ----
  void chat_screen();
  // Rebuilds `chatchannels` and the rows from what the client knows.
  void refresh_channels();
  // The row text of a channel, for the logged-in Reddit account.
  std::string format_channel_name(const chat::Channel& channel) const;
  // Opens entry `index` of `chatchannels`: asks first about an invitation
  // (not for one the user just created).
  void open_chat(long index, bool created_by_me = false);
  // The new conversation screen.
  void newchat();
  // A channel was created: first entry and row, then opened.
  void created(const chat::Channel& channel);
  // Drops the channel's entry and row (a left or declined channel).
  void remove_channel(const std::string& channel_url);

  // ---- the event callbacks (chat thread) ----
  void new_messagee(long generation, chat::MessageEvent event);
  void invited(long generation, const chat::InviteEvent& event);
  void user_joined(long generation, const chat::MemberEvent& event);
  void user_left(long generation, const chat::MemberEvent& event);
  void user_typing(long generation, const chat::TypingEvent& event);

  chat_ui::Outbox& outbox() { return outbox_; }

  // The chat login screen, then the chat screen (the same name for both).
  Screen* chatpanel() const;
  ListView* channels() const;
  Screen* hatpanel() const;  // the new conversation screen
  ListView* convo() const;   // the conversation screen's list
  // The open conversation's channel address; empty optional: none.
  const std::optional<std::string>& channelurl() const { return channelurl_; }
  // The conversation screen of `channel_url` closed: arrivals of that
  // channel are no longer put on its list.
  void conversation_closed(const std::string& channel_url);
  std::unique_ptr<wxTimer> ctimer;

  // The most rows a conversation list keeps; older ones go from its end.
  static constexpr long kConversationRowsKept = 1000;

 private:
  void run_demn(chat::ClientPtr client);
  void chat_thread_ended(const chat::ClientPtr& client, bool signed_out);
  void load_history(const chat::Channel& channel);
  // Someone came or went: said and put on top of their open channel.
  void member_event(long generation, std::string text, std::string channel_url);
  // Hands an arrival of the chat thread on to the UI thread.
  void arrive(long generation, chat_ui::Arrival arrival);
  // UI thread: what arrived meanwhile, heard and shown.
  void take_arrivals(long generation);
  // UI thread: the counts of what was not spoken, once they may be.
  void tell_held_back();
  // A channel's name as its row on the chat screen reads.
  std::string channel_name(const std::string& channel_url) const;
  // A new sign-in or a sign-out: nothing of the last one is told.
  void forget_arrivals();
  // A row on top of the open conversation, with the focus rule.
  void put_on_top(const std::string& text);
  // Runs `fn` on the UI thread while `generation` is still the signed-in client's.
  void on_ui(long generation, std::function<void()> fn);

  // How long the opener's end waits for the chat thread, which stop() cuts
  // short.
  static constexpr std::chrono::seconds kThreadEndLimit{5};

  AppWindow& w_;
  // False once the opener is destroyed: calls handed to the UI thread
  // before then find it gone. Read and written on the UI thread only.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  chat_ui::Outbox outbox_;
  // Counts sign-ins and sign-outs: a callback of an earlier client finds
  // it moved on and does nothing. UI thread.
  long generation_ = 0;
  chat_ui::Arrivals arrivals_;
  // What is spoken of messages and invitations; of people who come, go and
  // type. UI thread.
  chat_ui::Flood flood_;
  chat_ui::Flood presence_flood_;
  std::unique_ptr<wxTimer> flood_timer_;
  // Set once the conversation's list exists, so arrivals may reach it.
  std::optional<std::string> channelurl_;
};

}  // namespace chat_ui

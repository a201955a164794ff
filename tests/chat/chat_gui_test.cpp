// Chat through the real main window under Xvfb, against the fake
// homeserver: what the user hears, where the focus goes, what the screen
// reader reads, and what the server received.

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dialog.h>

#include <cstdio>
#include <thread>

#include "appglobals/appglobals.h"
#include "platform/chat/client.h"
#include "platform/sound/sound.h"
#include "platform/speech/speech.h"
#include "program/chat/chat_screen.h"
#include "program/chat/chat_opener.h"
#include "program/chat/conversation_screen.h"
#include "program/chat/login_screen.h"
#include "program/chat/new_chat_screen.h"
#include "program/toolkit/a11y.h"
#include "program/core/action.h"
#include "program/core/discard_guard.h"
#include "program/keeping/journal.h"
#include "program/toolkit/desktop.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/frame/prompt.h"
#include "program/core/settings.h"
#include "program/core/ui_call.h"
#include "program/window/mywin.h"
#include "tests/support/channel_state.h"
#include "tests/support/fake_homeserver.h"
#include "tests/support/gui/gui.h"
#include "tests/support/kept_note.h"

using namespace chat_ui;

namespace {

using appglobals::g;
using testing_support::FakeHomeserver;
using testing_support::member_state_name;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string clipboard_text() {
  wxClipboardLocker lock;
  wxTextDataObject data;
  if (!lock || !wxTheClipboard->GetData(data)) return "";
  return data.GetText().utf8_string();
}

std::vector<std::string> texts(ListView* list) {
  std::vector<std::string> out;
  for (long i = 0; list && i < list->GetItemCount(); ++i) out.push_back(list->GetItemText(i));
  return out;
}

class Chat : public testing::Test {
 protected:
  void SetUp() override {
    speech::select("record:" + speech_file());
    sound::select("record:" + sound_file());
    std::filesystem::remove(speech_file());
    std::filesystem::remove(sound_file());
    hs_.add_user("alice", "alice-pw", "alice");
    hs_.add_user("bob", "bob-pw", "bob");
    hs_.add_user("carol", "carol-pw", "carol");
    saved_ = settings::get();
    settings::Settings s = saved_;
    s.chat_server = hs_.base_url();
    settings::replace(s);
    g.accountname.set("alice");
    g.pack.set("default");
    g.msp.set(true);
    g.homelist.set({"Drafts."});
    w().home.setup_main();
  }
  void TearDown() override {
    set_message_box_for_tests({});
    // Logout: the chat is signed out with the account.
    w().navigator().clear();
    EXPECT_TRUE(w().chat.outbox().wait_idle(gui_test::kLimit));
    EXPECT_EQ(g.chatbot.get(), nullptr);
    settings::replace(saved_);
    g.msp.set(false);
  }

  static window::Mywin& w() { return gui_test::main_window(); }
  static std::string speech_file() { return (gui_test::scratch_folder() / "chat-speech").string(); }
  static std::string sound_file() { return (gui_test::scratch_folder() / "chat-sound").string(); }
  std::vector<std::string> spoken() const {
    std::vector<std::string> out;
    for (const auto& s : speech::read_recording(speech_file())) out.push_back(s.text);
    return out;
  }
  std::vector<std::string> played() const {
    std::vector<std::string> out;
    for (const auto& p : sound::read_recording(sound_file())) out.push_back(p.path);
    return out;
  }
  void forget_heard() {
    std::filesystem::remove(speech_file());
    std::filesystem::remove(sound_file());
  }
  bool heard(const std::string& text, gui_test::Millis timeout = gui_test::kLimit) {
    return gui_test::pump_until(
        [&] {
          auto s = spoken();
          return std::find(s.begin(), s.end(), text) != s.end();
        },
        timeout);
  }
  template <class S>
  S* current() const {
    return dynamic_cast<S*>(w().navigator().current());
  }
  template <class S>
  S* wait_current(gui_test::Millis timeout = gui_test::kLimit) const {
    gui_test::pump_until([&] { return current<S>() != nullptr; }, timeout);
    return current<S>();
  }
  bool focus_is(wxWindow* window) const {
    return gui_test::pump_until([&] { return wxWindow::FindFocus() == window; });
  }

  // From the home screen's chat button to the chat screen.
  ChatScreen* sign_in() {
    gui_test::focus(w().home.chatbtn());
    gui_test::press(WXK_RETURN);
    ChatLoginScreen* login = wait_current<ChatLoginScreen>();
    if (!login) return nullptr;
    gui_test::focus(login->password_field());
    gui_test::type_text("alice-pw");
    gui_test::press(WXK_RETURN);
    return wait_current<ChatScreen>();
  }
  // The conversation of row `row` of the chat screen.
  ConversationScreen* open_row(ChatScreen* chat, long row) {
    chat->list()->Focus(row);
    gui_test::focus(chat->list());
    gui_test::press(WXK_RETURN);
    return wait_current<ConversationScreen>();
  }
  // Signed in, in a direct conversation with bob.
  struct Direct {
    std::string room;
    ChatScreen* chat = nullptr;
    ConversationScreen* conv = nullptr;
  };
  Direct open_direct() {
    Direct d;
    d.room = hs_.create_room("bob", {"alice"});
    d.chat = sign_in();
    if (d.chat) d.conv = open_row(d.chat, 0);
    return d;
  }
  // The sync loop is back in a long poll: what happens now is news.
  void idle() { ASSERT_TRUE(hs_.wait_for_waiting_syncs(1)); }

  FakeHomeserver hs_;
  settings::Settings saved_;
};

TEST_F(Chat, WithoutAServerTheButtonSaysWhatToSet) {
  settings::Settings s = settings::get();
  s.chat_server = "";
  settings::replace(s);
  w().chat.gochat();
  EXPECT_TRUE(heard(
      "Chat is not set up.: No chat server is set. Add a line chat_server = followed by your chat server's address "
      "(starting with https://) to settings.conf in the data folder, or set QUORVA_CHAT_SERVER, then start Quorva "
      "For Reddit again."));
  EXPECT_EQ(w().navigator().current(), w().home.homepanel());
}

TEST_F(Chat, LoggingInWithAWrongPasswordThenTheRightOne) {
  gui_test::focus(w().home.chatbtn());
  gui_test::press(WXK_RETURN);
  ChatLoginScreen* login = wait_current<ChatLoginScreen>();
  ASSERT_NE(login, nullptr);
  EXPECT_EQ(u8(login->name_field()->GetValue()), "alice");
  EXPECT_TRUE(focus_is(login->name_field()));
  EXPECT_EQ(accessible_name(login->password_field()), "Please enter your password to log in to Reddit Chat.");
  forget_heard();
  gui_test::press(WXK_F1);
  EXPECT_TRUE(heard(
      "Enter your Reddit chat Password into the text box provided, then tab to the login button and press enter on "
      "it. Quorva will take a few moments while it loads your chat data."));

  gui_test::focus(login->password_field());
  gui_test::type_text("wrong");
  gui_test::press(WXK_RETURN);
  EXPECT_TRUE(heard("Did you miss type?: That doesn't look like the correct password!"));
  EXPECT_EQ(current<ChatLoginScreen>(), login);
  EXPECT_EQ(u8(login->password_field()->GetValue()), "wrong");
  EXPECT_EQ(g.chatbot.get(), nullptr);
  EXPECT_EQ(w().home.chatbtn()->GetLabel(), "Log Into Chat.");

  login->password_field()->ChangeValue("");
  gui_test::type_text("alice-pw");
  auto entered = Clock::now();
  gui_test::press(WXK_RETURN);
  ChatScreen* chat = wait_current<ChatScreen>();
  ASSERT_NE(chat, nullptr);
  std::printf("chat: Enter on the password to the chat screen: %.0f ms\n",
              std::chrono::duration<double, std::milli>(Clock::now() - entered).count());
  EXPECT_EQ(w().home.chatbtn()->GetLabel(), "Open chat.");
  EXPECT_NE(g.chatbot.get(), nullptr);
  EXPECT_EQ(g.gtg.get(), 1);
  EXPECT_EQ(accessible_name(chat->list()), "Channels.");
  EXPECT_TRUE(focus_is(chat->list()));
  // The login screen is gone; Close goes home, to the chat button.
  EXPECT_EQ(w().navigator().depth(), 2u);
  auto logins = hs_.requests("POST", "/login");
  ASSERT_EQ(logins.size(), 2u);
  EXPECT_EQ(logins[1].body["identifier"]["user"], "alice");

  gui_test::focus(chat->list());
  for (int i = 0; i < 3; ++i) gui_test::press(WXK_TAB);
  gui_test::press(WXK_SPACE);
  EXPECT_TRUE(gui_test::pump_until([&] { return w().navigator().current() == w().home.homepanel(); }));
  EXPECT_TRUE(focus_is(w().home.chatbtn()));
  EXPECT_EQ(w().home.chatbtn()->GetLabel(), "Open chat.");
  // Signed in already: the button opens the chat screen at once.
  gui_test::press(WXK_RETURN);
  EXPECT_NE(wait_current<ChatScreen>(), nullptr);
  EXPECT_EQ(hs_.requests("POST", "/login").size(), 2u);
}

// Each field is read with its own name; once signed in, while the chat
// gets ready, the focus stays where Enter was pressed (a disabled field
// would hand it to another control, which the screen reader would then
// announce), and nothing more can be typed or sent.
TEST_F(Chat, TheLoginFieldsAreNamedAndTheFocusStaysWhileTheChatGetsReady) {
  gui_test::focus(w().home.chatbtn());
  gui_test::press(WXK_RETURN);
  ChatLoginScreen* login = wait_current<ChatLoginScreen>();
  ASSERT_NE(login, nullptr);
  ASSERT_TRUE(focus_is(login->name_field()));
  gui_test::Node tree = gui_test::atspi_tree();
  auto named = [&](const std::string& role, const std::string& name) {
    return tree.find([&](const gui_test::Node& n) { return n.role == role && n.name == name && n.labels.empty(); });
  };
  EXPECT_NE(named("text", "Please enter your username."), nullptr);
  EXPECT_NE(named("password text", "Please enter your password to log in to Reddit Chat."), nullptr);
  EXPECT_EQ(gui_test::accessibility_problems(tree), std::vector<std::string>{});

  hs_.hold("GET", "/sync");
  gui_test::focus(login->password_field());
  ASSERT_TRUE(focus_is(login->password_field()));
  gui_test::type_text("alice-pw");
  gui_test::press(WXK_RETURN);
  ASSERT_TRUE(gui_test::pump_until([] { return g.chatbot.get() != nullptr; }));
  ASSERT_TRUE(hs_.wait_held());
  EXPECT_EQ(current<ChatLoginScreen>(), login);
  EXPECT_EQ(wxWindow::FindFocus(), login->password_field());
  EXPECT_EQ(u8(login->password_field()->GetValue()), "");
  EXPECT_FALSE(login->password_field()->IsEditable());
  EXPECT_FALSE(login->name_field()->IsEnabled());
  for (wxWindow* c : login->GetChildren())
    if (auto* b = dynamic_cast<wxButton*>(c); b && b->GetLabel() == "Login.") {
      EXPECT_FALSE(b->IsEnabled());
    }
  hs_.release("GET", "/sync");
  EXPECT_NE(wait_current<ChatScreen>(), nullptr);
  EXPECT_EQ(hs_.requests("POST", "/login").size(), 1u);
}

TEST_F(Chat, WithNoChannelsTheListIsEmptyAndFocused) {
  ChatScreen* chat = sign_in();
  ASSERT_NE(chat, nullptr);
  EXPECT_EQ(chat->list()->GetItemCount(), 0);
  EXPECT_EQ(chat->list()->GetFirstSelected(), -1);
  EXPECT_EQ(accessible_name(chat->list()), "Channels.");
  EXPECT_TRUE(focus_is(chat->list()));
  EXPECT_EQ(g.chatchannels.size(), 0u);
}

TEST_F(Chat, TheChatScreenListsInvitationsFirstAndReadsItsRows) {
  std::string named = hs_.create_room("bob", {"alice"}, "Book club");
  std::string direct = hs_.create_room("bob", {"alice"});
  hs_.post_message(direct, "bob", "later");
  std::string invite = hs_.create_room("carol", {});
  hs_.invite(invite, "carol", "alice");
  ChatScreen* chat = sign_in();
  ASSERT_NE(chat, nullptr);
  EXPECT_EQ(texts(chat->list()),
            (std::vector<std::string>{"Conversation with carol", "Conversation with bob", "Book club"}));
  EXPECT_EQ(chat->list()->GetFocusedItem(), 0);
  ASSERT_EQ(g.chatchannels.size(), 3u);
  EXPECT_EQ((*g.chatchannels.at(0))->channel_url, invite);
  (void)named;

  gui_test::Node tree = gui_test::atspi_tree();
  const gui_test::Node* list = tree.find([](const gui_test::Node& n) {
    return (n.role == "table" || n.role == "list" || n.role == "list box") && n.name == "Channels.";
  });
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->row_names(),
            (std::vector<std::string>{"Conversation with carol", "Conversation with bob", "Book club"}));
  for (const char* button : {"Refresh channel list.", "New Chat.", "Close."}) {
    EXPECT_NE(tree.find([&](const gui_test::Node& n) { return n.role == "push button" && n.name == button; }),
              nullptr)
        << button;
  }
  EXPECT_EQ(gui_test::accessibility_problems(tree), std::vector<std::string>{});

  // A new invitation is announced; Refresh shows it.
  idle();
  forget_heard();
  std::string newer = hs_.create_room("bob", {}, "Surprise");
  hs_.invite(newer, "bob", "alice");
  EXPECT_TRUE(heard("You have been invited to a new chat channel. Refresh the chat list to find out more."));
  EXPECT_EQ(chat->list()->GetItemCount(), 3);
  gui_test::focus(chat->list());
  gui_test::press(WXK_TAB);
  gui_test::press(WXK_SPACE);
  EXPECT_TRUE(gui_test::pump_until([&] { return chat->list()->GetItemCount() == 4; }));
  EXPECT_EQ(chat->list()->GetItemText(0), "Surprise");
  EXPECT_TRUE(focus_is(chat->list()));
  forget_heard();
  gui_test::press(WXK_F1);
  EXPECT_TRUE(heard(
      "This is the reddit chat screen. Use your arrow keys to navigate through the chat lists, use the tab key to "
      "go to the other buttons like starting a new chat, going back to the home screen and so on."));
}

TEST_F(Chat, AConversationShowsItsPastAndWhatArrives) {
  std::string room = hs_.create_room("bob", {"alice"});
  std::string other = hs_.create_room("carol", {"alice"}, "Elsewhere");
  hs_.post_message(room, "bob", "first");
  hs_.post_message(room, "alice", "second");
  ChatScreen* chat = sign_in();
  ASSERT_NE(chat, nullptr);
  ASSERT_EQ(texts(chat->list()), (std::vector<std::string>{"Conversation with bob", "Elsewhere"}));
  ConversationScreen* conv = open_row(chat, 0);
  ASSERT_NE(conv, nullptr);
  EXPECT_EQ(texts(conv->list()), (std::vector<std::string>{"alice: second", "bob: first"}));
  EXPECT_EQ(conv->list()->GetFocusedItem(), 0);
  EXPECT_TRUE(focus_is(conv->list()));
  EXPECT_EQ(w().chat.channelurl(), std::optional<std::string>(room));

  // Arriving while the user reads the list: on top, their row kept.
  conv->list()->Focus(1);
  idle();
  forget_heard();
  hs_.post_message(room, "bob", "third");
  ASSERT_TRUE(heard("bob says: third"));
  EXPECT_EQ(texts(conv->list()), (std::vector<std::string>{"bob: third", "alice: second", "bob: first"}));
  EXPECT_EQ(conv->list()->GetFocusedItem(), 2);
  EXPECT_EQ(played(), std::vector<std::string>{"sounds/packs/default/chat.ogg"});

  // Arriving while the user writes: the newest row becomes the list's row,
  // the caret stays in the field.
  gui_test::focus(conv->entry());
  idle();
  hs_.post_message(room, "bob", "", {{"org.quorva.snoomoji", "DOGE"}});
  ASSERT_TRUE(heard("bob says: Emoji: DOGE"));
  EXPECT_EQ(conv->list()->GetItemText(0), "bob: Emoji: DOGE");
  EXPECT_EQ(conv->list()->GetFocusedItem(), 0);
  EXPECT_TRUE(conv->list()->IsSelected(0));
  EXPECT_TRUE(focus_is(conv->entry()));

  // Another channel: only the cue and who wrote.
  idle();
  forget_heard();
  hs_.post_message(other, "carol", "psst");
  ASSERT_TRUE(heard("New message from carol."));
  EXPECT_EQ(conv->list()->GetItemCount(), 4);
  EXPECT_EQ(played(), std::vector<std::string>{"sounds/packs/default/chat.ogg"});

  // Typing, arriving, leaving.
  idle();
  forget_heard();
  hs_.set_typing(room, "bob", true);
  ASSERT_TRUE(heard("bob is typing."));
  EXPECT_TRUE(gui_test::pump_until([&] { return !played().empty(); }));
  EXPECT_EQ(played(), std::vector<std::string>{"sounds/packs/default/typing.ogg"});
  idle();
  hs_.set_typing(other, "carol", true);
  idle();
  hs_.join(room, "carol");
  ASSERT_TRUE(heard("carol joined the chat."));
  idle();
  hs_.leave(room, "carol");
  ASSERT_TRUE(heard("carol left the chat."));
  EXPECT_EQ(texts(conv->list())[0], "carol left the chat.");
  EXPECT_EQ(texts(conv->list())[1], "carol joined the chat.");
  auto all = spoken();
  EXPECT_EQ(std::count(all.begin(), all.end(), "carol is typing."), 0);

  // Without sounds: the same words and rows, no cue.
  g.pack.set("No sounds.");
  idle();
  forget_heard();
  hs_.post_message(room, "bob", "quietly");
  ASSERT_TRUE(heard("bob says: quietly"));
  EXPECT_EQ(texts(conv->list())[0], "bob: quietly");
  EXPECT_EQ(played(), std::vector<std::string>{});
  g.pack.set("default");

  // The rows over AT-SPI.
  gui_test::Node tree = gui_test::atspi_tree();
  const gui_test::Node* list = tree.find([](const gui_test::Node& n) {
    return (n.role == "table" || n.role == "list" || n.role == "list box") && n.name == "Conversation.";
  });
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->row_names(), texts(conv->list()));
  EXPECT_EQ(gui_test::accessibility_problems(tree), std::vector<std::string>{});
}

TEST_F(Chat, SendingAndTheTypingIndication) {
  auto [room, chat, conv] = open_direct();
  ASSERT_NE(conv, nullptr);
  // A channel without messages: an empty list, nothing marked, focused.
  EXPECT_EQ(conv->list()->GetItemCount(), 0);
  EXPECT_EQ(conv->list()->GetFirstSelected(), -1);
  EXPECT_TRUE(focus_is(conv->list()));
  gui_test::focus(conv->entry());
  gui_test::type_text("hello");
  EXPECT_TRUE(gui_test::pump_until([&] { return hs_.typing(room) == std::set<std::string>{"alice"}; }));
  forget_heard();
  gui_test::press(WXK_RETURN);
  EXPECT_TRUE(heard("alice says: hello"));
  EXPECT_EQ(conv->list()->GetItemText(0), "alice: hello");
  EXPECT_EQ(u8(conv->entry()->GetValue()), "");
  EXPECT_TRUE(focus_is(conv->entry()));
  ASSERT_EQ(hs_.messages(room).size(), 1u);
  EXPECT_EQ(hs_.messages(room)[0].second["body"], "hello");
  // Withdrawn within a second of the last keystroke; clearing the field
  // after the send told the server nothing.
  EXPECT_TRUE(gui_test::pump_until([&] { return hs_.typing(room).empty(); }));
  auto starts = [&] {
    int n = 0;
    for (const auto& r : hs_.requests("PUT", "/rooms/" + room + "/typing/"))
      if (r.body.value("typing", false)) ++n;
    return n;
  };
  EXPECT_EQ(starts(), 1);

  // Enter on an empty field sends an empty message.
  gui_test::press(WXK_RETURN);
  EXPECT_TRUE(gui_test::pump_until([&] { return hs_.messages(room).size() == 2u; }));
  EXPECT_EQ(hs_.messages(room)[1].second["body"], "");

  // Typing, then Back at once (Yes to losing the line): the indication is
  // withdrawn on the way out.
  gui_test::type_text("abc");
  EXPECT_TRUE(gui_test::pump_until([&] { return hs_.typing(room) == std::set<std::string>{"alice"}; }));
  EXPECT_EQ(starts(), 2);
  std::vector<std::string> asked;
  set_message_box_for_tests([&](const std::string& message, const std::string& caption, long) {
    asked.push_back(caption + " " + message);
    return wxYES;
  });
  conv->backchat();
  EXPECT_EQ(asked, std::vector<std::string>{"Confirmation. Discard what you wrote?"});
  EXPECT_TRUE(gui_test::pump_until([&] { return hs_.typing(room).empty(); }));
  EXPECT_EQ(current<ChatScreen>(), chat);
  EXPECT_TRUE(focus_is(chat->list()));
  EXPECT_EQ(w().chat.channelurl(), std::nullopt);

  // Closed: its messages reach no list.
  idle();
  forget_heard();
  hs_.post_message(room, "bob", "too late");
  EXPECT_TRUE(heard("New message from bob."));
}

// Many events crossing from the chat thread while the user types: every
// row arrives once, newest on top, and the field keeps what was typed.
TEST_F(Chat, ABurstOfMessagesWhileTheUserTypes) {
  auto [room, chat, conv] = open_direct();
  ASSERT_NE(conv, nullptr);
  gui_test::focus(conv->entry());
  idle();
  std::thread bob([&, room = room] {
    for (int i = 0; i < 100; ++i) hs_.post_message(room, "bob", "m" + std::to_string(i));
  });
  gui_test::type_text("typing along");
  bob.join();
  EXPECT_TRUE(gui_test::pump_until([&] { return conv->list()->GetItemCount() == 100; }));
  std::vector<std::string> expected;
  for (int i = 99; i >= 0; --i) expected.push_back("bob: m" + std::to_string(i));
  EXPECT_EQ(texts(conv->list()), expected);
  EXPECT_EQ(u8(conv->entry()->GetValue()), "typing along");
  EXPECT_EQ(conv->list()->GetFocusedItem(), 0);
}

// A server that pours out thousands of messages and hundreds of
// invitations: a few lines a second are spoken and the rest told as
// counts, so every message and invitation is accounted for once; the open
// conversation shows the newest rows; F1 afterwards is heard whole.
TEST_F(Chat, AFloodIsSpokenAFewLinesASecondAndTheRestCounted) {
  std::string other = hs_.create_room("carol", {"alice"}, "Elsewhere");
  auto [room, chat, conv] = open_direct();
  ASSERT_NE(conv, nullptr);
  ASSERT_EQ(w().chat.channelurl(), std::optional<std::string>(room));
  hs_.set_timeline_limit(5000);
  gui_test::focus(conv->entry());
  idle();
  forget_heard();
  constexpr int kHere = 1200, kThere = 800, kInvites = 150;
  std::thread flood([&, room = room] {
    for (int i = 0; i < kHere; ++i) hs_.post_message(room, "bob", "m" + std::to_string(i));
    for (int i = 0; i < kThere; ++i) hs_.post_message(other, "carol", "n" + std::to_string(i));
    for (int i = 0; i < kInvites; ++i) hs_.invite(hs_.create_room("carol", {}), "carol", "alice");
  });
  // Each message and invitation once: spoken alone or within a count.
  long said_alone = 0, messages = 0, invitations = 0;
  auto tally = [&] {
    said_alone = messages = invitations = 0;
    const std::string invited = "You have been invited to ";
    for (const std::string& line : spoken()) {
      long n = 0;
      if (line.rfind("bob says: ", 0) == 0 || line == "New message from carol.") {
        ++said_alone;
        ++messages;
      } else if (std::sscanf(line.c_str(), "%ld new message", &n) == 1) {
        messages += n;
      } else if (line == invited + "a new chat channel. Refresh the chat list to find out more.") {
        ++invitations;
      } else if (line.rfind(invited, 0) == 0 && std::sscanf(line.c_str() + invited.size(), "%ld", &n) == 1) {
        invitations += n;
      }
    }
    return messages >= kHere + kThere && invitations >= kInvites;
  };
  bool all = gui_test::pump_until(tally, 120000ms);
  flood.join();
  ASSERT_TRUE(all) << messages << " messages, " << invitations << " invitations";
  EXPECT_EQ(messages, kHere + kThere);
  EXPECT_EQ(invitations, kInvites);
  // A few a second: thousands spoken one by one would take many minutes.
  EXPECT_LT(said_alone, (kHere + kThere) / 4);
  std::vector<std::string> lines = spoken();
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.find(" new messages in ") != std::string::npos; }),
            lines.end());
  // The newest on top, and no more rows than a conversation keeps.
  EXPECT_TRUE(gui_test::pump_until(
      [&] { return conv->list()->GetItemText(0) == "bob: m" + std::to_string(kHere - 1); }));
  EXPECT_LE(conv->list()->GetItemCount(), ChatOpener::kConversationRowsKept);
  EXPECT_EQ(u8(conv->entry()->GetValue()), "");
  // Quiet again: the help is heard whole, nothing cuts it off.
  forget_heard();
  gui_test::focus(conv->list());
  gui_test::press(WXK_F1);
  // Every message was counted above: what the loop still holds is handed on,
  // and the help is all there is.
  ASSERT_TRUE(gui_test::pump_until([&] { return !spoken().empty(); }));
  ASSERT_TRUE(gui_test::pump_posted());
  ASSERT_EQ(spoken().size(), 1u);
  EXPECT_NE(spoken()[0].find("This is the conversation screen."), std::string::npos) << spoken()[0];
}

TEST_F(Chat, LeavingAfterAConfirmation) {
  std::string keep = hs_.create_room("carol", {"alice"}, "Keep");
  std::string room = hs_.create_room("bob", {"alice"}, "Go");
  ChatScreen* chat = sign_in();
  ASSERT_NE(chat, nullptr);
  ASSERT_EQ(texts(chat->list()), (std::vector<std::string>{"Go", "Keep"}));
  ConversationScreen* conv = open_row(chat, 0);
  ASSERT_NE(conv, nullptr);
  std::vector<std::string> asked;
  int answer = wxNO;
  set_message_box_for_tests([&](const std::string& message, const std::string& caption, long) {
    asked.push_back(caption + " " + message);
    return answer;
  });
  conv->leavechat();
  EXPECT_EQ(asked, std::vector<std::string>{"Confirmation. Are you sure you wish to leave the chat?"});
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(actions_running(), 0);
  EXPECT_TRUE(w().chat.outbox().wait_idle(gui_test::kLimit));
  EXPECT_EQ(hs_.membership(room, "alice"), "join");
  EXPECT_EQ(current<ConversationScreen>(), conv);

  // A line typed and not sent would go with the conversation: asked
  // first, and No stays in the chat with it.
  conv->entry()->ChangeValue("one more thing");
  std::vector<int> answers = {wxYES, wxNO};
  asked.clear();
  set_message_box_for_tests([&](const std::string& message, const std::string& caption, long) {
    asked.push_back(caption + " " + message);
    return answers.size() >= asked.size() ? answers[asked.size() - 1] : static_cast<int>(wxNO);
  });
  conv->leavechat();
  EXPECT_EQ(asked, (std::vector<std::string>{"Confirmation. Are you sure you wish to leave the chat?",
                                             "Confirmation. Discard what you wrote?"}));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(actions_running(), 0);
  EXPECT_TRUE(w().chat.outbox().wait_idle(gui_test::kLimit));
  EXPECT_EQ(hs_.membership(room, "alice"), "join");
  EXPECT_EQ(current<ConversationScreen>(), conv);
  EXPECT_EQ(u8(conv->entry()->GetValue()), "one more thing");
  set_message_box_for_tests([&](const std::string& message, const std::string& caption, long) {
    asked.push_back(caption + " " + message);
    return answer;
  });

  // Yes to both: left.
  answer = wxYES;
  conv->leavechat();
  EXPECT_EQ(wait_current<ChatScreen>(), chat);
  EXPECT_EQ(hs_.membership(room, "alice"), "leave");
  EXPECT_EQ(texts(chat->list()), std::vector<std::string>{"Keep"});
  ASSERT_EQ(g.chatchannels.size(), 1u);
  EXPECT_EQ((*g.chatchannels.at(0))->channel_url, keep);
  EXPECT_TRUE(focus_is(chat->list()));
  EXPECT_EQ(w().chat.channelurl(), std::nullopt);
}

TEST_F(Chat, InvitationsAreAcceptedOrDeclined) {
  std::string first = hs_.create_room("bob", {}, "From Bob");
  hs_.post_message(first, "bob", "welcome aboard");
  hs_.invite(first, "bob", "alice");
  std::string second = hs_.create_room("carol", {}, "From Carol");
  hs_.invite(second, "carol", "alice");
  std::string joined = hs_.create_room("bob", {"alice"}, "Joined");
  ChatScreen* chat = sign_in();
  ASSERT_NE(chat, nullptr);
  ASSERT_EQ(texts(chat->list()), (std::vector<std::string>{"From Carol", "From Bob", "Joined"}));
  std::vector<std::string> asked;
  int answer = wxNO;
  set_message_box_for_tests([&](const std::string& message, const std::string& caption, long) {
    asked.push_back(caption + " " + message);
    return answer;
  });
  // No: declined, its row and entry gone, the others still line up.
  chat->list()->Focus(0);
  gui_test::focus(chat->list());
  gui_test::press(WXK_RETURN);
  EXPECT_TRUE(gui_test::pump_until([&] { return chat->list()->GetItemCount() == 2; }));
  EXPECT_EQ(asked, std::vector<std::string>{"Question. You have been invited to From Carol by carol. Would you like "
                                            "to accept the invitation?"});
  EXPECT_EQ(hs_.membership(second, "alice"), "leave");
  EXPECT_EQ(texts(chat->list()), (std::vector<std::string>{"From Bob", "Joined"}));
  EXPECT_EQ((*g.chatchannels.at(1))->channel_url, joined);
  EXPECT_EQ(current<ChatScreen>(), chat);

  // Yes: joined, and the conversation opens with its past.
  answer = wxYES;
  ConversationScreen* conv = open_row(chat, 0);
  ASSERT_NE(conv, nullptr);
  EXPECT_EQ(hs_.membership(first, "alice"), "join");
  EXPECT_EQ(conv->list()->GetItemText(0), "bob: welcome aboard");
  EXPECT_EQ(member_state_name(*(*g.chatchannels.at(0))), "joined");
  conv->backchat();
  ASSERT_EQ(wait_current<ChatScreen>(), chat);
  // Opening it again asks nothing.
  asked.clear();
  EXPECT_NE(open_row(chat, 0), nullptr);
  EXPECT_EQ(asked, std::vector<std::string>{});
}

TEST_F(Chat, StartingDirectAndGroupConversations) {
  std::string old = hs_.create_room("bob", {"alice"}, "Old");
  ChatScreen* chat = sign_in();
  ASSERT_NE(chat, nullptr);
  gui_test::focus(chat->list());
  gui_test::press(WXK_TAB);
  gui_test::press(WXK_TAB);
  gui_test::press(WXK_SPACE);
  NewChatScreen* create = wait_current<NewChatScreen>();
  ASSERT_NE(create, nullptr);
  EXPECT_TRUE(focus_is(create->names_field()));
  // A name nobody has: the screen stays as it was.
  gui_test::type_text("nobody");
  forget_heard();
  create->createchatt();
  EXPECT_TRUE(gui_test::pump_until([&] {
    for (const std::string& s : spoken())
      if (s.find("Your chat could not be created. Did you enter everyone's name correctly?") != std::string::npos)
        return true;
    return false;
  }));
  EXPECT_EQ(current<NewChatScreen>(), create);
  EXPECT_EQ(u8(create->names_field()->GetValue()), "nobody");

  create->names_field()->ChangeValue("bob");
  create->createchatt();
  ConversationScreen* conv = wait_current<ConversationScreen>();
  ASSERT_NE(conv, nullptr);
  ASSERT_EQ(hs_.rooms().size(), 2u);
  std::string direct = hs_.rooms()[1];
  EXPECT_EQ(conv->channel_url(), direct);
  EXPECT_EQ(hs_.membership(direct, "bob"), "invite");
  conv->backchat();
  ASSERT_EQ(wait_current<ChatScreen>(), chat);
  EXPECT_EQ(texts(chat->list()), (std::vector<std::string>{"Conversation with bob", "Old"}));
  EXPECT_EQ(chat->list()->GetFocusedItem(), 0);

  // A group, named in the prompt; a cancelled name makes nothing.
  chat->list()->SetFocus();
  w().chat.newchat();
  create = wait_current<NewChatScreen>();
  ASSERT_NE(create, nullptr);
  create->names_field()->ChangeValue(" carol , bob,,");
  create->group_box()->SetValue(true);
  gui_test::when_dialog<mkm>("Please enter a name for the group.", [](mkm*) {
    gui_test::press(WXK_ESCAPE);
  });
  create->createchatt();
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(actions_running(), 0);
  EXPECT_TRUE(w().chat.outbox().wait_idle(gui_test::kLimit));
  EXPECT_EQ(hs_.rooms().size(), 2u);
  EXPECT_EQ(current<NewChatScreen>(), create);
  gui_test::when_dialog<mkm>("Please enter a name for the group.", [](mkm*) {
    gui_test::type_text("Pals");
    gui_test::press(WXK_RETURN);
  });
  create->createchatt();
  conv = wait_current<ConversationScreen>();
  ASSERT_NE(conv, nullptr);
  ASSERT_EQ(hs_.rooms().size(), 3u);
  std::string group = hs_.rooms()[2];
  EXPECT_EQ(hs_.room_name(group), "Pals");
  EXPECT_EQ(hs_.membership(group, "carol"), "invite");
  EXPECT_EQ(hs_.membership(group, "bob"), "invite");
  conv->backchat();
  ASSERT_EQ(wait_current<ChatScreen>(), chat);
  EXPECT_EQ(texts(chat->list()), (std::vector<std::string>{"Pals", "Conversation with bob", "Old"}));
  EXPECT_EQ((*g.chatchannels.at(2))->channel_url, old);
}

// The new-chat screen's names are typed text: in the journal, asked about
// before "Close" throws them away (No keeps the screen, the names, the
// focus; Yes closes). A create holds them: a key that would change them
// says so, a second "Create." and "Close" are refused aloud and send or
// ask nothing, and the journal holds the create's text alone. Refused,
// the names take edits again and the journal holds them as the field's;
// created, the screen closes asking nothing and the names leave the
// journal. What the server got: one create a press that was not refused.
TEST_F(Chat, TheNewChatScreenKeepsAsksAndHoldsItsNamesAndCreatesOnce) {
  std::vector<std::string> asked;
  int answer = wxNO;
  set_message_box_for_tests([&](const std::string& message, const std::string& caption, long) {
    asked.push_back(caption + " " + message);
    return answer;
  });
  const std::string question = "Confirmation. Discard what you wrote?";
  ChatScreen* chat = sign_in();
  ASSERT_NE(chat, nullptr);
  journal::reset_for_tests();
  auto open_typed = [] {
    std::vector<std::pair<std::string, bool>> out;
    for (const journal::Text& t : journal::open_texts()) out.emplace_back(t.typed, t.in_flight);
    return out;
  };
  using Open = std::vector<std::pair<std::string, bool>>;
  auto button = [](Screen* s, const std::string& label) -> wxButton* {
    for (wxWindow* c : s->GetChildren())
      if (auto* b = dynamic_cast<wxButton*>(c); b && u8(b->GetLabel()) == label) return b;
    return nullptr;
  };
  auto press = [](wxButton* b) {
    ASSERT_NE(b, nullptr);
    gui_test::focus(b);
    ASSERT_TRUE(gui_test::pump_until([b] { return wxWindow::FindFocus() == b; }));
    gui_test::press(WXK_SPACE);
  };

  w().chat.newchat();
  NewChatScreen* create = wait_current<NewChatScreen>();
  ASSERT_NE(create, nullptr);
  ASSERT_TRUE(focus_is(create->names_field()));
  gui_test::type_text("bob");
  ASSERT_TRUE(gui_test::pump_until([&] { return open_typed() == Open{{"bob", false}}; })) << "not in the journal";

  // "Close": asked; No keeps everything.
  ASSERT_NO_FATAL_FAILURE(press(button(create, "Close")));
  ASSERT_TRUE(gui_test::pump_until([&] { return asked.size() == 1; }));
  EXPECT_EQ(asked, std::vector<std::string>{question});
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(current<NewChatScreen>(), create);
  EXPECT_EQ(u8(create->names_field()->GetValue()), "bob");

  // Held while the server has not answered.
  asked.clear();
  hs_.hold("POST", "/createRoom");
  ASSERT_NO_FATAL_FAILURE(press(button(create, "Create.")));
  ASSERT_TRUE(hs_.wait_held(1)) << "nothing was sent";
  EXPECT_EQ(open_typed(), (Open{{"bob", true}})) << "the field's names beside the create's";
  gui_test::focus(create->names_field());
  ASSERT_TRUE(focus_is(create->names_field()));
  create->names_field()->SetInsertionPointEnd();
  forget_heard();
  gui_test::type_text("x");
  gui_test::press(WXK_BACK);
  EXPECT_TRUE(heard(DiscardGuard::kHeld));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(u8(create->names_field()->GetValue()), "bob") << "a held field took a key";
  forget_heard();
  ASSERT_NO_FATAL_FAILURE(press(button(create, "Create.")));
  EXPECT_TRUE(heard(NewChatScreen::kCreating)) << "a second Create. was not refused aloud";
  forget_heard();
  ASSERT_NO_FATAL_FAILURE(press(button(create, "Close")));
  EXPECT_TRUE(heard(NewChatScreen::kCreating)) << "Close was not refused aloud";
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(asked, std::vector<std::string>{}) << "asked while the create runs";
  EXPECT_EQ(current<NewChatScreen>(), create);

  // Refused: answered once it is told and nothing runs; one create went.
  hs_.fail_next("POST", "/createRoom", 403, "M_FORBIDDEN", "not now");
  hs_.release("POST", "/createRoom");
  ASSERT_TRUE(gui_test::pump_until([] { return actions_running() == 0; }));
  EXPECT_EQ(hs_.requests("POST", "/createRoom").size(), 1u) << "a refused Create. was sent";
  EXPECT_EQ(current<NewChatScreen>(), create);
  EXPECT_TRUE(create->names_field()->IsEditable()) << "still held after the answer";
  DiscardGuard::record_all();
  EXPECT_EQ(open_typed(), (Open{{"bob", false}})) << "the names are not the field's again, once";

  // Created: the screen closes asking nothing, the names leave the journal.
  asked.clear();
  wxWeakRef<Screen> alive(create);
  ASSERT_NO_FATAL_FAILURE(press(button(create, "Create.")));
  ConversationScreen* conv = wait_current<ConversationScreen>();
  ASSERT_NE(conv, nullptr);
  EXPECT_TRUE(!alive || !w().navigator().contains(alive.get())) << "the answer did not close it";
  ASSERT_TRUE(gui_test::pump_until([] { return actions_running() == 0; }));
  EXPECT_EQ(hs_.requests("POST", "/createRoom").size(), 2u);
  EXPECT_EQ(asked, std::vector<std::string>{});
  EXPECT_TRUE(gui_test::pump_until([&] { return open_typed().empty(); })) << "created, yet in the journal";

  // Yes to the question closes it.
  conv->backchat();
  ASSERT_EQ(wait_current<ChatScreen>(), chat);
  w().chat.newchat();
  create = wait_current<NewChatScreen>();
  ASSERT_NE(create, nullptr);
  ASSERT_TRUE(focus_is(create->names_field()));
  gui_test::type_text("carol");
  ASSERT_TRUE(gui_test::pump_until([&] { return u8(create->names_field()->GetValue()) == "carol"; }));
  answer = wxYES;
  ASSERT_NO_FATAL_FAILURE(press(button(create, "Close")));
  EXPECT_EQ(wait_current<ChatScreen>(), chat);
  EXPECT_EQ(asked, std::vector<std::string>{question});
  EXPECT_TRUE(gui_test::pump_until([&] { return open_typed().empty(); })) << "Yes, yet in the journal";
  EXPECT_TRUE(journal::kept().empty());
}

TEST_F(Chat, EmojiPickerListsFortyAndSendsTheChosenOne) {
  auto [room, chat, conv] = open_direct();
  ASSERT_NE(conv, nullptr);

  std::vector<std::string> rows;
  bool focused_first = false;
  gui_test::when_dialog<emoji_l>("", [&](emoji_l* picker) {
    focused_first = picker->menu->GetFocusedItem() == 0 && wxWindow::FindFocus() == picker->menu;
    gui_test::Node tree = gui_test::atspi_tree();
    const gui_test::Node* list = tree.find([](const gui_test::Node& n) { return n.name == "Emoji's."; });
    if (list) rows = list->row_names();
    EXPECT_EQ(gui_test::accessibility_problems(tree), std::vector<std::string>{});
    gui_test::focus(picker->menu);
    gui_test::press(WXK_RETURN);
  });
  conv->emoji();
  EXPECT_TRUE(focused_first);
  ASSERT_EQ(rows.size(), 40u);
  EXPECT_EQ(rows[0], "cake");
  EXPECT_EQ(rows[15], "Snoo");
  EXPECT_EQ(rows[39], "upvote pride");
  EXPECT_TRUE(heard("alice says: Emoji: CAKE"));
  ASSERT_EQ(hs_.messages(room).size(), 1u);
  EXPECT_EQ(hs_.messages(room)[0].second["org.quorva.snoomoji"], "CAKE");

  // Row 16 is "angry"; closing the picker sends nothing.
  gui_test::when_dialog<emoji_l>("", [](emoji_l* picker) {
    picker->menu->Focus(16);
    gui_test::focus(picker->menu);
    gui_test::press(WXK_RETURN);
  });
  conv->emoji();
  EXPECT_TRUE(gui_test::pump_until([&] { return hs_.messages(room).size() == 2u; }));
  EXPECT_EQ(hs_.messages(room)[1].second["org.quorva.snoomoji"], "SNOO_ANGRY");
  gui_test::when_dialog<emoji_l>("", [](emoji_l* picker) {
    gui_test::focus(picker->menu);
    gui_test::press(WXK_ESCAPE);
  });
  conv->emoji();
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(actions_running(), 0);
  EXPECT_TRUE(w().chat.outbox().wait_idle(gui_test::kLimit));
  EXPECT_EQ(hs_.messages(room).size(), 2u);
}

constexpr const char* kInvite = "Who would you like to invite? Separate people by commas.";

TEST_F(Chat, InvitingPeopleByName) {
  auto [room, chat, conv] = open_direct();
  ASSERT_NE(conv, nullptr);
  gui_test::when_dialog<mkm>(kInvite, [](mkm*) {
    gui_test::type_text("carol");
    gui_test::press(WXK_RETURN);
  });
  conv->invitetochat();
  EXPECT_TRUE(gui_test::pump_until([&] { return hs_.membership(room, "carol") == "invite"; }));
  // Nobody named: nothing sent, nothing said.
  std::size_t sent = hs_.requests("POST", "/rooms/").size();
  forget_heard();
  gui_test::when_dialog<mkm>(kInvite, [](mkm*) {
    gui_test::press(WXK_RETURN);
  });
  conv->invitetochat();
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(actions_running(), 0);
  EXPECT_TRUE(w().chat.outbox().wait_idle(gui_test::kLimit));
  EXPECT_EQ(hs_.requests("POST", "/rooms/").size(), sent);
  EXPECT_EQ(spoken(), std::vector<std::string>{});
  // A name the server does not know: told.
  gui_test::when_dialog<mkm>(kInvite, [](mkm*) {
    gui_test::type_text("nobody");
    gui_test::press(WXK_RETURN);
  });
  conv->invitetochat();
  EXPECT_TRUE(gui_test::pump_until([&] {
    for (const std::string& s : spoken())
      if (testing_support::without_kept_note(s).find(
              "I could not send the invite. did you enter the usernames correctly?") != std::string::npos)
        return true;
    return false;
  }));
}

TEST_F(Chat, LogoutSignsOutOfChatAndEndsItsThread) {
  hs_.create_room("bob", {"alice"});
  ASSERT_NE(sign_in(), nullptr);
  chat::ClientPtr client = g.chatbot.get();
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(hs_.sessions("alice"), 1);
  w().navigator().clear();
  EXPECT_EQ(g.chatbot.get(), nullptr);
  EXPECT_TRUE(w().chat.outbox().wait_idle(gui_test::kLimit));
  EXPECT_TRUE(client->wait_stopped(0ms));
  EXPECT_EQ(hs_.sessions("alice"), 0);
  EXPECT_EQ(g.chatchannels.size(), 0u);
  // The next account's home screen logs in afresh.
  w().home.setup_main();
  EXPECT_EQ(w().home.chatbtn()->GetLabel(), "Log Into Chat.");
  w().chat.gochat();
  EXPECT_NE(wait_current<ChatLoginScreen>(), nullptr);
}

TEST_F(Chat, ASessionEndedByTheServerCanLogInAgain) {
  hs_.create_room("bob", {"alice"});
  ASSERT_NE(sign_in(), nullptr);
  idle();
  forget_heard();
  hs_.revoke_sessions("alice");
  EXPECT_TRUE(heard("You were signed out of chat. Log into chat again to go on chatting."));
  EXPECT_EQ(g.chatbot.get(), nullptr);
  EXPECT_EQ(w().home.chatbtn()->GetLabel(), "Log Into Chat.");
  w().navigator().home();
  w().chat.gochat();
  ChatLoginScreen* login = wait_current<ChatLoginScreen>();
  ASSERT_NE(login, nullptr);
  gui_test::focus(login->password_field());
  gui_test::type_text("alice-pw");
  gui_test::press(WXK_RETURN);
  EXPECT_NE(wait_current<ChatScreen>(), nullptr);
}

// Chat stopped under open chat screens: each of their actions says so,
// sends nothing, keeps what was typed, and offers to log in again.
TEST_F(Chat, AfterChatStoppedTheScreensKeepWhatWasTypedAndOfferToLogInAgain) {
  auto [room, chat, conv] = open_direct();
  ASSERT_NE(conv, nullptr);
  idle();
  hs_.revoke_sessions("alice");
  ASSERT_TRUE(heard("You were signed out of chat. Log into chat again to go on chatting."));
  ASSERT_EQ(g.chatbot.get(), nullptr);
  const std::string question =
      "Chat has stopped. Log into chat again to go on chatting. Would you like to log in now?";
  std::vector<std::string> asked;
  int answer = wxNO;
  set_message_box_for_tests([&](const std::string& message, const std::string& caption, long) {
    asked.push_back(caption + " " + message);
    return answer;
  });
  const std::size_t sent = hs_.requests("PUT", "/rooms/").size() + hs_.requests("POST", "/rooms/").size();
  struct Case {
    const char* name;
    std::function<void()> act;
  };
  const Case cases[] = {
      {"send", [&] { conv->send_chat(); }},
      {"emoji", [&] { conv->emoji(); }},
      {"leave", [&] { conv->leavechat(); }},
      {"invite", [&] { conv->invitetochat(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    asked.clear();
    conv->entry()->ChangeValue("still here");
    c.act();
    EXPECT_EQ(asked, std::vector<std::string>{question});
    EXPECT_EQ(u8(conv->entry()->GetValue()), "still here") << "what was typed stays in its field";
    EXPECT_EQ(current<ConversationScreen>(), conv);
  }
  // Back on the chat screen (Yes to losing the line still there), its
  // list and its new conversation too.
  asked.clear();
  answer = wxYES;
  conv->backchat();
  ASSERT_EQ(wait_current<ChatScreen>(), chat);
  EXPECT_EQ(asked, std::vector<std::string>{"Confirmation. Discard what you wrote?"});
  answer = wxNO;
  asked.clear();
  chat->list()->Focus(0);
  gui_test::focus(chat->list());
  gui_test::press(WXK_RETURN);
  EXPECT_TRUE(gui_test::pump_until([&] { return asked.size() == 1; }));
  w().chat.refresh_channels();
  EXPECT_EQ(asked, (std::vector<std::string>{question, question}));
  EXPECT_EQ(current<ChatScreen>(), chat);
  EXPECT_EQ(hs_.requests("PUT", "/rooms/").size() + hs_.requests("POST", "/rooms/").size(), sent)
      << "nothing was sent";

  // Yes: what was typed goes to the clipboard, said, and the chat screens
  // give way to the login screen.
  w().chat.newchat();
  auto* fresh = wait_current<NewChatScreen>();
  ASSERT_NE(fresh, nullptr);
  fresh->names_field()->ChangeValue("bob, carol");
  copy_to_clipboard("");
  journal::reset_for_tests();
  forget_heard();
  asked.clear();
  answer = wxYES;
  fresh->createchatt();
  EXPECT_EQ(asked, std::vector<std::string>{question});
  EXPECT_EQ(clipboard_text(), "bob, carol");
  EXPECT_TRUE(heard(Outcome::kKeptNote));
  ASSERT_EQ(journal::kept().size(), 1u) << "kept past the clipboard, should the process end first";
  EXPECT_EQ(journal::kept()[0].typed, "bob, carol");
  ChatLoginScreen* login = wait_current<ChatLoginScreen>();
  ASSERT_NE(login, nullptr);
  EXPECT_EQ(w().navigator().find<ChatScreen>(), nullptr);
  EXPECT_EQ(w().navigator().find<NewChatScreen>(), nullptr);
  EXPECT_EQ(w().navigator().find<ConversationScreen>(), nullptr);
  gui_test::focus(login->password_field());
  gui_test::type_text("alice-pw");
  gui_test::press(WXK_RETURN);
  EXPECT_NE(wait_current<ChatScreen>(), nullptr);
}

// Chat stopped under a line typed in a conversation: Yes to logging in
// asks about the line first, and No keeps the conversation with it under
// the login screen. Logged in again and back in it, the line goes through
// the new session.
TEST_F(Chat, ALineKeptThroughTheLogInOfferIsSentAfterLoggingInAgain) {
  auto [room, chat, conv] = open_direct();
  ASSERT_NE(conv, nullptr);
  idle();
  hs_.revoke_sessions("alice");
  ASSERT_TRUE(heard("You were signed out of chat. Log into chat again to go on chatting."));
  ASSERT_EQ(g.chatbot.get(), nullptr);
  wxWeakRef<ConversationScreen> kept(conv);
  conv->entry()->ChangeValue("still here");
  std::vector<std::string> asked;
  set_message_box_for_tests([&](const std::string& message, const std::string& caption, long) {
    asked.push_back(caption + " " + message);
    // Yes to logging in, No to losing the line.
    return asked.size() == 1 ? static_cast<int>(wxYES) : static_cast<int>(wxNO);
  });
  conv->emoji();
  EXPECT_EQ(asked, (std::vector<std::string>{
                       "Chat has stopped. Log into chat again to go on chatting. Would you like to log in now?",
                       "Confirmation. Discard what you wrote?"}));
  ChatLoginScreen* login = wait_current<ChatLoginScreen>();
  ASSERT_NE(login, nullptr);
  ASSERT_TRUE(kept) << "No closed the conversation";
  EXPECT_EQ(w().navigator().find<ChatScreen>(), nullptr) << "the old session's chat screen stayed";
  gui_test::focus(login->password_field());
  gui_test::type_text("alice-pw");
  gui_test::press(WXK_RETURN);
  ChatScreen* again = wait_current<ChatScreen>();
  ASSERT_NE(again, nullptr);
  // "Close." of the chat screen comes back to the line, the focus on the
  // conversation.
  w().chat.closechat();
  ASSERT_EQ(current<ConversationScreen>(), kept.get());
  EXPECT_TRUE(gui_test::pump_until([&] {
    wxWindow* f = wxWindow::FindFocus();
    return f && kept->IsDescendant(f);
  }));
  EXPECT_EQ(u8(kept->entry()->GetValue()), "still here");
  const std::size_t sent = hs_.requests("PUT", "/rooms/").size();
  kept->send_chat();
  EXPECT_TRUE(gui_test::pump_until([&] { return hs_.requests("PUT", "/rooms/").size() > sent; }));
  EXPECT_EQ(u8(kept->entry()->GetValue()), "");
  EXPECT_TRUE(heard("alice says: still here"));
}

// The chat thread writes into its opener: the opener waits for it to end
// before it goes, and what the thread handed over late finds it gone.
TEST_F(Chat, AnOpenerEndsItsChatThreadBeforeItGoes) {
  std::string room = hs_.create_room("bob", {"alice"});
  chat::ClientPtr client = hs_.sign_in("alice", "alice-pw");
  ASSERT_NE(client, nullptr);
  {
    ChatOpener opener(w());
    opener.loginchat(client);
    ASSERT_TRUE(hs_.wait_for_waiting_syncs(1));
    // A message on its way through the callbacks as the opener goes.
    hs_.post_message(room, "bob", "one last word");
  }
  EXPECT_TRUE(client->wait_stopped(0ms)) << "the chat thread outlived its opener";
  EXPECT_EQ(g.chatbot.get(), nullptr);
  // What the thread handed to the UI thread runs before a call posted
  // now, and finds the opener gone (AddressSanitizer sees any touch).
  bool after = false;
  run_on_ui([&after] { after = true; });
  EXPECT_TRUE(gui_test::pump_until([&] { return after; }));
  w().home.setup_main();
}

}  // namespace

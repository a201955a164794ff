// The chat screens' texts and the typing indication's timing.

#include <gtest/gtest.h>

#include "program/chat/chat_model.h"

namespace {

using chat::User;

chat::Channel channel(std::string name, std::vector<std::string> nicks) {
  chat::Channel c;
  c.channel_url = "!r:x";
  c.name = std::move(name);
  for (auto& n : nicks) c.members.push_back(User{"@" + n + ":x", n});
  return c;
}

TEST(ChatModel, ChannelRowText) {
  struct Case {
    chat::Channel channel;
    std::string row;
  };
  std::vector<Case> cases{
      {channel("Book club", {"me", "bob"}), "Book club"},
      {channel("", {"me", "bob"}), "Conversation with bob"},
      {channel("", {"bob", "me"}), "Conversation with bob"},
      {channel("", {"me"}), "Conversation with deleted user."},
      {channel("", {}), "Conversation with deleted user."},
      {channel("", {"Me", "bob"}), "Conversation with Me and bob"},
      {channel("", {"me", "bob", "carol"}), "Conversation with bob and carol"},
      {channel("", {"bob", "me", "carol", "dave"}), "Conversation with bob, carol and 1 other"},
      {channel("", {"a", "b", "me", "c", "d", "e"}), "Conversation with a, b and 3 others."},
  };
  for (const Case& c : cases) EXPECT_EQ(chat_ui::format_channel_name(c.channel, "me"), c.row) << c.row;
}

TEST(ChatModel, ConversationRowsAndWhatAMessageSays) {
  chat::Message text{User{"@bob:x", "bob"}, "hello", std::nullopt, "$1", 0};
  chat::Message emoji{User{"@bob:x", "bob"}, "", std::string("SNOO_HUG"), "$2", 0};
  chat::Message system{std::nullopt, "maintenance tonight", std::nullopt, "$3", 0};
  chat::Message empty{User{"@bob:x", "bob"}, "", std::nullopt, "$4", 0};
  EXPECT_EQ(chat_ui::conversation_row(text), "bob: hello");
  EXPECT_EQ(chat_ui::conversation_row(emoji), "bob: Emoji: SNOO_HUG");
  EXPECT_EQ(chat_ui::conversation_row(system), "System: maintenance tonight");
  EXPECT_EQ(chat_ui::conversation_row(empty), "bob: ");

  struct Case {
    chat::MessageEvent event;
    std::string row, spoken, elsewhere;
  };
  std::vector<Case> cases{
      {{User{"@bob:x", "bob"}, "hi", std::nullopt, "!r", "$1"}, "bob: hi", "bob says: hi", "New message from bob."},
      {{User{"@bob:x", "bob"}, "", std::string("CAKE"), "!r", "$2"},
       "bob: Emoji: CAKE",
       "bob says: Emoji: CAKE",
       "New message from bob."},
      {{std::nullopt, "note", std::nullopt, "!r", "$3"}, "System: note", "System says: note",
       "New message from System."},
      {{User{"@bob:x", "bob"}, "", std::nullopt, "!r", "$4"}, "bob: ", "bob says: ", "New message from bob."},
  };
  for (const Case& c : cases) {
    chat_ui::Said s = chat_ui::said(c.event);
    EXPECT_EQ(s.row(), c.row);
    EXPECT_EQ(s.spoken(), c.spoken);
    EXPECT_EQ(s.elsewhere(), c.elsewhere);
  }
}

TEST(ChatModel, InvitationQuestion) {
  chat::Channel c = channel("", {"carol"});
  c.member_state = chat::MemberState::invited;
  c.inviter = User{"@carol:x", "carol"};
  c.last_message = chat::Message{User{"@dave:x", "dave"}, "come in", std::nullopt, "$1", 0};
  EXPECT_EQ(chat_ui::invitation_question(c, "Conversation with carol"),
            "You have been invited to Conversation with carol by carol. The last message in this channel was from "
            "dave and reads: come in. Would you like to accept the invitation?");
  c.last_message.reset();
  EXPECT_EQ(chat_ui::invitation_question(c, "Room"),
            "You have been invited to Room by carol. Would you like to accept the invitation?");
  c.inviter.reset();
  c.last_message = chat::Message{std::nullopt, "no sender", std::nullopt, "$2", 0};
  EXPECT_EQ(chat_ui::invitation_question(c, "Room"),
            "You have been invited to Room. Would you like to accept the invitation?");
}

TEST(ChatModel, GroupNamesLoseOnlyTheirSpaces) {
  struct Case {
    std::string typed;
    std::vector<std::string> names;
  };
  std::vector<Case> cases{
      {"", {}},
      {"  alice , bob,, carol  ", {"alice", "bob", "carol"}},
      {"alice,\tbob", {"alice", "\tbob"}},
      {"bob, bob", {"bob", "bob"}},
      {" , ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(chat_ui::split_group_names(c.typed), c.names) << c.typed;
}

TEST(ChatModel, TypingIndication) {
  // Each step: a change or a tick at a time, and whether the indicator goes
  // out (change) or is withdrawn (tick).
  struct Step {
    char what;  // 'c' change, 't' tick, 's' sent
    double at;
    bool acts;
  };
  std::vector<std::vector<Step>> scripts{
      // The first keystroke sends at once; keystrokes 0.3 s apart send nothing more.
      {{'c', 100.0, true}, {'c', 100.3, false}, {'t', 100.5, false}, {'c', 100.6, false}, {'t', 101.0, false},
       {'t', 101.5, true}},
      // A tick exactly half a second after the last change withdraws it.
      {{'c', 10.0, true}, {'t', 10.5, true}},
      // After a send the next tick withdraws; the next change starts afresh.
      {{'c', 5.0, true}, {'s', 5.1, false}, {'t', 5.5, true}, {'c', 5.6, true}},
      {{'c', 5.0, true}, {'s', 5.1, false}, {'c', 5.2, true}},
  };
  for (std::size_t n = 0; n < scripts.size(); ++n) {
    chat_ui::TypingState t;
    for (const Step& s : scripts[n]) {
      bool acted = false;
      if (s.what == 'c') acted = t.changed(s.at);
      if (s.what == 't') acted = t.tick(s.at);
      if (s.what == 's') t.sent();
      EXPECT_EQ(acted, s.acts) << "script " << n << " at " << s.at;
    }
  }
}

}  // namespace

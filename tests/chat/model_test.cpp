// The chat screens' texts and the typing indication's timing.

#include <gtest/gtest.h>

#include <map>

#include "program/chat/chat_model.h"

using namespace chat_ui;

namespace {

using chat::User;

// Every channel built here has the same url, and each nick n becomes a member with the id "@n:x"
// and the nick n, in the order given. An empty name makes the row fall back on the members.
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
  // The user's own nick is left out wherever it stands in the list, and the comparison minds case,
  // so "Me" stays beside "bob". Up to two others are named and the rest counted: six members less
  // "me" leave five, so "a, b and 3 others." Final periods are part of the expected text.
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
  // The braces fill by position: sender, text, then emoji, so a message with an emoji has an empty
  // text and one without has nullopt in third place.
  chat::Message text{User{"@bob:x", "bob"}, "hello", std::nullopt, "$1", 0};
  chat::Message emoji{User{"@bob:x", "bob"}, "", std::string("SNOO_HUG"), "$2", 0};
  // A message with no sender is shown as coming from "System".
  chat::Message system{std::nullopt, "maintenance tonight", std::nullopt, "$3", 0};
  // With neither text nor emoji the row still keeps the sender, the colon and the space after it.
  chat::Message empty{User{"@bob:x", "bob"}, "", std::nullopt, "$4", 0};
  EXPECT_EQ(chat_ui::conversation_row(text), "bob: hello");
  EXPECT_EQ(chat_ui::conversation_row(emoji), "bob: Emoji: SNOO_HUG");
  EXPECT_EQ(chat_ui::conversation_row(system), "System: maintenance tonight");
  EXPECT_EQ(chat_ui::conversation_row(empty), "bob: ");

  struct Case {
    chat::MessageEvent event;
    // The third text names the sender alone, so nothing of what was written is given away in it.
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
    // One call works out all three texts, so they agree on the sender, and "System" stands in for
    // a missing one in each.
    chat_ui::Said s = chat_ui::said(c.event);
    EXPECT_EQ(s.row(), c.row);
    EXPECT_EQ(s.spoken(), c.spoken);
    EXPECT_EQ(s.elsewhere(), c.elsewhere);
  }
}

TEST(ChatModel, InvitationQuestion) {
  // The channel has no name of its own; the question uses the title passed as second argument just
  // as it is, which is why "Room" can appear below.
  chat::Channel c = channel("", {"carol"});
  c.member_state = chat::MemberState::invited;
  c.inviter = User{"@carol:x", "carol"};
  c.last_message = chat::Message{User{"@dave:x", "dave"}, "come in", std::nullopt, "$1", 0};
  EXPECT_EQ(chat_ui::invitation_question(c, "Conversation with carol"),
            "You have been invited to Conversation with carol by carol. The last message in this channel was from "
            "dave and reads: come in. Would you like to accept the invitation?");
  // Without a last message its whole sentence is dropped, while the inviter is still named.
  c.last_message.reset();
  EXPECT_EQ(chat_ui::invitation_question(c, "Room"),
            "You have been invited to Room by carol. Would you like to accept the invitation?");
  c.inviter.reset();
  // A last message that has text but no sender is left out as well, since the sentence needs
  // someone to say it was from. With the inviter gone, " by carol" goes too.
  c.last_message = chat::Message{std::nullopt, "no sender", std::nullopt, "$2", 0};
  EXPECT_EQ(chat_ui::invitation_question(c, "Room"),
            "You have been invited to Room. Would you like to accept the invitation?");
}

// Commas part the names, spaces at either end are trimmed and empty pieces dropped. Order and
// duplicates are kept, and a tab counts as part of the name, so ",\tbob" gives "\tbob".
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
    // Seconds, handed in by the caller; the state is driven by these times alone, so the test
    // needs no waiting.
    double at;
    bool acts;
  };
  // In the first script the last change is at 100.6, so the tick at 101.0 comes 0.4 s later and
  // does nothing, while the one at 101.5 comes 0.9 s later and withdraws. The exact half second is
  // tried with 10.0 and 10.5 because binary floating point holds both without rounding.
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
    // Each script starts from a fresh state, so its first change must act.
    chat_ui::TypingState t;
    for (const Step& s : scripts[n]) {
      bool acted = false;
      if (s.what == 'c') acted = t.changed(s.at);
      if (s.what == 't') acted = t.tick(s.at);
      // A send gives no result to check, so its steps expect false; its effect shows in the step
      // that follows.
      if (s.what == 's') t.sent();
      EXPECT_EQ(acted, s.acts) << "script " << n << " at " << s.at;
    }
  }
}

}  // namespace

namespace {

// What a run of arrivals at the given times makes the flood say: the lines
// spoken ("say" for one let through), in order.
struct Step {
  double at;
  enum { message, invitation, tick } what;
  std::string channel = "!a";
};

// Plays the steps in order: a tick collects the lines that are due, and any other step asks to be
// admitted and is held back if refused. The flood belongs to the caller, who can look at what it
// still holds afterwards.
std::vector<std::string> run(chat_ui::Flood& flood, const std::vector<Step>& steps) {
  std::vector<std::string> said;
  // The flood knows channels by url and gets their names through this. "Elsewhere." ends in a
  // period so that a doubled one would show in the spoken line.
  auto name_of = [](const std::string& url) { return url == "!a" ? std::string("Book club") : std::string("Elsewhere."); };
  for (const Step& s : steps) {
    if (s.what == Step::tick) {
      for (auto& line : flood.due(s.at, name_of)) said.push_back(line);
    } else if (flood.admit(s.at)) {
      said.push_back("say");
    } else if (s.what == Step::message) {
      flood.hold_message(s.channel);
    } else {
      flood.hold_invitations();
    }
  }
  return said;
}

}  // namespace

TEST(ChatFlood, AFewLinesASecondThenOneCountForTheRest) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> said;
  };
  // All n messages share one time, so they compete for the same second's allowance.
  auto burst = [](double at, int n, std::string channel = "!a") {
    std::vector<Step> out;
    for (int i = 0; i < n; ++i) out.push_back({at, Step::message, channel});
    return out;
  };
  auto join = [](std::vector<std::vector<Step>> parts) {
    std::vector<Step> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // Messages and invitations draw on one allowance of five. In the two-channel case one message of
  // "!a" and three of "!b" are held, hence 4. In the waiting case the message at 1.0 is refused
  // although a second has passed, because one is still held; it joins the count, making 2, and the
  // message at 1.2 is admitted once the tick has emptied it.
  const std::vector<Case> cases{
      {"a quiet channel: every message", {{0.0, Step::message}, {0.5, Step::message}, {2.0, Step::message}},
       {"say", "say", "say"}},
      {"five at once: all", burst(0.0, 5), {"say", "say", "say", "say", "say"}},
      {"forty at once: five, then the count once a second is over",
       join({burst(0.0, 40), {{0.5, Step::tick}, {1.0, Step::tick}, {1.1, Step::tick}}}),
       {"say", "say", "say", "say", "say", "35 new messages in Book club."}},
      {"one held back", join({burst(0.0, 6), {{1.0, Step::tick}}}),
       {"say", "say", "say", "say", "say", "1 new message in Book club."}},
      {"held back in two channels", join({burst(0.0, 6), burst(0.1, 3, "!b"), {{1.0, Step::tick}}}),
       {"say", "say", "say", "say", "say", "4 new messages in 2 channels."}},
      {"a channel named with its period", join({burst(0.0, 5), burst(0.0, 2, "!b"), {{1.0, Step::tick}}}),
       {"say", "say", "say", "say", "say", "2 new messages in Elsewhere."}},
      {"nothing new is spoken while a count waits: it comes first",
       join({burst(0.0, 6), {{1.0, Step::message}, {1.0, Step::tick}, {1.2, Step::message}}}),
       {"say", "say", "say", "say", "say", "2 new messages in Book club.", "say"}},
      {"invitations: one is the usual sentence, more are counted",
       {{0.0, Step::invitation}, {0.0, Step::invitation}, {0.0, Step::invitation}, {0.0, Step::invitation},
        {0.0, Step::invitation}, {0.0, Step::invitation}, {0.0, Step::invitation}, {1.5, Step::tick}},
       {"say", "say", "say", "say", "say",
        "You have been invited to 2 new chat channels. Refresh the chat list to find out more."}},
      {"messages and invitations told together",
       join({burst(0.0, 5), {{0.1, Step::message}, {0.1, Step::invitation}, {1.0, Step::tick}}}),
       {"say", "say", "say", "say", "say", "1 new message in Book club.",
        "You have been invited to a new chat channel. Refresh the chat list to find out more."}},
  };
  for (const Case& c : cases) {
    chat_ui::Flood flood;
    EXPECT_EQ(run(flood, c.steps), c.said) << c.name;
    // Each case that holds something back ends its holding with a tick, so a leftover here would
    // be a count never spoken.
    EXPECT_FALSE(flood.holding()) << c.name;
  }
  // Thousands in a second: five spoken and one count, whatever the number.
  chat_ui::Flood flood;
  std::vector<Step> steps = burst(0.0, 20000);
  steps.push_back({1.0, Step::tick});
  auto said = run(flood, steps);
  // Stops the test on a wrong size, since back() on an empty vector is undefined.
  ASSERT_EQ(said.size(), 6u);
  EXPECT_EQ(said.back(), "19995 new messages in Book club.");
}

TEST(ChatFlood, ArrivalsAreHandedOverOnceAndBounded) {
  chat_ui::Arrivals arrivals;
  // The number stands for one sign-in; add and take must pass the current one to have any effect.
  arrivals.reset(1);
  auto message = [](const std::string& url, int i) {
    return chat_ui::Arrival{chat_ui::Arrival::Kind::message, url, "bob: m" + std::to_string(i), "", ""};
  };
  // One hand-over for a run of arrivals, another after it was taken.
  EXPECT_TRUE(arrivals.add(1, message("!a", 0)));
  // The first arrival has already asked for a hand-over that was not yet taken, so this one just
  // joins it.
  EXPECT_FALSE(arrivals.add(1, message("!a", 1)));
  EXPECT_EQ(arrivals.take(1).arrivals.size(), 2u);
  EXPECT_TRUE(arrivals.add(1, message("!a", 2)));
  // An earlier sign-in's arrivals and takes count for nothing.
  EXPECT_FALSE(arrivals.add(0, message("!a", 3)));
  // The arrival added above is still waiting under 1, yet a take with the old number gets nothing.
  EXPECT_TRUE(arrivals.take(0).arrivals.empty());
  arrivals.reset(2);
  EXPECT_TRUE(arrivals.take(2).arrivals.empty());
  EXPECT_TRUE(arrivals.add(2, message("!a", 4))) << "a reset lets the next arrival be handed over";
  // Empties the queue, as one arrival left over would put the counts below off by one.
  arrivals.take(2);

  // A flood: the newest are kept, the oldest counted by channel.
  const std::size_t n = chat_ui::Arrivals::kWaitingKept + 250;
  // The first 100 go to "!b" and are the oldest, so they are the first to be pushed out.
  for (std::size_t i = 0; i < n; ++i) arrivals.add(2, message(i < 100 ? "!b" : "!a", static_cast<int>(i)));
  for (int i = 0; i < 30; ++i)
    arrivals.add(2, {chat_ui::Arrival::Kind::member, "!a", "carol joined the chat.", "", ""});
  auto taken = arrivals.take(2);
  // The index below relies on this size, so a mismatch ends the test here.
  ASSERT_EQ(taken.arrivals.size(), chat_ui::Arrivals::kWaitingKept);
  EXPECT_EQ(taken.arrivals.back().row, "carol joined the chat.");
  // The 30 member rows fill the last 30 places, so the place before them, kWaitingKept - 31, holds
  // the newest message.
  EXPECT_EQ(taken.arrivals[chat_ui::Arrivals::kWaitingKept - 31].row, "bob: m" + std::to_string(n - 1));
  std::map<std::string, long> counted(taken.messages_counted.begin(), taken.messages_counted.end());
  // In all kWaitingKept + 280 arrivals came in, so 280 were pushed out: the 100 of "!b" and then
  // 180 of "!a". Copying into a map makes the check independent of the order in which channels are
  // listed.
  EXPECT_EQ(counted, (std::map<std::string, long>{{"!a", 180}, {"!b", 100}}));
}

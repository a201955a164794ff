// Votes: which key is refused, and the ledger that settles the vote an item
// shows while its votes are in flight. The keys themselves are pressed on
// every screen in the votes GUI test and in each screen's own.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/reddit/things.h"
#include "program/core/votes.h"

namespace {

using votes::Vote;

TEST(VoteRules, RefusedOnlyWhenTheVoteIsAlreadySo) {
  struct Case {
    Vote vote;
    std::optional<bool> likes;
    bool refused;
  };
  for (const Case& c : {Case{Vote::up, true, true}, Case{Vote::up, false, false}, Case{Vote::up, std::nullopt, false},
                        Case{Vote::down, false, true}, Case{Vote::down, true, false},
                        Case{Vote::clear, std::nullopt, true}, Case{Vote::clear, true, false},
                        Case{Vote::clear, false, false}}) {
    EXPECT_EQ(votes::refused(votes::vote_rule(c.vote), c.likes), c.refused)
        << static_cast<int>(c.vote) << " on " << (c.likes ? (*c.likes ? "up" : "down") : "none");
  }
  EXPECT_STREQ(votes::vote_rule(Vote::up).refusal, "You already upvoted this comment.");
  EXPECT_STREQ(votes::vote_rule(Vote::down).refusal, "You already downvoted this comment.");
  EXPECT_STREQ(votes::vote_rule(Vote::clear).refusal, "You already cleared the vote on this comment.");
}

TEST(VoteLedger, SettlesEachItemApartInAnyOrder) {
  using Shown = std::optional<std::optional<bool>>;
  votes::VoteLedger ledger;
  long a1 = ledger.note("t1_a", std::nullopt);  // up
  long a2 = ledger.note("t1_a", true);          // then clear
  long b1 = ledger.note("t1_b", true);          // down
  EXPECT_EQ(ledger.pending(), 2u);
  EXPECT_EQ(ledger.settle("t1_a", a1, true, true), Shown()) << "a later vote of the item decides";
  EXPECT_EQ(ledger.settle("t1_b", b1, true, false), Shown(false));
  EXPECT_EQ(ledger.settle("t1_a", a2, true, std::nullopt), Shown(std::optional<bool>()));
  EXPECT_EQ(ledger.pending(), 0u);
}

// Votes pressed on an item, each answered in turn by Reddit: what the item
// must show after each answer (nothing: it keeps what it shows).
TEST(VoteLedger, ARefusedVoteLeavesTheVoteRedditHoldsUnlessALaterOneDecides) {
  using Shown = std::optional<std::optional<bool>>;
  const Shown no_vote{std::in_place};  // the item shows no vote; Shown() leaves it as it is
  struct Answer {
    int press;  // which press, counted from 0
    bool took;
    Shown shown;
  };
  struct Case {
    const char* name;
    std::optional<bool> before;               // the item's vote before the first press
    std::vector<std::optional<bool>> presses;  // the vote each press asks for
    std::vector<Answer> answers;
  };
  const Case cases[] = {
      {"refused", std::nullopt, {true}, {{0, false, no_vote}}},
      {"taken", std::nullopt, {true}, {{0, true, Shown(true)}}},
      {"a refused change keeps the old vote", false, {true}, {{0, false, Shown(false)}}},
      {"refused, then a later vote taken", std::nullopt, {true, false}, {{0, false, Shown()}, {1, true, Shown(false)}}},
      {"taken, then a later vote refused", std::nullopt, {true, false}, {{0, true, Shown()}, {1, false, Shown(true)}}},
      {"both refused", true, {false, std::nullopt}, {{0, false, Shown()}, {1, false, Shown(true)}}},
      {"the last answered first", std::nullopt, {true, false}, {{1, false, no_vote}, {0, true, Shown(true)}}},
      {"the last taken first, then overtaken", std::nullopt, {true, false},
       {{1, true, Shown(false)}, {0, true, Shown(true)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    votes::VoteLedger votes;
    std::vector<long> seq;
    std::optional<bool> shown = c.before;
    for (const auto& wanted : c.presses) {
      seq.push_back(votes.note("t3_a", shown));
      shown = wanted;
    }
    EXPECT_EQ(votes.pending(), 1u);
    for (const Answer& a : c.answers)
      EXPECT_EQ(votes.settle("t3_a", seq.at(a.press), a.took, c.presses.at(a.press)), a.shown) << "press " << a.press;
    EXPECT_EQ(votes.pending(), 0u) << "every vote answered";
  }
  // Votes of another item are its own.
  votes::VoteLedger votes;
  long a = votes.note("t3_a", std::nullopt);
  long b = votes.note("t3_b", false);
  EXPECT_EQ(votes.settle("t3_b", b, false, true), Shown(false));
  EXPECT_EQ(votes.settle("t3_a", a, false, true), no_vote);
  EXPECT_EQ(votes.settle("t3_a", a, false, true), Shown()) << "an answer told twice changes nothing";
}

}  // namespace

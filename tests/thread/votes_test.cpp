// Comment votes: which key is refused, and the ledger that keeps the vote a
// comment shows while its votes are in flight. The keys themselves are
// pressed on the post screen in its GUI test.

#include <gtest/gtest.h>

#include <optional>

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

TEST(VoteLedger, SettlesInAnyOrder) {
  votes::VoteLedger ledger;
  reddit::Thing* a = reinterpret_cast<reddit::Thing*>(0x10);
  reddit::Thing* b = reinterpret_cast<reddit::Thing*>(0x20);
  long a1 = ledger.note(a, true, std::nullopt);
  long a2 = ledger.note(a, std::nullopt, true);
  long b1 = ledger.note(b, false, true);
  EXPECT_EQ(ledger.pending(), 2u);
  auto s = ledger.settle(a, a1);
  EXPECT_FALSE(s.last);
  EXPECT_EQ(s.later, std::nullopt);
  EXPECT_EQ(s.before, std::nullopt);
  s = ledger.settle(b, b1);
  EXPECT_TRUE(s.last);
  EXPECT_EQ(s.before, true);
  s = ledger.settle(a, a2);
  EXPECT_TRUE(s.last);
  EXPECT_EQ(s.before, true);
  EXPECT_EQ(ledger.pending(), 0u);
}

}  // namespace

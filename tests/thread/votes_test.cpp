// Comment votes: which key is refused, the order votes reach Reddit in
// through the scheduler's queue, and the vote a comment shows afterwards
// whatever a re-fetch says.

#include <gtest/gtest.h>

#include "platform/reddit/things.h"
#include "program/core/action.h"
#include "program/core/feedback.h"
#include "program/core/module_globals.h"
#include "program/session/scheduler.h"
#include "program/core/votes.h"
#include "tests/core/reddit_fixture.h"

namespace {

using nlohmann::json;
using votes::Vote;
using testing_support::FakeResponse;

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

class Votes : public RedditObjects {
 protected:
  void SetUp() override {
    RedditObjects::SetUp();
    thread_pool.main.replace({});
    server_.set_default("POST", "/api/vote", FakeResponse::json(json::object()));
  }
  void TearDown() override { thread_pool.main.replace({}); }

  // What Reddit answers when the comment is fetched again.
  void refetch_says(json likes) {
    server_.set_default("GET", "/api/info",
                        FakeResponse::json(testing_support::listing({testing_support::t1("c1", {{"likes", likes}})})));
  }
  // A key press as the post screen makes it: noted, shown, queued.
  void press(const reddit::CommentPtr& c, Vote vote) {
    const votes::VoteRule& rule = votes::vote_rule(vote);
    long seq = votes::vote_ledger().note(c.get(), rule.likes, c->likes());
    c->set_field("likes", votes::likes_value(rule.likes));
    add_thread([c, vote, seq] { votes::send_vote(c, vote, seq); });
  }
  // One pass of the scheduler over the queued jobs.
  void run_queue() {
    session::SchedulerHooks hooks;
    hooks.now = [] { return 1e12; };
    hooks.sleep = [](double) {};
    hooks.describe = [](std::exception_ptr e) { return describe_error(e); };
    hooks.error_output = [](const std::string&) {};
    hooks.after_pass = [] {};
    session::run_pass(thread_pool.main, hooks);
  }
  std::vector<std::string> directions() const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests("POST", "/api/vote")) out.push_back(r.form_value("dir"));
    return out;
  }
  reddit::CommentPtr comment(json likes = nullptr) {
    return reddit::Comment::from_json(session_, testing_support::t1("c1", {{"likes", likes}})["data"]);
  }
};

TEST_F(Votes, UpThenClearEndsClearedOnReddit) {
  refetch_says(nullptr);
  auto c = comment();
  press(c, Vote::up);
  press(c, Vote::clear);
  EXPECT_EQ(c->likes(), std::nullopt) << "the key shows the vote at once";
  run_queue();
  EXPECT_EQ(directions(), (std::vector<std::string>{"1", "0"}));
  EXPECT_EQ(c->likes(), std::nullopt);
  EXPECT_EQ(server_.request_count("GET", "/api/info"), 1u) << "only the clear fetches again";
  EXPECT_EQ(votes::vote_ledger().pending(), 0u);
}

TEST_F(Votes, DownKeepsLikesFalseWhenTheRefetchLags) {
  refetch_says(nullptr);  // Reddit's copy has not caught up yet
  auto c = comment();
  press(c, Vote::down);
  run_queue();
  EXPECT_EQ(directions(), std::vector<std::string>{"-1"});
  EXPECT_EQ(server_.request_count("GET", "/api/info"), 1u);
  EXPECT_EQ(c->likes(), false);
}

TEST_F(Votes, ARefetchDoesNotUndoAVotePressedAfterIt) {
  refetch_says(false);
  auto c = comment();
  press(c, Vote::down);
  press(c, Vote::up);
  // The down job ends (its re-fetch says down) while the up is still queued.
  auto jobs = thread_pool.main.snapshot();
  ASSERT_EQ(jobs.size(), 2u);
  jobs[0]->run();
  EXPECT_EQ(c->likes(), true) << "the later key's vote stays";
  jobs[1]->run();
  EXPECT_EQ(directions(), (std::vector<std::string>{"-1", "1"}));
  EXPECT_EQ(c->likes(), true);
}

TEST_F(Votes, AFailedVoteShowsTheVoteBeforeIt) {
  server_.set_default("POST", "/api/vote", FakeResponse::json({{"message", "Forbidden"}, {"error", 403}}, 403));
  auto c = comment(false);
  press(c, Vote::up);
  EXPECT_EQ(c->likes(), true);
  run_queue();
  EXPECT_EQ(c->likes(), false);
  EXPECT_EQ(server_.request_count("GET", "/api/info"), 0u);
  EXPECT_EQ(votes::vote_ledger().pending(), 0u);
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

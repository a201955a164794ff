#pragma once
// Real Reddit answers recorded by a third party, in the folder the test
// runner names ($QUORVA_RECORDINGS; absent on some machines). A recording
// is one JSON file of request/answer pairs; replaying it scripts a fake
// server with the answers.
//
//   if (!testing_support::has_recordings()) GTEST_SKIP() << "no recordings folder";
//   ASSERT_TRUE(testing_support::replay_recording(server, "Inbox.test_unread"));

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/fake_server.h"

namespace testing_support {

// Whether the recordings folder is there.
bool has_recordings();

// Queues every API answer of the recording `name` (its file name less
// ".json") on the server, in order, each on its method and path; token
// requests are left out. False when there is no such recording.
bool replay_recording(FakeServer& server, const std::string& name);

// The comment ({"kind": "t1", "data": {...}}) of all the recorded answers
// that holds the most values (rich_thread.h's values_in), its replies left
// out ("replies": ""); none when there is no recordings folder.
std::optional<nlohmann::json> richest_recorded_comment();

// The body of the first answer in the recording `name` to a `method`
// request whose address holds `part`; none when there is no such recording
// or answer.
std::optional<std::string> recorded_answer(const std::string& name, const std::string& method,
                                           const std::string& part);

}  // namespace testing_support

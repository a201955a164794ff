#pragma once
// The parts of adding an account that need no window: the OAuth state, the
// user's answer to the code prompt, and what is missing from the settings.

#include <optional>
#include <string>

namespace session {

// A fresh state for one authorisation: 128 bits from the system's
// cryptographic random source, as 32 lower-case hex digits.
std::string new_oauth_state();

struct CodeAnswer {
  std::string code;  // what to redeem; may be empty (Reddit refuses it)
  // Set when nothing may be redeemed: the message that says why.
  std::optional<std::string> refusal;
};

// The user's answer: either the bare code the redirect page showed, or the
// whole address Reddit sent the browser to. An address must carry `state`;
// a different or missing state, an error from Reddit or an address without a
// code is refused. Spaces around the answer are ignored.
CodeAnswer code_from_answer(const std::string& answer, const std::string& state);

// What the user must set before an account can be added (client id and
// redirect address), as a sentence; empty when nothing is missing.
std::string missing_setup_message(const std::string& client_id, const std::string& redirect_uri,
                                  const std::string& data_folder);

}  // namespace session

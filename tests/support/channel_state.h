#pragma once
// How a chat channel's membership reads in a test's expectations.

#include <string>

#include "platform/chat/types.h"

namespace testing_support {

// "invited" for an unanswered invitation, else "joined".
inline std::string member_state_name(const chat::Channel& c) {
  return c.member_state == chat::MemberState::invited ? "invited" : "joined";
}

}  // namespace testing_support

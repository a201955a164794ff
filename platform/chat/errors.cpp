#include "platform/chat/errors.h"

namespace chat {

namespace {

// The protocol's codes are "M_" and capitals ("M_FORBIDDEN"); anything else
// in the field is the server's words, left out of what().
bool protocol_code(const std::string& errcode) {
  if (errcode.size() < 3 || errcode.size() > 64 || errcode.rfind("M_", 0) != 0) return false;
  for (char c : errcode)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

}  // namespace

ServerError::ServerError(int status, std::string errcode, std::string message)
    : Error("chat server: HTTP " + std::to_string(status) + (protocol_code(errcode) ? " " + errcode : "")),
      status_(status),
      errcode_(std::move(errcode)),
      message_(std::move(message)) {}

}  // namespace chat

#include "platform/chat/errors.h"

namespace chat {

ServerError::ServerError(int status, std::string errcode, const std::string& message)
    : Error("chat server: HTTP " + std::to_string(status) + (errcode.empty() ? "" : " " + errcode) +
            (message.empty() ? "" : ": " + message)),
      status_(status),
      errcode_(std::move(errcode)) {}

}  // namespace chat

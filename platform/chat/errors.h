#pragma once
// The chat layer's failures, one kind each, so callers tell a wrong
// password from a network that is down. No message carries a password, a
// token or the text of a chat message.
//
//   try { auto client = chat::Client::login(options, name, password); }
//   catch (const chat::WrongCredentials&) { ... "That doesn't look like ..." }
//   catch (const chat::Error& e) { ... e.what() is safe to log: no server's words ... }

#include <optional>
#include <stdexcept>
#include <string>

namespace chat {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The homeserver refused the user name or the password.
class WrongCredentials : public Error {
 public:
  WrongCredentials() : Error("the chat server refused the user name or password") {}
};

// No chat server is set, or its address may not carry a password (neither
// https nor http to this machine).
class InvalidAddress : public Error {
 public:
  using Error::Error;
};

// A name that cannot stand for a chat user (empty, or with characters no
// user id has).
class InvalidName : public Error {
 public:
  using Error::Error;
};

// No complete answer: refused connection, time-out, TLS failure, a
// connection dropped half way.
class TransportError : public Error {
 public:
  TransportError(int code, const std::string& text) : Error(text), code_(code) {}
  int code() const { return code_; }  // libcurl's code

 private:
  int code_;
};

// The server answered with an error: HTTP status and the protocol's error
// code ("M_FORBIDDEN", ...), and its message. what() holds the status and
// the code (when it has the protocol's form), never the server's words,
// which may echo anything the server was sent: it is fit for the log.
class ServerError : public Error {
 public:
  ServerError(int status, std::string errcode, std::string message);
  int status() const { return status_; }
  const std::string& errcode() const { return errcode_; }
  // The server's own words, short and scrubbed of the secrets we know.
  const std::string& message() const { return message_; }
  // How long the server asked us to wait before trying again (429).
  std::optional<long> retry_after_ms;

 private:
  int status_;
  std::string errcode_;
  std::string message_;
};

// The access token is no longer valid: the session was signed out
// elsewhere or expired. Nothing works until a new login.
class SignedOut : public ServerError {
 public:
  using ServerError::ServerError;
};

// The call was abandoned because the client is stopping.
class Stopped : public Error {
 public:
  Stopped() : Error("the chat client is stopping") {}
};

// The answer was not what the protocol promises (not JSON, a field missing).
class BadResponse : public Error {
 public:
  using Error::Error;
};

}  // namespace chat

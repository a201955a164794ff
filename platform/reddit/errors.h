#pragma once
// Every failure of the Reddit layer is one of these. Callers tell them apart
// by `kind()`, the exact class name; `send_error2` explains the kinds it
// knows and treats the rest as unknown.
//
// RedditClientException                 anything else the layer refuses
//   ClientException                     refused before anything was sent
//     InvalidURL, InvalidId, MissingField
//   RequestException                    the request did not complete (transport)
//   ResponseException                   Reddit answered with an unexpected status
//     BadRequest 400, InvalidToken 401, Forbidden 403, InsufficientScope 403,
//     NotFound 404, Conflict 409, TooLarge 413, URITooLong 414,
//     TooManyRequests 429, UnavailableForLegalReasons 451, ServerError 5xx,
//     Redirect 3xx
//   BadJSON                             the body was not the JSON expected
//   OAuthException                      the token endpoint refused (invalid_grant...)
//   APIException                        Reddit's own error list (RATELIMIT...)
//
// No text here ever holds a token, a code or the client secret, and no
// what() holds Reddit's own words: what() is what the log gets.

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace reddit {

// The HTTP answer an error came with.
struct HttpResponse {
  int status_code = 0;
  std::string reason;  // Reddit's phrase, or the standard one when it sent none
};

// The standard reason phrase of a status ("Not Found" for 404); "" if unknown.
std::string standard_reason(int code);

class RedditClientException : public std::exception {
 public:
  explicit RedditClientException(std::optional<std::string> message = std::nullopt,
                                 std::optional<HttpResponse> response = std::nullopt);
  ~RedditClientException() override;

  // The exact class name, e.g. "NotFound".
  virtual const char* kind() const;
  // "kind: message (reason, code)", with the parts that exist (the
  // status's standard reason, never the one the server sent); for Reddit's
  // words "kind: codes (reason, code)".
  const char* what() const noexcept override;

  const std::optional<HttpResponse>& response() const { return response_; }
  const std::optional<std::string>& message() const { return message_; }

  // The message is Reddit's own words (its explanation, its error list, a
  // place it redirects to): the user's message box tells them, but what(),
  // which the log gets, says only the kind, the `codes` that have the form
  // of Reddit's error codes ("RATELIMIT", "invalid_grant") and the status.
  // Marked where the error is made from Reddit's answer, before what() is
  // first read.
  void mark_reddits_words(std::vector<std::string> codes = {});
  bool reddits_words() const { return reddits_words_; }
  // The codes kept: those of the form.
  const std::vector<std::string>& codes() const { return codes_; }

 private:
  std::optional<std::string> message_;
  std::optional<HttpResponse> response_;
  bool reddits_words_ = false;
  std::vector<std::string> codes_;
  // what() is built on first use (the kind is virtual) and shared by copies.
  struct WhatText {
    std::once_flag once;
    std::string text;
  };
  std::shared_ptr<WhatText> what_ = std::make_shared<WhatText>();
};

#define QUORVA_REDDIT_ERROR(Name, Base)                               \
  class Name : public Base {                                          \
   public:                                                            \
    using Base::Base;                                                 \
    const char* kind() const override { return #Name; }               \
  };

class ClientException : public RedditClientException {
 public:
  using RedditClientException::RedditClientException;
  const char* kind() const override { return "ClientException"; }
};
QUORVA_REDDIT_ERROR(InvalidURL, ClientException)   // a link that names no post we can open
QUORVA_REDDIT_ERROR(InvalidId, ClientException)    // an id that is not base-36 or has the wrong prefix
QUORVA_REDDIT_ERROR(MissingField, ClientException) // Reddit never gave a field that was read

// The request did not complete: no connection, a timeout, a dropped
// connection, a TLS failure. Carries libcurl's code and text.
class RequestException : public RedditClientException {
 public:
  RequestException(int curl_code, std::string curl_text);
  const char* kind() const override { return "RequestException"; }
  int curl_code() const { return curl_code_; }
  const std::string& curl_text() const { return curl_text_; }
  // A failure of the TLS layer: handshake, certificate, peer verification.
  bool is_tls() const;

 private:
  int curl_code_;
  std::string curl_text_;
};

class ResponseException : public RedditClientException {
 public:
  using RedditClientException::RedditClientException;
  const char* kind() const override { return "ResponseException"; }
};
QUORVA_REDDIT_ERROR(BadRequest, ResponseException)
QUORVA_REDDIT_ERROR(InvalidToken, ResponseException)
QUORVA_REDDIT_ERROR(Forbidden, ResponseException)
QUORVA_REDDIT_ERROR(InsufficientScope, ResponseException)
QUORVA_REDDIT_ERROR(NotFound, ResponseException)
QUORVA_REDDIT_ERROR(Conflict, ResponseException)
QUORVA_REDDIT_ERROR(TooLarge, ResponseException)
QUORVA_REDDIT_ERROR(URITooLong, ResponseException)
QUORVA_REDDIT_ERROR(TooManyRequests, ResponseException)
QUORVA_REDDIT_ERROR(UnavailableForLegalReasons, ResponseException)
QUORVA_REDDIT_ERROR(ServerError, ResponseException)

// Reddit sent the client elsewhere (a login page, a search for a missing
// subreddit). Redirects are never followed.
class Redirect : public ResponseException {
 public:
  Redirect(HttpResponse response, std::string location);
  const char* kind() const override { return "Redirect"; }
  const std::string& location() const { return location_; }  // path only, no query

 private:
  std::string location_;
};

QUORVA_REDDIT_ERROR(BadJSON, RedditClientException)
QUORVA_REDDIT_ERROR(OAuthException, RedditClientException)

// One entry of the error list Reddit puts in a 200 answer:
// ["RATELIMIT", "you are doing that too much...", "ratelimit"].
struct APIErrorItem {
  std::string error_type;
  std::string message;
  std::string field;
};
// "RATELIMIT: you are doing that too much on field 'ratelimit'".
std::string describe(const APIErrorItem& item);

class APIException : public RedditClientException {
 public:
  APIException(std::vector<APIErrorItem> items, std::optional<HttpResponse> response = std::nullopt);
  const char* kind() const override { return "APIException"; }
  const std::vector<APIErrorItem>& items() const { return items_; }

 private:
  std::vector<APIErrorItem> items_;
};

#undef QUORVA_REDDIT_ERROR

}  // namespace reddit

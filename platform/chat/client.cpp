// The chat client's login and lifetime, the one way every call reaches the
// server and reads its answer, and the events' callbacks. The sync loop is
// in client_sync.cpp, the room calls and sending in client_calls.cpp.
#include "platform/chat/client.h"

#include <algorithm>
#include <utility>

#include "platform/chat/fields.h"
#include "platform/chat/http.h"
#include "platform/common/address.h"
#include "platform/common/json_depth.h"
#include "platform/common/scrub.h"
#include "platform/common/text.h"

namespace chat {

using detail::field;
using detail::str;
using detail::valid_user_id;
using detail::Verb;
using Json = nlohmann::json;

namespace {

constexpr const char* kPrefix = "/_matrix/client/v3";
// A server's own error message is kept short in our errors.
constexpr std::size_t kMessageKept = 200;
// A token longer than this is no token a server hands out.
constexpr std::size_t kTokenLongest = 4096;

std::string domain_of(const std::string& user_id) {
  auto colon = user_id.find(':');
  return colon == std::string::npos ? std::string() : user_id.substr(colon + 1);
}

// What a server said, fit for our errors: short, and without `sent` (the
// password or token of the request, which a server may echo whatever its
// length) or any other secret. Removed before it is cut, so no piece of a
// secret is left at the cut.
std::string server_words(const std::string& said, const std::string* sent) {
  std::size_t margin = std::max<std::size_t>(1024, sent ? sent->size() : 0);
  std::string text = said.substr(0, kMessageKept + margin);
  if (sent && !sent->empty()) text::replace_all(text, *sent, scrub::kRemoved);
  text = scrub::secrets(text);
  if (text.size() > kMessageKept) text.resize(kMessageKept);
  return text;
}

// Printable ASCII and of a sane length: anything else would end up in a
// request header as it is.
bool usable_token(const std::string& token) {
  return !token.empty() && token.size() <= kTokenLongest &&
         std::all_of(token.begin(), token.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

// The JSON of an answer; a protocol error answer becomes its typed error.
// `sent` is the secret the request carried.
Json checked(const detail::Reply& reply, const std::string* sent) {
  const bool ok = reply.status >= 200 && reply.status < 300;
  Json body;
  if (!reply.body.empty()) {
    // Refused before it is parsed: however deep the tree, nothing below
    // walks it recursively then.
    if (json_depth::within(reply.body, kMaxDepth)) {
      body = Json::parse(reply.body, nullptr, false);
    } else {
      body = Json(Json::value_t::discarded);
    }
    if (body.is_discarded()) {
      if (ok) throw BadResponse("chat: the answer is not JSON or is nested too deeply");
      body = Json::object();
    }
  }
  if (ok) {
    if (body.is_null()) body = Json::object();
    return body;
  }
  std::string errcode = server_words(str(body, "errcode"), sent);
  std::string message = server_words(str(body, "error"), sent);
  int status = static_cast<int>(reply.status);
  if (status == 401 && (errcode == "M_UNKNOWN_TOKEN" || errcode == "M_MISSING_TOKEN")) {
    throw SignedOut(status, errcode, message);
  }
  ServerError error(status, errcode, message);
  if (const Json* r = field(body, "retry_after_ms"); r && r->is_number_integer()) error.retry_after_ms = r->get<long>();
  throw error;
}

}  // namespace

// ---- login and lifetime ----

Client::Client(Tag, Options options, std::string user_id, std::string token, std::string device_id)
    : options_(std::move(options)),
      base_(options_.server + kPrefix),
      user_id_(std::move(user_id)),
      domain_(domain_of(user_id_)),
      token_(std::move(token)),
      device_id_(std::move(device_id)),
      http_(std::make_unique<detail::Http>(options_.user_agent)),
      lane_(std::make_unique<detail::LongPoll>(options_.user_agent)),
      published_(std::make_shared<const Published>()) {
  scrub::remember(token_);
}

Client::~Client() {
  lane_->interrupt();
  scrub::forget(token_);
  detail::wipe(token_);
}

std::shared_ptr<Client> Client::login(Options options, const std::string& user, std::string& password) {
  // Known to the scrubber until the answer has been read, then wiped.
  struct Wiper {
    std::string& s;
    ~Wiper() {
      scrub::forget(s);
      detail::wipe(s);
    }
  } wipe_password{password};
  scrub::remember(password);

  while (!options.server.empty() && options.server.back() == '/') options.server.pop_back();
  if (options.server.empty()) throw InvalidAddress("no chat server is set");
  if (!address::https_or_loopback(options.server)) {
    throw InvalidAddress("the chat server address must start with https://");
  }
  if (user.empty() || password.empty()) throw WrongCredentials();

  Json body = {
      {"type", "m.login.password"},
      {"identifier", {{"type", "m.id.user"}, {"user", user}}},
      {"password", password},
      {"initial_device_display_name", options.device_name},
  };
  std::string text = body.dump();
  detail::wipe(body["password"].get_ref<std::string&>());
  struct TextWiper {
    std::string& s;
    ~TextWiper() { detail::wipe(s); }
  } wipe_text{text};

  detail::Http http(options.user_agent);
  detail::Request request{Verb::post, options.server + kPrefix + "/login", nullptr, &text, options.timeout,
                          kMaxBody, kMaxValues};
  Json answer;
  try {
    answer = checked(http.perform(request), &password);
  } catch (const ServerError& e) {
    if (e.errcode() == "M_FORBIDDEN" || e.errcode() == "M_INVALID_USERNAME" ||
        (e.status() == 403 && e.errcode().empty())) {
      throw WrongCredentials();
    }
    throw;
  }
  std::string token = str(answer, "access_token");
  std::string user_id = str(answer, "user_id");
  if (token.empty() || !valid_user_id(user_id)) {
    detail::wipe(token);
    throw BadResponse("chat: the login answer lacks a token or user");
  }
  if (!usable_token(token)) {
    detail::wipe(token);
    throw BadResponse("chat: the login answer's token cannot be used");
  }
  auto client = std::make_shared<Client>(Tag{}, std::move(options), user_id, token, str(answer, "device_id"));
  detail::wipe(token);
  detail::wipe(answer["access_token"].get_ref<std::string&>());
  return client;
}

Json Client::call(Verb verb, const std::string& path, const Json* body, bool on_sync_lane,
                  std::optional<std::chrono::milliseconds> timeout, std::size_t max_body) {
  if (signed_out_) throw SignedOut(401, "M_UNKNOWN_TOKEN", "this chat session has ended");
  std::string text = body ? body->dump() : std::string();
  detail::Request request{verb, base_ + path, &token_, body ? &text : nullptr, timeout.value_or(options_.timeout),
                          max_body, kMaxValues};
  detail::Reply reply = on_sync_lane ? lane_->perform(request) : http_->perform(request);
  try {
    return checked(reply, &token_);
  } catch (const SignedOut&) {
    signed_out_ = true;
    throw;
  }
}

std::string Client::room_path(const std::string& channel_url, const std::string& rest) const {
  if (channel_url.empty() || channel_url[0] != '!') throw InvalidName("not a chat channel");
  return "/rooms/" + text::percent_encode(channel_url) + rest;
}

void Client::check_stopping() const {
  if (stopping_) throw Stopped();
}

std::string Client::next_txn() {
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  return "q" + std::to_string(now) + "." + std::to_string(++txn_);
}

// ---- callbacks ----

void Client::on_ready(std::function<void()> fn) {
  std::lock_guard lock(callbacks_mutex_);
  callbacks_.ready = std::move(fn);
}
void Client::on_message(std::function<void(const MessageEvent&)> fn) {
  std::lock_guard lock(callbacks_mutex_);
  callbacks_.message = std::move(fn);
}
void Client::on_invited(std::function<void(const InviteEvent&)> fn) {
  std::lock_guard lock(callbacks_mutex_);
  callbacks_.invited = std::move(fn);
}
void Client::on_user_joined(std::function<void(const MemberEvent&)> fn) {
  std::lock_guard lock(callbacks_mutex_);
  callbacks_.joined = std::move(fn);
}
void Client::on_user_left(std::function<void(const MemberEvent&)> fn) {
  std::lock_guard lock(callbacks_mutex_);
  callbacks_.left = std::move(fn);
}
void Client::on_typing(std::function<void(const TypingEvent&)> fn) {
  std::lock_guard lock(callbacks_mutex_);
  callbacks_.typing = std::move(fn);
}

Client::Callbacks Client::callbacks() const {
  std::lock_guard lock(callbacks_mutex_);
  return callbacks_;
}

}  // namespace chat

#pragma once
// The tweet lookup service: one request per status id, author name and text
// out. The service address is a setting; the id must be a number, so what
// the user's row holds can never change the request beyond that number.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tweets {

struct Tweet {
  std::string username;          // the author's user name
  std::string rendered_content;  // the text as displayed
};

// Every failed lookup: no address set, an id that is not a number, no
// answer, an error status, or an answer that is not a list of tweets.
class LookupError : public std::runtime_error {
 public:
  enum class Kind { NotConfigured, BadId, Transport, Status, BadAnswer };
  LookupError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// A status id is 1 to 20 ASCII digits.
bool is_status_id(std::string_view id);

class Fetcher {
 public:
  // `service` is the lookup address; the request goes to service + "/" + id.
  explicit Fetcher(std::string service, std::string user_agent = {}, long timeout_seconds = 10);

  // One GET, never repeated. The answer is a JSON list of items, or one
  // item, each with "username" and "renderedContent"; 404 means not found
  // and gives no items. Throws LookupError; an id that is not a number
  // throws before anything is sent.
  std::vector<Tweet> get_items(const std::string& status_id) const;

  const std::string& service() const { return service_; }

 private:
  std::string service_;
  std::string user_agent_;
  long timeout_seconds_;
};

// Reads an answer body as the items it holds (exposed for tests).
std::vector<Tweet> parse_items(std::string_view body);

}  // namespace tweets

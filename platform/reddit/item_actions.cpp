/*
 * Sends an award for a post or comment, checking the item's kind and the award's name before it
 * builds the form.
 */
#include "platform/reddit/item_actions.h"

#include "platform/reddit/paths.h"
#include "platform/reddit/reddit.h"

namespace reddit {

namespace {

// `what` ends the error sentence, so pass a participle such as "awarded".
void require_post_or_comment(const Thing& item, const char* what) {
  std::string prefix = item.prefix();
  if (prefix != "t1" && prefix != "t3") throw ClientException(std::string("only posts and comments can be ") + what);
}

}  // namespace

void award(const Thing& item, const std::string& gild_type, bool is_anonymous, const std::string& message) {
  require_post_or_comment(item, "awarded");
  if (gild_type.empty()) throw ClientException("no award was named");
  Params form = {{"api_type", "json"},
                 {"gild_type", gild_type},
                 {"is_anonymous", is_anonymous ? "true" : "false"},
                 {"thing_id", item.fullname()}};
  // An empty message is left out of the form altogether, not sent as an empty field.
  if (!message.empty()) form.emplace_back("message", message);
  item.reddit()->post(paths::gild, form);
}

}  // namespace reddit

#include "platform/reddit/item_actions.h"

#include "platform/reddit/reddit.h"

namespace reddit {

namespace {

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
  if (!message.empty()) form.emplace_back("message", message);
  item.reddit()->post("/api/v2/gold/gild", form);
}

void distinguish(Thing& item, const std::string& how, bool sticky) {
  require_post_or_comment(item, "distinguished");
  if (how != "yes" && how != "no" && how != "admin" && how != "special")
    throw ClientException("unknown distinction \"" + how + "\"");
  Params form = {{"api_type", "json"}, {"how", how}, {"id", item.fullname()}};
  if (sticky && item.prefix() == "t1") form.emplace_back("sticky", "true");
  Value body = item.reddit()->post("/api/distinguish", form);
  Value answered = body["json"]["data"]["things"].at(0)["data"];
  if (answered.contains("distinguished")) {
    item.set_field("distinguished", answered["distinguished"]);
  } else {
    static const char* const shown[][2] = {{"yes", "moderator"}, {"admin", "admin"}, {"special", "special"}};
    Value mark;
    for (const auto& [h, word] : shown)
      if (how == h) mark = Value(Json(word));
    item.set_field("distinguished", mark);
  }
}

}  // namespace reddit

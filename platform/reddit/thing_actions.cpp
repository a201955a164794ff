#include "platform/reddit/thing_actions.h"

#include "platform/reddit/reddit.h"

namespace reddit {

namespace {
// "t1_" or "t3_" and a base-36 id, returned unchanged.
const std::string& post_or_comment(const std::string& fullname) {
  bool ok = fullname.size() > 3 && (fullname.rfind("t1_", 0) == 0 || fullname.rfind("t3_", 0) == 0) &&
            is_base36(std::string_view(fullname).substr(3));
  if (!ok) throw InvalidId("not the fullname of a post or a comment");
  return fullname;
}
}  // namespace

void vote(Reddit& reddit, const std::string& fullname, VoteDirection direction) {
  reddit.post("/api/vote",
              {{"dir", std::to_string(static_cast<int>(direction))}, {"id", post_or_comment(fullname)}});
}

void report(Reddit& reddit, const std::string& fullname, const std::string& reason) {
  const std::string& name = post_or_comment(fullname);
  // Reddit's reference names the item "thing_id"; the clients it has long
  // served send "id". Both are sent so either reading finds it.
  reddit.post("/api/report", {{"api_type", "json"}, {"id", name}, {"reason", reason}, {"thing_id", name}});
}

void delete_item(Reddit& reddit, const std::string& fullname) {
  reddit.post("/api/del", {{"id", post_or_comment(fullname)}});
}

}  // namespace reddit

/*
 * Reads one moderator log entry from its held fields; details, description and target stay
 * optional, and the acting moderator becomes a redditor handle.
 */
#include "platform/reddit/modaction.h"

#include "platform/reddit/kinds_detail.h"
#include "platform/reddit/reddit.h"

namespace reddit {

std::string ModAction::action() const { return text("action"); }
Author ModAction::mod() const {
  Value v = field("mod");
  if (detail::is_deleted_name(v)) return Author();
  Value id36 = peek("mod_id36");
  // A string id is prefixed to form a fullname, "abc" giving "t2_abc"; otherwise the redditor is
  // made from the name alone.
  return Author::of(detail::redditor_named(reddit_, v.str(), id36.is_string() ? Value(Json("t2_" + id36.str())) : Value()));
}
std::optional<std::string> ModAction::details() const { return optional_text("details"); }
std::optional<std::string> ModAction::description() const { return optional_text("description"); }
std::optional<std::string> ModAction::target_fullname() const { return optional_text("target_fullname"); }
std::optional<std::string> ModAction::target_author() const { return optional_text("target_author"); }

}  // namespace reddit

#pragma once
// One entry of a subreddit's moderator log.
//
//   reddit::Author who = action->mod();   // a redditor, or absent when deleted

#include <optional>
#include <string>

#include "platform/reddit/thing.h"

namespace reddit {

class ModAction : public Thing {
 public:
  using Thing::Thing;
  const char* type_name() const override { return "ModAction"; }

  std::string action() const;
  // The moderator who acted, as a redditor.
  Author mod() const;
  std::optional<std::string> details() const;
  std::optional<std::string> description() const;
  std::optional<std::string> target_fullname() const;
  std::optional<std::string> target_author() const;
};

}  // namespace reddit

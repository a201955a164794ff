#pragma once
// The main window's opener for the choosers that other subsystems reach
// through the routes (ChooserRoutes); the dialogs are choosers.h's.

#include <optional>
#include <string>
#include <vector>

#include "platform/reddit/fwd.h"
#include "program/choosers/choosers.h"
#include "program/core/routes.h"

namespace choosers {

class ChooserOpener : public ChooserRoutes {
 public:
  std::optional<std::string> launch_choose_flair(const std::vector<Routes::FlairTemplate>& templates) override {
    return choose_flair(templates);
  }
  std::optional<std::string> launch_collection_picker(const std::vector<reddit::CollectionPtr>& collections) override {
    return collection_picker(collections);
  }
};

}  // namespace choosers

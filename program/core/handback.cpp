#include "program/core/handback.h"

#include <unordered_map>
#include <utility>

#include "program/core/errors.h"
#include "program/core/ui_call.h"

namespace handback {

namespace {

// UI thread only. Never destroyed: halves kept when the UI closes stay.
std::unordered_map<std::uint64_t, Then>& table() {
  static auto* t = new std::unordered_map<std::uint64_t, Then>;
  return *t;
}
std::uint64_t last_id = 0;  // UI thread only

}  // namespace

std::uint64_t keep(Then then) {
  std::uint64_t id = ++last_id;
  table().emplace(id, std::move(then));
  return id;
}

void hand_back(std::uint64_t id, std::shared_ptr<void> result, std::exception_ptr error) {
  // The error moves on, as the result does: the last reference to an
  // exception must go on the UI thread, which read it, and not race its
  // reading from the worker.
  run_on_ui([id, result = std::move(result), error = std::move(error)]() mutable {
    auto it = table().find(id);
    if (it == table().end()) return;
    Then then = std::move(it->second);
    table().erase(it);
    try {
      then(std::move(result), error);
    } catch (...) {
      report_handler_failure("a handed-back result");
    }
  });
}

std::size_t kept() { return table().size(); }

}  // namespace handback

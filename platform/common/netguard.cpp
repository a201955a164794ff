#include "platform/common/netguard.h"

#include <memory>
#include <mutex>

namespace netguard {
namespace {
std::mutex mutex;
std::shared_ptr<const std::function<void(const char*)>> installed;
}  // namespace

void before_request(const char* what) {
  std::shared_ptr<const std::function<void(const char*)>> check;
  {
    std::lock_guard lock(mutex);
    check = installed;
  }
  if (check && *check) (*check)(what);
}

void set_check(std::function<void(const char* what)> check) {
  auto next = check ? std::make_shared<const std::function<void(const char*)>>(std::move(check)) : nullptr;
  std::lock_guard lock(mutex);
  installed = std::move(next);
}

}  // namespace netguard

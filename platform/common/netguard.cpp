/*
 * Holds two replaceable callbacks, a check and a refusal, behind one mutex. Callers copy the
 * shared pointer under the lock and call through the copy, so a callback runs unlocked and stays
 * alive even if it is replaced meanwhile.
 */
#include "platform/common/netguard.h"

#include <memory>
#include <mutex>

namespace netguard {
namespace {
std::mutex mutex;
std::shared_ptr<const std::function<void(const char*)>> installed;
std::shared_ptr<const std::function<bool(const char*)>> refusal;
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

bool refused(const char* what) {
  std::shared_ptr<const std::function<bool(const char*)>> refuse;
  {
    std::lock_guard lock(mutex);
    refuse = refusal;
  }
  if (!refuse || !*refuse || !(*refuse)(what)) return false;
  // Reached only once the refusal has said yes, so a check that aborts does so before the caller
  // sees true.
  before_request(what);
  return true;
}

void set_refusal(std::function<bool(const char* what)> refuse) {
  auto next = refuse ? std::make_shared<const std::function<bool(const char*)>>(std::move(refuse)) : nullptr;
  std::lock_guard lock(mutex);
  refusal = std::move(next);
}

}  // namespace netguard

/*
 * Lends out libcurl easy handles: acquire takes the one released last or makes one, and the mutex
 * guards only the idle list.
 */
#include "platform/common/curl_pool.h"

#include "platform/common/curl.h"

namespace curl_pool {

void global_init() {
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

Pool::Pool() { global_init(); }

Pool::~Pool() {
  // Handles still lent out are not in this list, so they must be released before the pool goes.
  for (CURL* h : idle_) curl_easy_cleanup(h);
}

CURL* Pool::acquire() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      CURL* h = idle_.back();
      idle_.pop_back();
      return h;
    }
  }
  // Made outside the lock, so other threads need not wait for it.
  return curl_easy_init();
}

void Pool::release(CURL* handle) {
  std::lock_guard lock(mutex_);
  idle_.push_back(handle);
}

}  // namespace curl_pool

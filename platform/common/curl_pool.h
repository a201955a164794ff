#pragma once
// A pool of libcurl easy handles for a client that many threads call: a
// handle keeps its open connections between uses, so the next request to
// the same host reuses one.
//
//   curl_pool::Pool pool;
//   CURL* h = pool.acquire();      // null when libcurl cannot make one
//   curl_easy_reset(h); ... curl_easy_perform(h); curl_easy_reset(h);
//   pool.release(h);

#include <mutex>
#include <vector>

typedef void CURL;

namespace curl_pool {

// libcurl's one-time set-up, done once per process whoever asks first.
void global_init();

class Pool {
 public:
  Pool();
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // An idle handle, or a new one; null when none can be made. Any thread.
  CURL* acquire();
  // Hands `handle` back for the next caller. Any thread.
  void release(CURL* handle);

 private:
  std::mutex mutex_;
  std::vector<CURL*> idle_;
};

}  // namespace curl_pool

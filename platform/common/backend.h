#pragma once
// The backend a layer (speech, sound, toasts) sends to, chosen by a word:
// "record:PATH" keeps what would have gone out in PATH, "off" sends nothing,
// anything else is the real one. An empty word means the environment's.
//
//   backend::Slot<Backend> slot{"QUORVA_SPEECH", make_backend};
//   slot.current()->speak(...);
//   slot.select("off");

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace backend {

// The word given, or the environment variable's when none is given.
inline std::string choice(const std::string& given, const char* env_name) {
  if (!given.empty()) return given;
  const char* env = std::getenv(env_name);
  return env ? env : "";
}

template <class Backend>
class Slot {
 public:
  using Make = Backend* (*)(const std::string& choice);
  Slot(const char* env_name, Make make) : env_name_(env_name), make_(make) {}

  Backend* current() {
    std::lock_guard lock(mutex_);
    if (!backend_) backend_ = make_(choice({}, env_name_));
    return backend_;
  }

  // The backend in use, or null when none was made yet: for asking one
  // without starting it.
  Backend* existing() {
    std::lock_guard lock(mutex_);
    return backend_;
  }

  void select(const std::string& given) {
    std::lock_guard lock(mutex_);
    if (backend_) replaced_->push_back(backend_);
    backend_ = make_(choice(given, env_name_));
  }

 private:
  const char* env_name_;
  Make make_;
  std::mutex mutex_;
  // Backends are never destroyed: a worker thread may outlive every static
  // destructor, and a replaced backend may still be in use on another
  // thread. Replaced ones are kept here, reachable, so a leak check sees no
  // leak.
  Backend* backend_ = nullptr;
  std::vector<Backend*>* replaced_ = new std::vector<Backend*>;
};

}  // namespace backend

#include "platform/common/lazylib.h"

#include <dlfcn.h>

namespace lazylib {

void* Library::address(const char* symbol) {
  std::lock_guard lock(mutex_);
  if (!tried_) {
    tried_ = true;
    // Kept open for the life of the process; its own symbols stay its own.
    handle_ = dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      const char* why = dlerror();
      error_ = std::string("cannot load ") + soname_ + ": " + (why ? why : "unknown failure");
    }
  }
  if (!handle_) return nullptr;
  void* p = dlsym(handle_, symbol);
  if (!p) error_ = std::string(soname_) + " has no " + symbol;
  return p;
}

std::string Library::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

}  // namespace lazylib

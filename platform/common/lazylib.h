#pragma once
// A shared library opened on first use rather than at start-up: the
// program starts faster when the libraries of what its first screen never
// touches (the network, sound) are not mapped and bound before it speaks.
//
//   static lazylib::Library curl("libcurl.so.4");
//   auto init = curl.get<CURL* (*)()>("curl_easy_init");   // null when missing
//   if (!init) report(curl.error());

#include <mutex>
#include <string>

namespace lazylib {

class Library {
 public:
  explicit Library(const char* soname) : soname_(soname) {}
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // The address of `symbol`, opening the library the first time; null
  // when the library or the symbol is missing (see error()).
  template <class F>
  F get(const char* symbol) {
    return reinterpret_cast<F>(address(symbol));
  }
  // Why the last lookup failed; "" when nothing failed.
  std::string error() const;

 private:
  void* address(const char* symbol);

  const char* soname_;
  mutable std::mutex mutex_;
  bool tried_ = false;
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace lazylib

// The function `name` of the library `lib` (an expression giving a
// lazylib::Library&, evaluated without captures), looked up once and typed
// as the header declares it; null when missing.
#define QUORVA_LAZYLIB_FUNCTION(lib, name) \
  ([] { \
    static const auto fn = (lib).get<decltype(&::name)>(#name); \
    return fn; \
  }())

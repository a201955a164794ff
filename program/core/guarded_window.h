#pragma once
// A window that holds the guard of its boxes for as long as it lives
// (a screen): DiscardGuard::install hands the guard to it, and asks it
// whether it has closed for good.

#include <memory>

class DiscardGuard;

class GuardedWindow {
 public:
  virtual void set_discard_guard(std::shared_ptr<DiscardGuard> guard) = 0;
  virtual bool closed_for_good() const = 0;

 protected:
  ~GuardedWindow() = default;
};

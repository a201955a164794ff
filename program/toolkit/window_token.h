#pragma once
// What a worker holds of a window (a screen, a dialog) in place of a
// pointer or a wxWeakRef: a shared, thread-safe token that may outlive the
// window. Workers copy and drop it anywhere; only the UI thread follows it
// to the window, and only while the window is open.
//
//   std::shared_ptr<WindowToken> token = screen.token();   // UI thread
//   ... worker ...
//   run_on_ui([token] { if (auto* s = token->open<PostScreen>()) s->...; });
//
// A window that workers may name derives from HasToken (Screen does).

#include <array>
#include <atomic>
#include <memory>

class wxWindow;

struct WindowToken {
  static constexpr int kLanes = 4;

  explicit WindowToken(wxWindow* w) : window(w) {}

  // Null once the window is destroyed.
  std::atomic<wxWindow*> window;
  // Set when the window is closed or destroyed: nothing of it is current
  // any more. Any thread.
  std::atomic<bool> closed{false};
  // The current load of each lane (loader.h). Any thread.
  std::array<std::atomic<long>, kLanes> generation{};
  // Loads of the window whose work has not ended yet (loader.h). Any thread.
  std::atomic<int> loads_at_work{0};

  // UI thread only: the window while it exists, is not closed and is not
  // being deleted; null otherwise.
  wxWindow* open_window() const;
  template <class W>
  W* open() const {
    return static_cast<W*>(open_window());
  }
};

class HasToken {
 public:
  HasToken(const HasToken&) = delete;
  HasToken& operator=(const HasToken&) = delete;
  const std::shared_ptr<WindowToken>& token() const { return token_; }

 protected:
  explicit HasToken(wxWindow* self) : token_(std::make_shared<WindowToken>(self)) {}
  // The window is going: every worker's token of it is dead from here.
  ~HasToken() {
    token_->closed.store(true);
    token_->window.store(nullptr);
  }

 private:
  std::shared_ptr<WindowToken> token_;
};

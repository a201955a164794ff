#pragma once
// A clipboard manager of the desktop, as a test needs one: an X client of
// its own (a connection and a thread of its own) that owns
// CLIPBOARD_MANAGER, so that a program on the display sees a desktop that
// keeps the clipboard after it; asked to take the clipboard (SAVE_TARGETS,
// what a program's end asks), it takes its time, then reads what the
// clipboard holds and answers that it took it; or never answers at all.
//
//   FakeClipboardManager manager(1500ms);             // answers 1.5 s after each request
//   manager.on_request([] { ... });                   // on its thread, as a request comes
//   ... the program ends ...
//   EXPECT_EQ(manager.taken(), std::vector<std::string>{"what was typed"});

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gui_test {

class FakeClipboardManager {
 public:
  // Answers `answer_after` after each request; nullopt never answers. On
  // `display` (the test's own when empty). Throws when it cannot own the
  // selection.
  explicit FakeClipboardManager(std::optional<std::chrono::milliseconds> answer_after, const std::string& display = "");
  ~FakeClipboardManager();
  FakeClipboardManager(const FakeClipboardManager&) = delete;
  FakeClipboardManager& operator=(const FakeClipboardManager&) = delete;

  // Runs on the manager's thread when a request to take the clipboard
  // comes, before it waits. Set before a program asks.
  void on_request(std::function<void()> fn);
  // Requests to take the clipboard so far.
  int requests() const;
  // The texts it read from the clipboard and answered for, in order.
  std::vector<std::string> taken() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace gui_test

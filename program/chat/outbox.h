#pragma once
// The chat's calls that need no answer on screen (messages, emoji, the
// typing indicator, signing out) run here: one worker thread, one call at
// a time, in the order they were posted, so a typing indicator never
// overtakes the message it belongs to. Never on the UI thread.
//
//   outbox.post([client, url, text] { client->send_message(text, url); });
//
// A call that fails ends quietly: its own code decides what to tell.

#include <chrono>
#include <functional>
#include <memory>

namespace chat_ui {

class Outbox {
 public:
  Outbox();
  // Pending calls still run; the thread ends after the last.
  ~Outbox();
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;

  void post(std::function<void()> call);
  // Waits until nothing is queued or running; false on time-out (tests).
  bool wait_idle(std::chrono::milliseconds timeout) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace chat_ui

#pragma once
// The chat's calls to the server that must keep their order (messages,
// emoji, the typing indicator, signing out) run here, one at a time, in the
// order they were posted, on the worker pool: a typing indicator never
// overtakes the message it belongs to. Never on the UI thread.
//
//   outbox.post([client, url, on] { client->start_typing(url); });                   // nothing to tell
//   act(screen, [client, url, text] { client->send_message(text, url); }, ...,
//       ActOptions::in_order(outbox.serial()));                                       // an action in order
//
// A call posted here that fails ends quietly: its own code decides what to tell.

#include <chrono>
#include <functional>

#include "program/core/workers.h"

namespace chat_ui {

class Outbox {
 public:
  void post(std::function<void()> call) { serial_.post(std::move(call)); }
  // The queue itself, for actions that must keep their place in it.
  workers::Serial& serial() { return serial_; }
  // Waits until nothing is queued or running; false on time-out (tests).
  bool wait_idle(std::chrono::milliseconds timeout) const { return serial_.wait_idle(timeout); }

 private:
  workers::Serial serial_;
};

}  // namespace chat_ui

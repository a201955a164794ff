#pragma once
// A check every network request passes before it is sent, so a request made
// on the wrong thread (the UI thread) is caught in tests; and the refusal,
// which keeps such a request from being sent at all.
//
//   netguard::before_request("reddit");           // in each sender
//   netguard::set_check([](const char* what) {    // once, by the program
//     if (on_ui_thread()) abort_with(what);
//   });
//   if (netguard::refused("reddit")) throw ...;   // a sender that can refuse
//   netguard::set_refusal([](const char* what) {  // once, by the program
//     return on_ui_thread();                      // (and says so in its log)
//   });

#include <functional>

namespace netguard {

// Runs the installed check, if any; `what` names the sender.
void before_request(const char* what);
// Installs the check (an empty function removes it). Not while requests run.
void set_check(std::function<void(const char* what)> check);

// Whether the request `what` must not be made from this thread. Runs the
// check first, so a test ends there with its message; false when no
// refusal is installed.
bool refused(const char* what);
// Installs the refusal (an empty function removes it). Not while requests run.
void set_refusal(std::function<bool(const char* what)> refuse);

}  // namespace netguard

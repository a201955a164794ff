#pragma once
// A check every network request passes before it is sent, so a request made
// on the wrong thread (the UI thread) is caught in tests.
//
//   netguard::before_request("reddit");           // in each sender
//   netguard::set_check([](const char* what) {    // once, by the program
//     if (on_ui_thread()) abort_with(what);
//   });

#include <functional>

namespace netguard {

// Runs the installed check, if any; `what` names the sender.
void before_request(const char* what);
// Installs the check (an empty function removes it). Not while requests run.
void set_check(std::function<void(const char* what)> check);

}  // namespace netguard

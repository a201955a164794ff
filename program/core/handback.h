#pragma once
// The UI thread's half of a job of the load and action verbs. It is kept on
// the UI thread under a number while the worker runs, so nothing it holds
// (a screen's pointer, a weak reference, a handler) is ever copied or
// destroyed on a worker; the worker carries only the number and its result.
// Used by loader.h and action.h, not by screens.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

namespace handback {

// What the UI thread does with the worker's result (type-erased) or error.
using Then = std::function<void(std::shared_ptr<void> result, std::exception_ptr error)>;

// Keeps `then` until `hand_back` names it. UI thread only.
std::uint64_t keep(Then then);

// Runs the kept half with `result` or `error` on the UI thread, then forgets
// it. Any thread; nothing runs once the UI has closed.
void hand_back(std::uint64_t id, std::shared_ptr<void> result, std::exception_ptr error);

// How many halves are kept; UI thread (tests).
std::size_t kept();

}  // namespace handback

#pragma once
// Inside the speech layer: the interface every speech backend implements,
// and the maker of the one that speaks through the speech server
// (speechd.cpp). Apart from speech.cpp, which holds the simple backends and
// the choice among them, because that backend is most of the layer.

#include <chrono>
#include <functional>
#include <string>

#include "platform/speech/speech.h"

namespace speech::detail {

class Backend {
 public:
  virtual ~Backend() = default;
  virtual void speak(const std::string& text, bool interrupt, Priority priority) = 0;
  virtual void speak_outcome(const std::string& first, const std::string& details) {
    speak(first, true, Priority::message);
    if (!details.empty()) speak(details, false, Priority::text);
  }
  // By default nothing waits for a server: it counts as spoken once said.
  virtual void speak_heard(const std::string& text, std::function<void(Ended)> ended) {
    speak(text, true, Priority::message);
    ended(Ended::spoken);
  }
  virtual void silence() = 0;
  virtual void wait_until_sent(std::chrono::milliseconds) {}
  virtual void last_words(const std::string& text) {
    silence();
    speak(text, true, Priority::important);
  }
  virtual bool wait_last_words(std::chrono::milliseconds) { return true; }
  // Ends every thread of the backend before it returns; what comes after
  // is dropped.
  virtual void stop() {}
};

// A new speech server backend, its worker started; never destroyed.
Backend* new_speechd();

}  // namespace speech::detail

// What callers of speech.h reach: the choice of backend, the simple ones
// (recording, off), the first sentence of a text and the reading of a
// recording. The speech server's backend is in speechd.cpp and door.cpp.
#include "platform/speech/speech.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/common/backend.h"
#include "platform/common/recorder.h"
#include "platform/common/utf8.h"
#include "platform/speech/backends.h"

namespace speech {

using detail::Backend;

namespace {

class Silent : public Backend {
 public:
  void speak(const std::string&, bool, Priority) override {}
  void silence() override {}
};

std::atomic<bool> hold_recorded_ends{false};

class Recorder : public Backend {
 public:
  explicit Recorder(std::string path) : path_(std::move(path)) {}
  void speak(const std::string& text, bool interrupt, Priority priority) override {
    recorder::append(path_, {interrupt ? "interrupt" : "queue", text, priority_name(priority)});
  }
  void speak_outcome(const std::string& first, const std::string& details) override {
    recorder::append(path_, {"interrupt", details.empty() ? first : first + " " + details,
                             priority_name(Priority::message), details});
  }
  // Recorded as an outcome without details is.
  void speak_heard(const std::string& text, std::function<void(Ended)> ended) override {
    recorder::append(path_, {"interrupt", text, priority_name(Priority::message)});
    {
      std::lock_guard lock(mutex_);
      if (hold_recorded_ends) {
        sounding_.push_back(std::move(ended));
        return;
      }
    }
    ended(Ended::spoken);
  }
  void silence() override {
    recorder::append(path_, {"cut", "", priority_name(Priority::important)});
    end_all(Ended::cut);
  }
  void stop() override { end_all(Ended::lost); }

  // What still sounds ends as `how`; told outside the lock.
  void end_all(Ended how) {
    std::vector<std::function<void(Ended)>> ending;
    {
      std::lock_guard lock(mutex_);
      ending.swap(sounding_);
    }
    for (auto& ended : ending) ended(how);
  }

 private:
  std::string path_;
  std::mutex mutex_;
  std::vector<std::function<void(Ended)>> sounding_;  // held texts said with speak_heard
};

// Every backend made and not yet stopped, oldest first: the last is the
// one in use.
std::mutex made_mutex;
std::vector<Backend*>& made() {
  static auto* backends = new std::vector<Backend*>;  // never destroyed: a thread may use it at the end
  return *backends;
}

Backend* make_backend(const std::string& choice) {
  Backend* backend;
  if (auto path = recorder::record_path(choice))
    backend = new Recorder(*path);
  else if (choice == "off")
    backend = new Silent;
  else
    backend = detail::new_speechd();
  std::lock_guard lock(made_mutex);
  made().push_back(backend);
  return backend;
}

backend::Slot<Backend> slot{"QUORVA_SPEECH", make_backend};

Backend* current() { return slot.current(); }

}  // namespace

std::string valid_utf8(const std::string& text) { return utf8::make_valid(text); }

namespace {

bool blank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Length of a closing mark that may follow a sentence's end: a quote or a
// bracket, straight or typographic; 0 for none.
std::size_t closing_mark(const std::string& text, std::size_t at) {
  static const char* const marks[] = {"\"", "'", ")", "]", "\xE2\x80\x9D", "\xE2\x80\x99", "\xC2\xBB"};
  for (const char* m : marks) {
    std::string_view mark(m);
    if (text.compare(at, mark.size(), mark) == 0) return mark.size();
  }
  return 0;
}

// "e.g." and "i.e." end no sentence.
bool abbreviation(const std::string& text, std::size_t dot) {
  for (std::string_view a : {"e.g", "i.e", "E.g", "I.e"}) {
    if (dot >= a.size() && text.compare(dot - a.size(), a.size(), a) == 0 &&
        (dot == a.size() || blank(text[dot - a.size() - 1]) || text[dot - a.size() - 1] == '('))
      return true;
  }
  return false;
}

std::string trimmed(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

Sentences first_sentence(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '.' && c != '!' && c != '?') continue;
    if (c == '.' && abbreviation(text, i)) continue;
    std::size_t end = i + 1;
    // "?!", "...": the last mark of a run ends it.
    if (end < text.size() && (text[end] == '.' || text[end] == '!' || text[end] == '?')) continue;
    while (std::size_t n = closing_mark(text, end)) end += n;
    if (end < text.size() && !blank(text[end])) continue;
    std::string first = trimmed(std::string_view(text).substr(0, end));
    if (first.empty()) continue;
    return {first, trimmed(std::string_view(text).substr(end))};
  }
  return {trimmed(text), ""};
}

std::string priority_name(Priority priority) {
  switch (priority) {
    case Priority::message:
      return "message";
    case Priority::important:
      return "important";
    case Priority::text:
      break;
  }
  return "text";
}

void speak(const std::string& text, bool interrupt, Priority priority) {
  current()->speak(valid_utf8(text), interrupt, priority);
}

void speak_outcome(const std::string& first, const std::string& details) {
  current()->speak_outcome(valid_utf8(first), valid_utf8(details));
}

void speak_heard(const std::string& text, std::function<void(Ended)> ended) {
  current()->speak_heard(valid_utf8(text), std::move(ended));
}

std::chrono::milliseconds longest_saying(const std::string& text) {
  // Characters, not bytes: a continuation byte of UTF-8 adds none.
  const auto characters = std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; });
  return kBehindTheScreenReader + kSlowestCharacter * characters;
}

void silence() { current()->silence(); }

void hold_recorded_ends_for_tests(bool hold) { hold_recorded_ends = hold; }

void end_recorded_for_tests() {
  if (auto* recorder = dynamic_cast<Recorder*>(current())) recorder->end_all(Ended::spoken);
}

void wait_until_sent(std::chrono::milliseconds limit) { current()->wait_until_sent(limit); }

void say_last_words(const std::string& text) { current()->last_words(valid_utf8(text)); }

// A process that never spoke has nothing to wait for; making its backend
// now would only start a worker while the process ends.
bool wait_last_words(std::chrono::milliseconds limit) {
  Backend* backend = slot.existing();
  return !backend || backend->wait_last_words(limit);
}

void select(const std::string& choice) {
  static std::mutex selecting;
  std::lock_guard lock(selecting);
  slot.select(choice);
  // Only a select makes a backend once there is one, so the newest made is
  // the one just chosen.
  std::vector<Backend*> replaced;
  {
    std::lock_guard made_lock(made_mutex);
    replaced.assign(made().begin(), made().end() - 1);
    made().erase(made().begin(), made().end() - 1);
  }
  for (Backend* backend : replaced) backend->stop();
}


std::vector<Spoken> read_recording_with_cuts(const std::string& path) {
  std::vector<Spoken> out;
  for (auto& fields : recorder::read(path)) {
    if (fields.size() < 2) continue;
    Priority priority = Priority::text;
    if (fields.size() > 2 && fields[2] == "message") priority = Priority::message;
    if (fields.size() > 2 && fields[2] == "important") priority = Priority::important;
    out.push_back({fields[0] == "interrupt", fields[1], priority, fields[0] == "cut", fields.size() > 3 ? fields[3] : ""});
  }
  return out;
}

std::vector<Spoken> read_recording(const std::string& path) {
  auto out = read_recording_with_cuts(path);
  std::erase_if(out, [](const Spoken& s) { return s.cut; });
  return out;
}

}  // namespace speech

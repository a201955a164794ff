#include "program/core/audio_open.h"

#include <condition_variable>
#include <mutex>

#include "platform/common/log.h"
#include "platform/sound/sound.h"
#include "program/core/workers.h"

namespace {

// Opens the audio output after a delay, or sooner when asked; on a worker.
class AudioOpener {
 public:
  void start(std::chrono::milliseconds delay) {
    {
      std::lock_guard lock(mutex_);
      started_ = true;
    }
    workers::post([this, delay] {
      std::unique_lock lock(mutex_);
      wake_.wait_for(lock, delay, [this] { return hurry_ || stop_; });
      if (!stop_) {
        lock.unlock();
        // Without a sound device cues are silent; the program goes on.
        if (!sound::open_output()) logging::warn("no sound: " + sound::output_error());
        lock.lock();
      }
      done_ = true;
      wake_.notify_all();
    });
  }
  void now() {
    std::unique_lock lock(mutex_);
    if (!started_) return;
    hurry_ = true;
    wake_.notify_all();
    wake_.wait(lock, [this] { return done_; });
  }
  // Called once the event loop has ended.
  void finish() {
    std::unique_lock lock(mutex_);
    stop_ = true;
    wake_.notify_all();
    if (started_) wake_.wait(lock, [this] { return done_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool started_ = false, hurry_ = false, stop_ = false, done_ = false;
};

// Never destroyed: a thread still opening the output when the process
// exits some other way must not meet a destroyed opener.
AudioOpener& audio_opener() {
  static auto* opener = new AudioOpener;
  return *opener;
}

}  // namespace

namespace program {

void open_audio_after(std::chrono::milliseconds delay) { audio_opener().start(delay); }
void audio_needed() { audio_opener().now(); }
void finish_audio() { audio_opener().finish(); }

}  // namespace program

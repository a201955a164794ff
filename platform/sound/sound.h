#pragma once
// Sound cues: short OGG files played through SDL2_mixer. The output is
// opened once, soon after start-up (SDL itself is loaded then), and closed
// when start-up returns; underneath it the audio device is open only while
// cues sound and for a moment after (`kIdleClose`), since an open device
// keeps a thread busy even in silence. Cues may be started from any thread;
// a cue that is playing keeps its sound data alive until it ends, whoever
// drops the Cue object meanwhile.
//
// A cue file is read whole through the one file reader (no FIFO or device
// can hold the caller, at most `kMaxFileBytes`), and decoded once while it
// stays unchanged, to at most `kMaxSeconds` of sound: a longer cue is cut
// there, said once in the log. A cue loaded before the output opened is
// decoded when first played with it open. No file is read and nothing is
// decoded while the layer's lock is held, so one cue that cannot be read
// never holds up another.
//
// QUORVA_SOUND chooses the backend when the output is opened or the first
// cue is loaded:
//   unset or "sdl"   SDL2_mixer (SDL_AUDIODRIVER=dummy plays silently with
//                    the real length)
//   "record:/path"   append one line per cue started to /path:
//                    "play", a tab, the volume, a tab, the file's path
//   "off"            nothing is heard
// Whatever the backend, loading a cue whose file cannot be read fails. Why
// a cue cannot be heard (its file refused, or its sound undecodable) is
// said in the log once per file and reason, however often it is asked for.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace sound {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The largest cue file read, and the most of a cue that is heard.
inline constexpr std::uintmax_t kMaxFileBytes = 4 << 20;
inline constexpr double kMaxSeconds = 5.0;
// How long the audio device stays open once the last cue has ended.
inline constexpr std::chrono::milliseconds kIdleClose{2000};

// Opens the default audio output. False when it cannot be opened; cues are
// then silent (they load and check their files but play nothing), and
// `output_error()` says why.
bool open_output();
void close_output();
bool output_open();
std::string output_error();
// Whether the audio device under the open output is open now.
bool device_open();
// How many cues are sounding now.
int cues_sounding();
// The files of the cues sounding now, one entry a playback, whoever still
// holds their Cue objects.
std::vector<std::string> files_sounding();
// How many times a cue file has been decoded since start.
std::size_t decode_count();

// Chooses the backend from `choice` (as QUORVA_SOUND); an empty choice reads
// the environment again. Closes the output; open it again afterwards.
void select(const std::string& choice);

class Cue {
 public:
  struct Data;  // the decoded sound, shared with the channel that plays it

  // Reads the file, and decodes it when the output is open (both only once
  // while the file is unchanged); throws sound::Error when it cannot.
  static std::shared_ptr<Cue> load(const std::string& path, double volume = 1.0);

  // 0.0 (silent) to 1.0 (full); values outside are clamped. Applies from
  // the next start.
  void set_volume(double volume);
  double volume() const;
  // Starts the cue from its beginning, once (no looping). A playback of
  // this same cue that is still sounding is stopped first.
  void play();
  // Whether this cue's last playback is still sounding.
  bool playing() const;
  void stop();
  // The decoded length in seconds, at most kMaxSeconds; 0 while nothing was
  // decoded (no output yet).
  double length() const;
  const std::string& path() const { return path_; }

  Cue(std::string path, std::shared_ptr<Data> data, double volume);
  ~Cue();
  Cue(const Cue&) = delete;
  Cue& operator=(const Cue&) = delete;

 private:
  std::string path_;
  std::shared_ptr<Data> data_;
  double volume_;
  int channel_ = -1;
  unsigned long long token_ = 0;  // which playback of `channel_` is ours
};

struct Played {
  double volume = 0;
  std::string path;
};
// What a recording backend wrote to `path`, in order.
std::vector<Played> read_recording(const std::string& path);

}  // namespace sound

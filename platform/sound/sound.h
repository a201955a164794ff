#pragma once
// Sound cues: short OGG files played through SDL2_mixer. The output is
// opened once, soon after start-up (SDL itself is loaded then), and closed
// when start-up returns; a cue loaded before is decoded when first played
// with the output open. Cues may be
// started from any thread; a cue that is playing keeps its sound data
// alive until it ends, whoever drops the Cue object meanwhile.
//
// QUORVA_SOUND chooses the backend when the output is opened or the first
// cue is loaded:
//   unset or "sdl"   SDL2_mixer (SDL_AUDIODRIVER=dummy plays silently with
//                    the real length)
//   "record:/path"   append one line per cue started to /path:
//                    "play", a tab, the volume, a tab, the file's path
//   "off"            nothing is heard
// Whatever the backend, loading a cue whose file cannot be read fails.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace sound {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Opens the default audio output. False when it cannot be opened; cues are
// then silent (they load and check their files but play nothing), and
// `output_error()` says why.
bool open_output();
void close_output();
bool output_open();
std::string output_error();

// Chooses the backend from `choice` (as QUORVA_SOUND); an empty choice reads
// the environment again. Closes the output; open it again afterwards.
void select(const std::string& choice);

class Cue {
 public:
  struct Data;  // the decoded sound, shared with the channel that plays it

  // Reads and decodes the file; throws sound::Error when it cannot.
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
  // The decoded length in seconds; 0 while nothing was decoded (no output
  // yet).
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

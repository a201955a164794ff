#include "platform/sound/sound.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/common/backend.h"
#include "platform/common/files.h"
#include "platform/common/log.h"
#include "platform/common/recorder.h"
#include "platform/sound/ogg.h"
#include "platform/sound/sdl.h"

namespace sound {

namespace {

using Clock = std::chrono::steady_clock;

// What the device is opened for, whatever the hardware takes (SDL converts
// to that): every cue is decoded to it once.
constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kFrameBytes = kChannels * 2;

void set(std::string* why, std::string text) {
  if (why) *why = std::move(text);
}

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

// Logs why the cue at `path` cannot be heard, once per file and reason: a
// stream plays its cue on every new post, and one broken file must not
// fill the log.
void say_once(const std::string& path, const std::string& why) {
  // Bounded: a pack holds a few cues, and only so many packs are chosen.
  constexpr std::size_t kMostRemembered = 4096;
  static std::mutex mutex;
  static std::set<std::string>* said = new std::set<std::string>;  // never destroyed: cues play at exit
  {
    std::lock_guard lock(mutex);
    if (said->size() >= kMostRemembered || !said->insert(path + '\n' + why).second) return;
  }
  logging::warn("the sound " + path + " cannot be played: " + why);
}

}  // namespace

struct Cue::Data {
  Data(std::string path, std::string file) : path_(std::move(path)), file_(std::move(file)) { held = file_.size(); }

  // Decodes the file for the output, once; false (and why) when it cannot
  // be played. Never called with the layer's lock held.
  bool decode(std::string* why) {
    std::lock_guard lock(mutex_);
    if (state_ == State::ready) return true;
    if (state_ == State::failed) {
      set(why, failure_);
      return false;
    }
    bool ok = decode_now();
    // The file is not needed again either way.
    std::string().swap(file_);
    held = sound_.size();
    if (!ok) {
      state_ = State::failed;
      say_once(path_, failure_);
      set(why, failure_);
      return false;
    }
    state_ = State::ready;
    return true;
  }

  // Valid once decode() has said true.
  Mix_Chunk* chunk() { return &chunk_; }
  const std::string& path() const { return path_; }

  std::atomic<double> seconds{0};
  std::atomic<std::size_t> held{0};  // bytes this sound keeps in memory

 private:
  bool decode_now();

  enum class State { encoded, ready, failed };
  std::mutex mutex_;
  const std::string path_;
  std::string file_;
  State state_ = State::encoded;
  std::string failure_;
  std::vector<Uint8> sound_;
  Mix_Chunk chunk_{};
};

namespace {

enum class Kind { sdl, record, off };

// A cue file as it was when it was read: a file replaced or changed since
// is read again.
struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long modified_s = 0;
  long modified_ns = 0;
  bool operator==(const Identity&) const = default;
};

Identity identity_of(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec};
}

struct Cached {
  Identity identity;
  std::shared_ptr<Cue::Data> data;
  unsigned long long used = 0;
};

// What the decoded cues may keep between plays; the least recently used go
// first beyond it (a cue still held elsewhere lives on).
constexpr std::size_t kCacheBytes = 32u << 20;

struct State {
  // The sound lock: guards everything up to `cache_mutex`. Held only for
  // short calls into SDL_mixer, never while a file is read or a cue
  // decoded. The mixer's own callback never takes it, so calling into
  // SDL_mixer while holding it cannot deadlock.
  std::mutex mutex;
  bool chosen = false;
  Kind kind = Kind::sdl;
  std::string record_file;
  bool open = false;    // the output (for SDL: its audio started)
  bool device = false;  // SDL_mixer's device, open only while cues sound
  std::string last_error;
  // Per channel: the sound it was last given (kept alive until the channel is
  // reused, which is only once it has gone quiet) and that playback's token.
  std::vector<std::shared_ptr<Cue::Data>> channel_data;
  std::vector<unsigned long long> channel_token;
  unsigned long long next_token = 1;
  // The device closes once nothing sounds after this.
  Clock::time_point quiet_after;
  bool stop = false;
  std::condition_variable wake;
  std::thread janitor;

  // Guards the cache; never held while a file is read or a cue decoded.
  std::mutex cache_mutex;
  std::map<std::string, Cached> cache;
  unsigned long long cache_clock = 0;

  std::atomic<std::size_t> decodes{0};
};

// Never destroyed: a thread may still play a cue while the process ends.
State& st() {
  static auto* state = new State;
  return *state;
}

void choose_locked(State& s, const std::string& choice) {
  s.chosen = true;
  if (auto path = recorder::record_path(choice)) {
    s.kind = Kind::record;
    s.record_file = *path;
  } else if (choice == "off") {
    s.kind = Kind::off;
  } else {
    s.kind = Kind::sdl;
  }
}

void ensure_chosen_locked(State& s) {
  if (s.chosen) return;
  choose_locked(s, backend::choice({}, "QUORVA_SOUND"));
}

void close_device_locked(State& s) {
  if (!s.device) return;
  Mix_HaltChannel(-1);
  Mix_CloseAudio();
  s.channel_data.clear();
  s.channel_token.clear();
  s.device = false;
}

// Closes the device once the last cue has been quiet for kIdleClose.
void janitor_loop() {
  State& s = st();
  std::unique_lock lock(s.mutex);
  while (!s.stop) {
    if (!s.device) {
      s.wake.wait(lock);
    } else if (Clock::now() < s.quiet_after) {
      s.wake.wait_until(lock, s.quiet_after);
    } else if (Mix_Playing(-1) > 0) {
      // A cue started late, or is longer than it was thought to be.
      s.quiet_after = Clock::now() + std::chrono::milliseconds(100);
    } else {
      close_device_locked(s);
    }
  }
}

bool open_device_locked(State& s) {
  if (s.device) return true;
  // No change of format allowed: SDL converts to the hardware's, and every
  // decoded cue fits the device whenever it is opened again.
  if (Mix_OpenAudioDevice(kRate, AUDIO_S16SYS, kChannels, 1024, nullptr, 0) != 0) {
    s.last_error = SDL_GetError();
    return false;
  }
  int n = Mix_AllocateChannels(16);
  s.channel_data.assign(n, nullptr);
  s.channel_token.assign(n, 0);
  s.device = true;
  s.quiet_after = Clock::now() + kIdleClose;
  if (!s.janitor.joinable()) s.janitor = std::thread(janitor_loop);
  s.wake.notify_all();
  return true;
}

// Ends the output: no cue reopens the device afterwards until it is opened
// again.
void close_output_now(State& s) {
  {
    // What was decoded for this output goes with it.
    std::lock_guard lock(s.cache_mutex);
    s.cache.clear();
  }
  std::thread janitor;
  {
    std::lock_guard lock(s.mutex);
    if (!s.open) return;
    s.open = false;
    s.stop = true;
    s.wake.notify_all();
    janitor = std::move(s.janitor);
  }
  if (janitor.joinable()) janitor.join();
  std::lock_guard lock(s.mutex);
  s.stop = false;
  if (s.kind == Kind::sdl) {
    close_device_locked(s);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

int free_channel_locked(State& s) {
  int n = static_cast<int>(s.channel_data.size());
  for (int c = 0; c < n; ++c) {
    if (!Mix_Playing(c)) return c;
  }
  int grown = Mix_AllocateChannels(std::max(8, n * 2));
  s.channel_data.resize(grown);
  s.channel_token.resize(grown, 0);
  return grown > n ? n : -1;
}

void forget_least_used_locked(State& s, const std::string& keep) {
  while (true) {
    std::size_t total = 0;
    auto oldest = s.cache.end();
    for (auto it = s.cache.begin(); it != s.cache.end(); ++it) {
      total += it->second.data->held;
      if (it->first != keep && (oldest == s.cache.end() || it->second.used < oldest->second.used)) oldest = it;
    }
    if (total <= kCacheBytes || oldest == s.cache.end()) return;
    s.cache.erase(oldest);
  }
}

// The sound of `path`: the one read before while the file is unchanged,
// else read now.
std::shared_ptr<Cue::Data> sound_of(const std::string& path) {
  State& s = st();
  // stat never waits, whatever sits at the path.
  struct stat now {};
  const bool known = ::stat(path.c_str(), &now) == 0;
  if (known) {
    std::lock_guard lock(s.cache_mutex);
    auto it = s.cache.find(path);
    if (it != s.cache.end() && it->second.identity == identity_of(now)) {
      it->second.used = ++s.cache_clock;
      return it->second.data;
    }
  }
  std::string why;
  auto bytes = files::read_regular(path, kMaxFileBytes, &why);
  if (bytes && !ogg::looks_like_ogg(*bytes)) {
    bytes.reset();
    why = "not an OGG file";
  }
  if (!bytes) {
    say_once(path, why);
    throw Error("cannot open the sound " + path + ": " + why);
  }
  auto data = std::make_shared<Cue::Data>(path, std::move(*bytes));
  if (known) {
    std::lock_guard lock(s.cache_mutex);
    s.cache[path] = Cached{identity_of(now), data, ++s.cache_clock};
    forget_least_used_locked(s, path);
  }
  return data;
}

}  // namespace

bool Cue::Data::decode_now() {
  auto pcm = ogg::decode(file_, kMaxSeconds, &failure_);
  if (!pcm) return false;
  if (pcm->cut) {
    logging::warn("the sound " + path_ + " is longer than " + seconds_text(kMaxSeconds) + " seconds: only its first " +
                  seconds_text(kMaxSeconds) + " seconds are played");
  }
  const std::size_t bytes = pcm->samples.size() * sizeof(std::int16_t);
  SDL_AudioCVT cvt{};
  int convert = SDL_BuildAudioCVT(&cvt, AUDIO_S16SYS, static_cast<Uint8>(pcm->channels), pcm->rate, AUDIO_S16SYS,
                                  kChannels, kRate);
  if (convert < 0) {
    failure_ = std::string("cannot convert it: ") + SDL_GetError();
    return false;
  }
  sound_.resize(bytes * static_cast<std::size_t>(std::max(1, cvt.len_mult)));
  std::memcpy(sound_.data(), pcm->samples.data(), bytes);
  std::size_t length = bytes;
  if (convert == 1) {
    cvt.buf = sound_.data();
    cvt.len = static_cast<int>(bytes);
    if (SDL_ConvertAudio(&cvt) != 0) {
      failure_ = std::string("cannot convert it: ") + SDL_GetError();
      return false;
    }
    length = static_cast<std::size_t>(cvt.len_cvt);
  }
  length -= length % kFrameBytes;
  sound_.resize(length);
  sound_.shrink_to_fit();
  chunk_.allocated = 0;  // the sound is ours, not SDL_mixer's
  chunk_.abuf = sound_.data();
  chunk_.alen = static_cast<Uint32>(sound_.size());
  chunk_.volume = MIX_MAX_VOLUME;
  seconds = static_cast<double>(sound_.size()) / (static_cast<double>(kRate) * kFrameBytes);
  ++st().decodes;
  return true;
}

bool open_output() {
  State& s = st();
  std::lock_guard lock(s.mutex);
  ensure_chosen_locked(s);
  if (s.open) return true;
  if (s.kind != Kind::sdl) {
    s.open = true;
    return true;
  }
  // SDL would take SIGINT and SIGTERM for itself and swallow them: the
  // program ends on those the way it ends when its window is closed.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    s.last_error = SDL_GetError();
    return false;
  }
  // Opened now to know it can be; it closes again while nothing sounds.
  if (!open_device_locked(s)) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  s.open = true;
  s.last_error.clear();
  return true;
}

void close_output() { close_output_now(st()); }

bool output_open() {
  State& s = st();
  std::lock_guard lock(s.mutex);
  return s.open;
}

std::string output_error() {
  State& s = st();
  std::lock_guard lock(s.mutex);
  return s.last_error;
}

bool device_open() {
  State& s = st();
  std::lock_guard lock(s.mutex);
  return s.device;
}

int cues_sounding() {
  State& s = st();
  std::lock_guard lock(s.mutex);
  return s.device ? Mix_Playing(-1) : 0;
}

std::vector<std::string> files_sounding() {
  State& s = st();
  std::lock_guard lock(s.mutex);
  std::vector<std::string> files;
  if (!s.device) return files;
  for (std::size_t c = 0; c < s.channel_data.size(); ++c)
    if (s.channel_data[c] && Mix_Playing(static_cast<int>(c))) files.push_back(s.channel_data[c]->path());
  return files;
}

std::size_t decode_count() { return st().decodes; }

void select(const std::string& choice) {
  State& s = st();
  close_output_now(s);
  std::lock_guard lock(s.mutex);
  if (choice.empty()) {
    s.chosen = false;
    ensure_chosen_locked(s);
  } else {
    choose_locked(s, choice);
  }
}

std::shared_ptr<Cue> Cue::load(const std::string& path, double volume) {
  State& s = st();
  bool decode_now = false;
  {
    std::lock_guard lock(s.mutex);
    ensure_chosen_locked(s);
    decode_now = s.kind == Kind::sdl && s.open;
  }
  auto data = sound_of(path);
  std::string why;
  if (decode_now && !data->decode(&why)) throw Error("cannot play the sound " + path + ": " + why);
  return std::make_shared<Cue>(path, std::move(data), volume);
}

Cue::Cue(std::string path, std::shared_ptr<Data> data, double volume)
    : path_(std::move(path)), data_(std::move(data)), volume_(std::clamp(volume, 0.0, 1.0)) {}

Cue::~Cue() = default;

void Cue::set_volume(double v) {
  std::lock_guard lock(st().mutex);
  volume_ = std::clamp(v, 0.0, 1.0);
}

double Cue::volume() const {
  std::lock_guard lock(st().mutex);
  return volume_;
}

void Cue::play() {
  State& s = st();
  Kind kind;
  bool open;
  std::string record_file;
  double volume;
  {
    std::lock_guard lock(s.mutex);
    ensure_chosen_locked(s);
    kind = s.kind;
    open = s.open;
    record_file = s.record_file;
    volume = volume_;
  }
  if (kind == Kind::record) {
    char v[32];
    std::snprintf(v, sizeof v, "%.2f", volume);
    recorder::append(record_file, {"play", v, path_});
    return;
  }
  if (kind != Kind::sdl || !open) return;
  // Loaded before the output opened: decoded now, outside the lock. A cue
  // that cannot be played was said in the log when it was decoded.
  if (!data_->decode(nullptr)) return;
  std::lock_guard lock(s.mutex);
  if (s.kind != Kind::sdl || !s.open || !open_device_locked(s)) return;
  if (token_ && channel_ >= 0 && channel_ < static_cast<int>(s.channel_token.size()) &&
      s.channel_token[channel_] == token_)
    Mix_HaltChannel(channel_);
  int c = free_channel_locked(s);
  if (c < 0) return;
  s.channel_data[c] = data_;
  s.channel_token[c] = s.next_token++;
  Mix_Volume(c, static_cast<int>(volume_ * MIX_MAX_VOLUME + 0.5));
  if (Mix_PlayChannel(c, data_->chunk(), 0) < 0) {
    s.channel_token[c] = 0;
    token_ = 0;
    return;
  }
  channel_ = c;
  token_ = s.channel_token[c];
  auto ends = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(data_->seconds));
  s.quiet_after = std::max(s.quiet_after, ends + kIdleClose);
}

bool Cue::playing() const {
  State& s = st();
  std::lock_guard lock(s.mutex);
  if (s.kind != Kind::sdl || !s.open || !s.device || !token_) return false;
  if (channel_ < 0 || channel_ >= static_cast<int>(s.channel_token.size())) return false;
  return s.channel_token[channel_] == token_ && Mix_Playing(channel_);
}

void Cue::stop() {
  State& s = st();
  std::lock_guard lock(s.mutex);
  if (s.kind != Kind::sdl || !s.open || !s.device || !token_) return;
  if (channel_ >= 0 && channel_ < static_cast<int>(s.channel_token.size()) && s.channel_token[channel_] == token_)
    Mix_HaltChannel(channel_);
  token_ = 0;
}

double Cue::length() const { return data_->seconds; }

std::vector<Played> read_recording(const std::string& path) {
  std::vector<Played> out;
  for (auto& f : recorder::read(path)) {
    if (f.size() < 3 || f[0] != "play") continue;
    out.push_back({std::strtod(f[1].c_str(), nullptr), f[2]});
  }
  return out;
}

}  // namespace sound

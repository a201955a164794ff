#include "platform/sound/sound.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <mutex>

#include "platform/common/files.h"
#include "platform/common/recorder.h"
#include "platform/sound/sdl.h"

namespace sound {

struct Cue::Data {
  Mix_Chunk* chunk = nullptr;  // null when no output was open to decode for
  double seconds = 0;
  ~Data() {
    if (chunk) Mix_FreeChunk(chunk);
  }
};

namespace {

enum class Kind { sdl, record, off };

// A cue is a short sound; a bigger file is no cue.
constexpr std::uintmax_t kMaxCueFile = 8u << 20;

// Everything below is guarded by `mutex`. The mixer's own callback never
// takes it, so calling into SDL_mixer while holding it cannot deadlock.
std::mutex mutex;
bool chosen = false;
Kind kind = Kind::sdl;
std::string record_file;
bool open = false;
std::string last_error;
// Per channel: the sound it was last given (kept alive until the channel is
// reused, which is only once it has gone quiet) and that playback's token.
std::vector<std::shared_ptr<Cue::Data>> channel_data;
std::vector<unsigned long long> channel_token;
unsigned long long next_token = 1;

void choose_locked(const std::string& choice) {
  chosen = true;
  if (auto path = recorder::record_path(choice)) {
    kind = Kind::record;
    record_file = *path;
  } else if (choice == "off") {
    kind = Kind::off;
  } else {
    kind = Kind::sdl;
  }
}

void ensure_chosen_locked() {
  if (chosen) return;
  const char* env = std::getenv("QUORVA_SOUND");
  choose_locked(env ? env : "");
}

void close_locked() {
  if (!open) return;
  if (kind == Kind::sdl) {
    Mix_HaltChannel(-1);
    channel_data.clear();
    channel_token.clear();
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  open = false;
}

int free_channel_locked() {
  int n = static_cast<int>(channel_data.size());
  for (int c = 0; c < n; ++c) {
    if (!Mix_Playing(c)) return c;
  }
  int grown = Mix_AllocateChannels(std::max(8, n * 2));
  channel_data.resize(grown);
  channel_token.resize(grown, 0);
  return grown > n ? n : -1;
}

}  // namespace

bool open_output() {
  std::lock_guard lock(mutex);
  ensure_chosen_locked();
  if (open) return true;
  if (kind != Kind::sdl) {
    open = true;
    return true;
  }
  // SDL would take SIGINT and SIGTERM for itself and swallow them: the
  // program ends on those the way it ends when its window is closed.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    last_error = SDL_GetError();
    return false;
  }
  Mix_Init(MIX_INIT_OGG);
  if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
    last_error = Mix_GetError();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  int n = Mix_AllocateChannels(16);
  channel_data.assign(n, nullptr);
  channel_token.assign(n, 0);
  open = true;
  last_error.clear();
  return true;
}

void close_output() {
  std::lock_guard lock(mutex);
  close_locked();
}

bool output_open() {
  std::lock_guard lock(mutex);
  return open;
}

std::string output_error() {
  std::lock_guard lock(mutex);
  return last_error;
}

void select(const std::string& choice) {
  std::lock_guard lock(mutex);
  close_locked();
  if (choice.empty()) {
    chosen = false;
    ensure_chosen_locked();
  } else {
    choose_locked(choice);
  }
}

namespace {
// Decodes `path` for the open output into `data`.
void decode_locked(const std::string& path, Cue::Data& data) {
  data.chunk = Mix_LoadWAV(path.c_str());
  if (!data.chunk) throw Error("cannot open the sound " + path + ": " + Mix_GetError());
  int freq = 0, channels = 0;
  Uint16 format = 0;
  if (Mix_QuerySpec(&freq, &format, &channels) && freq > 0 && channels > 0) {
    double bytes_per_second = static_cast<double>(freq) * channels * (SDL_AUDIO_BITSIZE(format) / 8);
    data.seconds = data.chunk->alen / bytes_per_second;
  }
}
}  // namespace

std::shared_ptr<Cue> Cue::load(const std::string& path, double volume) {
  std::lock_guard lock(mutex);
  ensure_chosen_locked();
  auto data = std::make_shared<Data>();
  if (kind == Kind::sdl && open) {
    decode_locked(path, *data);
  } else {
    // Nothing to decode for, but a missing cue must still be an error.
    std::string why;
    std::optional<std::string> bytes = files::read_regular(path, kMaxCueFile, &why);
    if (!bytes || bytes->size() < 4) throw Error("cannot open the sound " + path);
  }
  return std::make_shared<Cue>(path, std::move(data), volume);
}

Cue::Cue(std::string path, std::shared_ptr<Data> data, double volume)
    : path_(std::move(path)), data_(std::move(data)), volume_(std::clamp(volume, 0.0, 1.0)) {}

Cue::~Cue() = default;

void Cue::set_volume(double v) {
  std::lock_guard lock(mutex);
  volume_ = std::clamp(v, 0.0, 1.0);
}

double Cue::volume() const {
  std::lock_guard lock(mutex);
  return volume_;
}

void Cue::play() {
  std::lock_guard lock(mutex);
  if (kind == Kind::record) {
    char v[32];
    std::snprintf(v, sizeof v, "%.2f", volume_);
    recorder::append(record_file, {"play", v, path_});
    return;
  }
  if (kind != Kind::sdl || !open) return;
  if (!data_->chunk) {
    // Loaded before the output opened: decoded now.
    try {
      decode_locked(path_, *data_);
    } catch (const Error&) {
      return;
    }
  }
  if (token_ && channel_ >= 0 && channel_ < static_cast<int>(channel_token.size()) &&
      channel_token[channel_] == token_)
    Mix_HaltChannel(channel_);
  int c = free_channel_locked();
  if (c < 0) return;
  channel_data[c] = data_;
  channel_token[c] = next_token++;
  Mix_Volume(c, static_cast<int>(volume_ * MIX_MAX_VOLUME + 0.5));
  if (Mix_PlayChannel(c, data_->chunk, 0) < 0) {
    channel_token[c] = 0;
    token_ = 0;
    return;
  }
  channel_ = c;
  token_ = channel_token[c];
}

bool Cue::playing() const {
  std::lock_guard lock(mutex);
  if (kind != Kind::sdl || !open || !token_) return false;
  if (channel_ < 0 || channel_ >= static_cast<int>(channel_token.size())) return false;
  return channel_token[channel_] == token_ && Mix_Playing(channel_);
}

void Cue::stop() {
  std::lock_guard lock(mutex);
  if (kind != Kind::sdl || !open || !token_) return;
  if (channel_ >= 0 && channel_ < static_cast<int>(channel_token.size()) && channel_token[channel_] == token_)
    Mix_HaltChannel(channel_);
  token_ = 0;
}

double Cue::length() const {
  std::lock_guard lock(mutex);
  return data_->seconds;
}

std::vector<Played> read_recording(const std::string& path) {
  std::vector<Played> out;
  for (auto& f : recorder::read(path)) {
    if (f.size() < 3 || f[0] != "play") continue;
    out.push_back({std::strtod(f[1].c_str(), nullptr), f[2]});
  }
  return out;
}

}  // namespace sound

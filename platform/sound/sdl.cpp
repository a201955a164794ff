// No macros of our own header here: these definitions call SDL's real
// functions through pointers looked up by name.
#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <string>

#include "platform/common/lazylib.h"

namespace {

// Forwards the sound layer's SDL and SDL_mixer calls to two shared libraries, each held in a
// function-local static built on first use. The SDL wrappers test the looked-up pointer and turn a
// null one into a failure value or no action. The Mix_ wrappers call through it directly, so they
// may run only after quorva_SDL_InitSubSystem has returned 0.
lazylib::Library& sdl() {
  static lazylib::Library lib("libSDL2-2.0.so.0");
  return lib;
}
lazylib::Library& mixer() {
  static lazylib::Library lib("libSDL2_mixer-2.0.so.0");
  return lib;
}

// The real function `name` of `lib`, looked up once.
#define QUORVA_SDL(lib, name) QUORVA_LAZYLIB_FUNCTION(lib(), name)

}  // namespace

SDL_bool quorva_SDL_SetHint(const char* name, const char* value) {
  // Mix_Init is only looked up, not called: finding it shows that the mixer library is there.
  if (!QUORVA_SDL(mixer, Mix_Init)) return SDL_FALSE;
  auto fn = QUORVA_SDL(sdl, SDL_SetHint);
  return fn ? fn(name, value) : SDL_FALSE;
}

int quorva_SDL_InitSubSystem(Uint32 flags) {
  // The mixer first: it brings SDL with it, and is needed as much.
  if (!QUORVA_SDL(mixer, Mix_Init)) return -1;
  auto fn = QUORVA_SDL(sdl, SDL_InitSubSystem);
  return fn ? fn(flags) : -1;
}

void quorva_SDL_QuitSubSystem(Uint32 flags) {
  if (auto fn = QUORVA_SDL(sdl, SDL_QuitSubSystem)) fn(flags);
}

const char* quorva_SDL_GetError() {
  // SDL's own text counts only when both libraries are usable: with the mixer missing,
  // quorva_SDL_InitSubSystem returns -1 without calling SDL, which then has no reason to give.
  if (auto fn = QUORVA_SDL(sdl, SDL_GetError); fn && QUORVA_SDL(mixer, Mix_Init)) return fn();
  // Outlives the call so the returned pointer stays valid, until this thread gets here again.
  static thread_local std::string why;
  why = mixer().error().empty() ? sdl().error() : mixer().error();
  return why.c_str();
}

int quorva_SDL_BuildAudioCVT(SDL_AudioCVT* cvt, SDL_AudioFormat src_format, Uint8 src_channels, int src_rate,
                             SDL_AudioFormat dst_format, Uint8 dst_channels, int dst_rate) {
  auto fn = QUORVA_SDL(sdl, SDL_BuildAudioCVT);
  // 0 from SDL means no conversion is needed, so a missing function must give -1 for decode_now()
  // to stop.
  return fn ? fn(cvt, src_format, src_channels, src_rate, dst_format, dst_channels, dst_rate) : -1;
}
int quorva_SDL_ConvertAudio(SDL_AudioCVT* cvt) {
  auto fn = QUORVA_SDL(sdl, SDL_ConvertAudio);
  return fn ? fn(cvt) : -1;
}
int quorva_Mix_OpenAudioDevice(int frequency, Uint16 format, int channels, int chunksize, const char* device,
                               int allowed_changes) {
  return QUORVA_SDL(mixer, Mix_OpenAudioDevice)(frequency, format, channels, chunksize, device, allowed_changes);
}
void quorva_Mix_CloseAudio() { QUORVA_SDL(mixer, Mix_CloseAudio)(); }
int quorva_Mix_AllocateChannels(int channels) { return QUORVA_SDL(mixer, Mix_AllocateChannels)(channels); }
int quorva_Mix_HaltChannel(int channel) { return QUORVA_SDL(mixer, Mix_HaltChannel)(channel); }
int quorva_Mix_Volume(int channel, int volume) { return QUORVA_SDL(mixer, Mix_Volume)(channel, volume); }
int quorva_Mix_PlayChannel(int channel, Mix_Chunk* chunk, int loops) {
  return QUORVA_SDL(mixer, Mix_PlayChannel)(channel, chunk, loops);
}
// sound.cpp asks this only under its lock and while the device is open.
int quorva_Mix_Playing(int channel) { return QUORVA_SDL(mixer, Mix_Playing)(channel); }

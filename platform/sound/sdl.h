#pragma once
// SDL and SDL_mixer for the sound layer, opened on the first call instead
// of at start-up (they bring some thirty libraries with them). Include this
// instead of the SDL headers; when the libraries cannot be loaded,
// SDL_InitSubSystem fails and SDL_GetError says why.

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

SDL_bool quorva_SDL_SetHint(const char* name, const char* value);
int quorva_SDL_InitSubSystem(Uint32 flags);
void quorva_SDL_QuitSubSystem(Uint32 flags);
const char* quorva_SDL_GetError();
int quorva_SDL_BuildAudioCVT(SDL_AudioCVT* cvt, SDL_AudioFormat src_format, Uint8 src_channels, int src_rate,
                             SDL_AudioFormat dst_format, Uint8 dst_channels, int dst_rate);
int quorva_SDL_ConvertAudio(SDL_AudioCVT* cvt);
int quorva_Mix_OpenAudioDevice(int frequency, Uint16 format, int channels, int chunksize, const char* device,
                               int allowed_changes);
void quorva_Mix_CloseAudio();
int quorva_Mix_AllocateChannels(int channels);
int quorva_Mix_HaltChannel(int channel);
int quorva_Mix_Volume(int channel, int volume);
int quorva_Mix_PlayChannel(int channel, Mix_Chunk* chunk, int loops);
int quorva_Mix_Playing(int channel);

#define SDL_SetHint quorva_SDL_SetHint
#define SDL_InitSubSystem quorva_SDL_InitSubSystem
#define SDL_QuitSubSystem quorva_SDL_QuitSubSystem
#define SDL_GetError quorva_SDL_GetError
#define SDL_BuildAudioCVT quorva_SDL_BuildAudioCVT
#define SDL_ConvertAudio quorva_SDL_ConvertAudio
#define Mix_OpenAudioDevice quorva_Mix_OpenAudioDevice
#define Mix_CloseAudio quorva_Mix_CloseAudio
#define Mix_AllocateChannels quorva_Mix_AllocateChannels
#define Mix_HaltChannel quorva_Mix_HaltChannel
#define Mix_Volume quorva_Mix_Volume
#define Mix_PlayChannel quorva_Mix_PlayChannel
#define Mix_Playing quorva_Mix_Playing

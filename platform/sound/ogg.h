#pragma once
// Decoding an Ogg Vorbis sound held in memory, with a bound on how much
// sound comes out: a small file of silence can hold hours of it. The
// decoder (libvorbisfile) is opened on first use, as SDL is.
//
//   std::string why;
//   auto pcm = ogg::decode(bytes, 5.0, &why);   // at most 5 seconds
//   if (!pcm) refuse(why);
//   if (pcm->cut) say_it_was_cut();

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ogg {

struct Pcm {
  int rate = 0;
  int channels = 0;
  std::vector<std::int16_t> samples;  // interleaved, native byte order
  bool cut = false;                   // the sound went on past the bound
  double seconds() const {
    return rate > 0 && channels > 0 ? static_cast<double>(samples.size()) / channels / rate : 0.0;
  }
};

// The first `max_seconds` of the first stream of `bytes`; nullopt with `why`
// when it is not an Ogg Vorbis sound this program can play (1 to 8
// channels, 1 kHz to 192 kHz) or the decoder cannot be loaded.
std::optional<Pcm> decode(std::string_view bytes, double max_seconds, std::string* why);

// Whether `bytes` begin as an Ogg file does.
bool looks_like_ogg(std::string_view bytes);

}  // namespace ogg

/*
 * Turns an Ogg Vorbis file held in memory into interleaved 16-bit samples, up to a time bound.
 * decode gives libvorbisfile a Source and callbacks that read, seek and tell within it, so the
 * caller's bytes must live until decode returns. The library, the signature, the opening and the
 * format are checked in that order, and a failure at any of them fills why and returns nullopt.
 * After that, blocks are appended until the data ends, the stream changes or the bound is passed.
 */
#include "platform/sound/ogg.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/common/lazylib.h"

namespace ogg {

namespace {

lazylib::Library& vorbisfile() {
  static lazylib::Library lib("libvorbisfile.so.3");
  return lib;
}

#define QUORVA_VORBISFILE(name) QUORVA_LAZYLIB_FUNCTION(vorbisfile(), name)

void set(std::string* why, std::string text) {
  if (why) *why = std::move(text);
}

// The file in memory, read through the decoder's callbacks.
struct Source {
  std::string_view bytes;
  std::size_t at = 0;
};

std::size_t read_source(void* out, std::size_t size, std::size_t count, void* source) {
  auto* s = static_cast<Source*>(source);
  if (size == 0) return 0;
  // Whole items only, as fread counts them: with 10 bytes left, size 4 and count 5, two items (8
  // bytes) are copied.
  std::size_t items = std::min(count, (s->bytes.size() - s->at) / size);
  std::memcpy(out, s->bytes.data() + s->at, items * size);
  s->at += items * size;
  return items;
}

int seek_source(void* source, ogg_int64_t offset, int whence) {
  auto* s = static_cast<Source*>(source);
  ogg_int64_t base = whence == SEEK_SET   ? 0
                     : whence == SEEK_CUR ? static_cast<ogg_int64_t>(s->at)
                                          : static_cast<ogg_int64_t>(s->bytes.size());
  ogg_int64_t to = base + offset;
  // The end itself is a valid position. A refused seek leaves at unchanged, so at stays within the
  // bytes and the subtraction in read_source cannot wrap.
  if (to < 0 || to > static_cast<ogg_int64_t>(s->bytes.size())) return -1;
  s->at = static_cast<std::size_t>(to);
  return 0;
}

long tell_source(void* source) { return static_cast<long>(static_cast<Source*>(source)->at); }

}  // namespace

bool looks_like_ogg(std::string_view bytes) { return bytes.substr(0, 4) == "OggS"; }

std::optional<Pcm> decode(std::string_view bytes, double max_seconds, std::string* why) {
  auto open = QUORVA_VORBISFILE(ov_open_callbacks);
  auto info = QUORVA_VORBISFILE(ov_info);
  auto read = QUORVA_VORBISFILE(ov_read);
  auto clear = QUORVA_VORBISFILE(ov_clear);
  // All four are needed before anything is opened: without ov_clear an opened file could not be
  // released.
  if (!open || !info || !read || !clear) {
    set(why, vorbisfile().error());
    return std::nullopt;
  }
  if (!looks_like_ogg(bytes)) {
    set(why, "not an Ogg Vorbis sound");
    return std::nullopt;
  }
  Source source{bytes};
  OggVorbis_File file;
  // The null is the close callback: Source is a local that owns nothing, so there is nothing to
  // close.
  ov_callbacks callbacks{read_source, seek_source, nullptr, tell_source};
  if (open(&source, &file, nullptr, 0, callbacks) != 0) {
    set(why, "not an Ogg Vorbis sound");
    return std::nullopt;
  }
  Pcm pcm;
  const vorbis_info* vi = info(&file, -1);
  if (vi) {
    pcm.rate = static_cast<int>(vi->rate);
    pcm.channels = vi->channels;
  }
  // A null info leaves both at 0 and is refused here too. Past this point channels is at least 1,
  // which the remainder at the end relies on.
  if (pcm.channels < 1 || pcm.channels > 8 || pcm.rate < 1000 || pcm.rate > 192000) {
    clear(&file);
    set(why, "an Ogg Vorbis sound of " + std::to_string(pcm.channels) + " channels at " + std::to_string(pcm.rate) +
                 " Hz, which is not played");
    return std::nullopt;
  }
  // Rounded down to whole frames before multiplying by the channels: 0.5 seconds of stereo at
  // 44100 Hz is 22050 frames, 44100 samples. A negative bound counts as 0.
  const std::size_t max_samples =
      static_cast<std::size_t>(std::floor(std::max(0.0, max_seconds) * pcm.rate)) * pcm.channels;
  const int big_endian = std::endian::native == std::endian::big ? 1 : 0;
  int first_stream = -1;
  char buffer[8192];
  while (true) {
    int stream = 0;
    // Asks for signed two-byte samples in native order, to match std::int16_t. The result counts
    // bytes, so a full buffer is 4096 samples.
    long got = read(&file, buffer, sizeof buffer, big_endian, 2, 1, &stream);
    if (got == OV_HOLE) continue;  // a gap in the data: what follows still plays
    if (got <= 0) break;           // the end, or data that cannot be decoded
    // A chained file's next stream may differ in channels or rate.
    if (first_stream < 0) first_stream = stream;
    if (stream != first_stream) break;
    std::size_t n = static_cast<std::size_t>(got) / sizeof(std::int16_t);
    // Cannot wrap, since n is held to the room left. With 44100 allowed and 43000 held, a block of
    // 4096 is trimmed to 1100 and cut is set; a sound that ends exactly on the bound is not marked
    // as cut.
    std::size_t room = max_samples - pcm.samples.size();
    if (n > room) {
      n = room;
      pcm.cut = true;
    }
    std::size_t at = pcm.samples.size();
    pcm.samples.resize(at + n);
    std::memcpy(pcm.samples.data() + at, buffer, n * sizeof(std::int16_t));
    if (pcm.cut) break;
  }
  clear(&file);
  // Whole frames only.
  pcm.samples.resize(pcm.samples.size() - pcm.samples.size() % pcm.channels);
  return pcm;
}

}  // namespace ogg

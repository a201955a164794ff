#pragma once
// Ogg Vorbis sounds made in the test, so no large sound is kept in the
// tree: a minute of silence is a few kilobytes. Link PkgConfig::VORBIS.
//
//   std::string bytes = testing_support::make_ogg(60.0);   // a minute of silence

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace testing_support {

// `seconds` of sound at `rate`, with `channels`; silence, or a sine of
// `tone_hz` at half of full scale.
inline std::string make_ogg(double seconds, long rate = 8000, int channels = 1, double tone_hz = 0) {
  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, channels, rate, 0.0f) != 0) {
    vorbis_info_clear(&info);
    return {};
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block block;
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 1);

  std::string out;
  ogg_page page;
  auto put = [&] {
    out.append(reinterpret_cast<const char*>(page.header), static_cast<std::size_t>(page.header_len));
    out.append(reinterpret_cast<const char*>(page.body), static_cast<std::size_t>(page.body_len));
  };
  ogg_packet header, comments, codebooks;
  vorbis_analysis_headerout(&dsp, &comment, &header, &comments, &codebooks);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &comments);
  ogg_stream_packetin(&stream, &codebooks);
  while (ogg_stream_flush(&stream, &page)) put();

  const long total = static_cast<long>(seconds * static_cast<double>(rate));
  long written = 0;
  bool ended = false;
  while (!ended) {
    long n = std::min<long>(4096, total - written);
    if (n > 0) {
      float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
      for (int c = 0; c < channels; ++c) {
        for (long i = 0; i < n; ++i) {
          double t = static_cast<double>(written + i) / static_cast<double>(rate);
          buffer[c][i] = tone_hz > 0 ? static_cast<float>(0.5 * std::sin(2 * M_PI * tone_hz * t)) : 0.0f;
        }
      }
      vorbis_analysis_wrote(&dsp, static_cast<int>(n));
      written += n;
    } else {
      vorbis_analysis_wrote(&dsp, 0);
      ended = true;
    }
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page)) put();
      }
    }
  }
  while (ogg_stream_flush(&stream, &page)) put();

  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}

}  // namespace testing_support

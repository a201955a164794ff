#pragma once
// The audio output opens on a worker a moment after the first screen is up,
// so start-up neither loads SDL nor waits for the sound server.

#include <chrono>

namespace program {

// Opens the output on a worker after `delay`, or sooner when audio_needed
// asks. Once, at start-up.
void open_audio_after(std::chrono::milliseconds delay);
// A cue wanted sooner calls this: it has the output opened now and returns
// once that is done (at once when there is nothing to wait for).
void audio_needed();
// Called once the event loop has ended: stops a wait not yet over, or
// waits for an opening under way.
void finish_audio();

}  // namespace program

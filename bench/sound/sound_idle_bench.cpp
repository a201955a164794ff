// What the sound output costs while nothing plays: the CPU time of every
// thread but the main one over a quiet spell, first with an SDL_mixer output
// simply left open (the floor: what an open device costs), then through the
// sound layer after one cue has ended. Uses SDL's dummy driver unless
// SDL_AUDIODRIVER says otherwise. Prints its figures.
//
//   build/sound_idle_bench [seconds]

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/sound/sound.h"

namespace {

// Clock ticks of user and system time of every thread but the main one.
long other_threads_ticks() {
  long sum = 0;
  const std::string self = std::to_string(::getpid());
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return 0;
  while (dirent* e = ::readdir(tasks)) {
    if (e->d_name[0] == '.' || self == e->d_name) continue;
    std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/stat");
    std::string line;
    std::getline(in, line);
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    std::string skip;
    long user = 0, system = 0;
    for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
    fields >> user >> system;
    sum += user + system;
  }
  ::closedir(tasks);
  return sum;
}

// Percent of one core taken by the other threads over `seconds`.
double quiet_cost(double seconds) {
  long before = other_threads_ticks();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  long ticks = other_threads_ticks() - before;
  return 100.0 * static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  ::setenv("SDL_AUDIODRIVER", "dummy", 0);

  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 || Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
    std::fprintf(stderr, "no audio output: %s\n", SDL_GetError());
    return 1;
  }
  double open_idle = quiet_cost(seconds);
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);

  sound::select("sdl");
  if (!sound::open_output()) {
    std::fprintf(stderr, "no audio output: %s\n", sound::output_error().c_str());
    return 1;
  }
  auto cue = sound::Cue::load(std::string(QUORVA_SOURCE_DIR) + "/data/sounds/packs/default/upvote.ogg");
  cue->play();
  while (cue->playing() || sound::device_open()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  double layer_idle = quiet_cost(seconds);
  sound::close_output();

  std::printf("driver %s, %.0f s quiet each\n", std::getenv("SDL_AUDIODRIVER"), seconds);
  std::printf("output left open:      %.3f %% of a core\n", open_idle);
  std::printf("sound layer, idle:     %.3f %% of a core (ratio %.3f)\n", layer_idle,
              open_idle > 0 ? layer_idle / open_idle : 0.0);
  return 0;
}

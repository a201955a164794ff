// How long the program takes from its start to the first words the account
// screen speaks, F1 being pressed as soon as its window takes keys; beside
// the floor measured the same way in the same run: a bare GTK window with a
// tree view (the control the first screen shows) that notes its first key.
// Program and floor alternate, on a private Xvfb display with a window
// manager and the accessibility bus, as a screen reader user's desktop has;
// speech goes to a recording, so no speech server is needed.
//
//   build/startup_bench [rounds]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

fs::path self_dir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

pid_t spawn(const std::vector<std::string>& args, const std::map<std::string, std::string>& extra_env) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : extra_env) env[k] = v;
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp, argv;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> a = args;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// ---- the floor: a bare GTK window with a tree view, to its first key ----

// The window's first key press is noted in the file QUORVA_BARE_KEYS names,
// as the program's first words are noted in its speech recording.
int bare_gtk() {
  gtk_init(nullptr, nullptr);
  GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w), "bare");
  GtkListStore* rows = gtk_list_store_new(1, G_TYPE_STRING);
  for (const char* text : {"Add account.", "Remove account.", "Exit."}) {
    GtkTreeIter it;
    gtk_list_store_append(rows, &it);
    gtk_list_store_set(rows, &it, 0, text, -1);
  }
  GtkWidget* tree = gtk_tree_view_new_with_model(GTK_TREE_MODEL(rows));
  gtk_tree_view_append_column(GTK_TREE_VIEW(tree), gtk_tree_view_column_new_with_attributes(
                                                       "Accounts", gtk_cell_renderer_text_new(), "text", 0, nullptr));
  GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_container_add(GTK_CONTAINER(scroll), tree);
  gtk_container_add(GTK_CONTAINER(w), scroll);
  g_signal_connect(w, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     if (const char* path = std::getenv("QUORVA_BARE_KEYS")) {
                       if (FILE* f = std::fopen(path, "w")) {
                         std::fputs("key\n", f);
                         std::fclose(f);
                       }
                     }
                     return FALSE;
                   }),
                   nullptr);
  gtk_widget_show_all(w);
  gtk_widget_grab_focus(tree);
  gtk_main();
  return 0;
}

// The CPU time of every thread of `pid` so far, in nanoseconds.
double cpu_ms_of(pid_t pid) {
  double ns = 0;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "schedstat");
    double on_cpu = 0;
    if (in >> on_cpu) ns += on_cpu;
  }
  return ns / 1e6;
}

// ---- the program ----

// The top-level window (the one with a title) holding the input focus, if
// its title starts with `prefix`.
bool focused_window_titled(Display* dpy, const char* prefix) {
  Window w = None;
  int revert = 0;
  XGetInputFocus(dpy, &w, &revert);
  for (int hops = 0; w != None && w != PointerRoot && hops < 8; ++hops) {
    char* name = nullptr;
    if (XFetchName(dpy, w, &name) && name) {
      bool match = std::strncmp(name, prefix, std::strlen(prefix)) == 0;
      XFree(name);
      return match;
    }
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return false;
    if (children) XFree(children);
    if (parent == root) return false;
    w = parent;
  }
  return false;
}

void press_f1(Display* dpy) {
  KeyCode f1 = XKeysymToKeycode(dpy, XK_F1);
  XTestFakeKeyEvent(dpy, f1, True, CurrentTime);
  XTestFakeKeyEvent(dpy, f1, False, CurrentTime);
  XFlush(dpy);
}

struct Run {
  double focused_ms = -1;  // its window took the keys
  double spoken_ms = -1;   // the first words were spoken (the floor: its first key came)
  double cpu_ms = -1;      // the process's CPU time until then
};

// Starts `args`, presses F1 as soon as a window titled `title` has the
// focus (and again every 50 ms), and times the first bytes in `noted`.
Run run_to_first_words(Display* dpy, const std::vector<std::string>& args, std::map<std::string, std::string> env,
                       const char* title, const fs::path& noted) {
  fs::remove(noted);
  Run r;
  auto t0 = Clock::now();
  pid_t pid = spawn(args, env);
  auto deadline = t0 + std::chrono::seconds(20);
  auto last_press = Clock::time_point{};
  while (Clock::now() < deadline) {
    struct stat st {};
    if (stat(noted.c_str(), &st) == 0 && st.st_size > 0) {
      r.spoken_ms = ms(Clock::now() - t0);
      r.cpu_ms = cpu_ms_of(pid);
      break;
    }
    if (r.focused_ms < 0 && focused_window_titled(dpy, title)) r.focused_ms = ms(Clock::now() - t0);
    // F1 as soon as the window has the keys, again if nothing comes.
    if (r.focused_ms >= 0 && Clock::now() - last_press > std::chrono::milliseconds(50)) {
      press_f1(dpy);
      last_press = Clock::now();
    }
    std::this_thread::sleep_for(std::chrono::microseconds(250));
  }
  // It is killed outright: a clean exit is not what is measured.
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return r;
}

Run floor_run(Display* dpy, const fs::path& scratch, int round) {
  fs::path keys = scratch / ("keys" + std::to_string(round));
  // The program keeps GTK from probing for OpenGL at start-up (nothing of
  // it draws with it); so does the floor, or it would pay for work the
  // program never does.
  return run_to_first_words(dpy, {(self_dir() / "startup_bench").string(), "--bare-gtk"},
                            {{"QUORVA_BARE_KEYS", keys.string()}, {"GDK_GL", "disable"}}, "bare", keys);
}

Run program_run(Display* dpy, const fs::path& scratch, int round) {
  fs::path home = scratch / ("home" + std::to_string(round));
  fs::create_directories(home);
  fs::path spoken = scratch / ("spoken" + std::to_string(round));
  std::map<std::string, std::string> env = {
      {"HOME", home.string()},
      {"XDG_DATA_HOME", (home / ".local" / "share").string()},
      {"QUORVA_RESOURCES", (self_dir() / "data").string()},
      {"QUORVA_SPEECH", "record:" + spoken.string()},
      {"SDL_AUDIODRIVER", "dummy"},
  };
  return run_to_first_words(dpy, {(self_dir() / "quorva-for-reddit").string()}, env, "Quorva For Reddit", spoken);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

int measure(int rounds) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "startup_bench: no display\n");
    return 1;
  }
  // A window looked at may be gone by the time it is asked about (a killed
  // floor's): that is no reason to stop.
  XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
  pid_t wm = spawn({"/usr/bin/openbox", "--sm-disable"}, {});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  fs::path scratch = fs::temp_directory_path() / ("quorva-startup-bench-" + std::to_string(getpid()));
  fs::create_directories(scratch);

  // One unmeasured run of each warms the file cache, as a second start does.
  floor_run(dpy, scratch, 0);
  program_run(dpy, scratch, 0);

  std::vector<double> floor_focused, floors, floor_cpu, focused, spoken, cpu, ratios, cpu_ratios;
  int failed = 0;
  for (int r = 1; r <= rounds; ++r) {
    Run f = floor_run(dpy, scratch, r);
    Run p = program_run(dpy, scratch, r);
    if (p.spoken_ms < 0 || f.spoken_ms < 0) {
      ++failed;
      continue;
    }
    floor_focused.push_back(f.focused_ms);
    floors.push_back(f.spoken_ms);
    floor_cpu.push_back(f.cpu_ms);
    focused.push_back(p.focused_ms);
    spoken.push_back(p.spoken_ms);
    cpu.push_back(p.cpu_ms);
    ratios.push_back(p.spoken_ms / f.spoken_ms);
    cpu_ratios.push_back(p.cpu_ms / f.cpu_ms);
  }
  std::printf("Start-up to the first spoken words of the account screen (F1 as soon as the window takes keys),\n"
              "against a bare GTK window with a tree view to its first key; %d rounds alternating under Xvfb\n"
              "with a window manager and the accessibility bus; medians, ratios paired per round.\n",
              rounds);
  std::printf("  program: window takes keys %.0f ms, first words %.0f ms; CPU %.0f ms\n", median(focused),
              median(spoken), median(cpu));
  std::printf("  floor:   window takes keys %.0f ms, first key %.0f ms; CPU %.0f ms\n", median(floor_focused),
              median(floors), median(floor_cpu));
  std::printf("  the program takes %.2fx the floor (aim: at most 1.3x); CPU %.2fx\n", median(ratios),
              median(cpu_ratios));
  if (failed) std::printf("  %d rounds left out: nothing came within 20 s\n", failed);

  kill(wm, SIGTERM);
  waitpid(wm, nullptr, 0);
  std::error_code ec;
  fs::remove_all(scratch, ec);
  XCloseDisplay(dpy);
  return failed == rounds ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--bare-gtk") return bare_gtk();
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  if (!std::getenv("QUORVA_STARTUP_BENCH_INNER")) {
    // A private display, session bus and accessibility bus, as the GUI
    // tests have.
    setenv("QUORVA_STARTUP_BENCH_INNER", "1", 1);
    std::string session = std::string(QUORVA_SOURCE_DIR) + "/tests/support/gui-session.sh";
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string n = std::to_string(rounds);
    execl(session.c_str(), session.c_str(), self.c_str(), n.c_str(), static_cast<char*>(nullptr));
    std::perror("startup_bench: cannot start the display");
    return 1;
  }
  return measure(rounds);
}

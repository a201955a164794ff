#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <gdk/gdk.h>
#include <wx/init.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include "appglobals/appglobals.h"
#include "platform/common/files.h"
#include "platform/common/log.h"
#include "program/frame/app.h"
#include "program/core/audio_open.h"
#include "program/core/award_table.h"
#include "program/frame/entry.h"
#include "program/keeping/exit_signals.h"
#include "program/core/feedback.h"
#include "program/frame/app_window.h"
#include "program/frame/screen.h"
#include "program/frame/startup.h"
#include "program/core/settings.h"
#include "program/core/workers.h"
#include "program/keeping/process.h"
#include "program/toolkit/tray.h"
#include "platform/sound/sound.h"
#include "platform/versionwatch/versionwatch.h"

using appglobals::g;
namespace fs = std::filesystem;

namespace {

// table.json and prefs.json are lists of a few hundred short rows at most.
constexpr files::JsonLimits kResourceLimits{1u << 20, 8, 50'000};

// One resource of the working folder into its shared field, once; a file
// that cannot be read leaves an empty list there. The answer is what is
// wrong ("" when nothing is).
std::string read_resource(const char* name, appglobals::SharedField<appglobals::Json>& field) {
  std::string why;
  std::optional<appglobals::Json> document = files::read_json(name, kResourceLimits, &why);
  field.set(document ? std::move(*document) : appglobals::Json::array());
  return document ? "" : files::not_read(name, why);
}

std::string home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return ".";
}

}  // namespace

namespace program {

std::string choose_data_folder() {
  std::error_code ec;
  if (fs::exists(fs::symlink_status("accounts", ec))) return "accounts";
  fs::path base;
  // A relative XDG_DATA_HOME is invalid and ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else {
    base = fs::path(home_folder()) / ".local" / "share";
  }
  return (base / "Quorva for Reddit").string();
}

bool make_data_folder(const std::string& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return true;
  fs::path p(folder);
  // ~/.local/share itself may be missing on a fresh account.
  if (p.has_parent_path()) {
    fs::create_directories(p.parent_path(), ec);
    if (ec) return false;
  }
  if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return fs::is_directory(p, ec);
}

std::string read_resources() {
  std::vector<std::string> told;
  std::string table = read_resource("table.json", g.table);
  if (!table.empty()) {
    logging::warn(table);
  } else if (std::vector<std::string> rows = read_award_table(*g.table.get()).problems; !rows.empty()) {
    table = rows.front();
    logging::warn("table.json: " + table);
  }
  if (!table.empty()) {
    told.push_back("I couldn't read all of the award table, table.json, so awards may be missing until it is fixed. " +
                   table);
  }
  std::string prefs = read_resource("prefs.json", g.prefs);
  if (!prefs.empty()) {
    logging::warn(prefs);
    told.push_back("I couldn't read the list of web preferences, prefs.json, so Web Preferences lists none until "
                   "it is fixed. " + prefs);
  }
  std::string out;
  for (const std::string& t : told) out += (out.empty() ? "" : "\n") + t;
  return out;
}

std::string data_folder_refusal(const std::string& folder) {
  std::string why = files::foreign_folder(folder);
  std::string start = "I won't use the folder " + folder + " for your accounts and settings: it is " + why;
  if (why == files::kOwnedByAnother) {
    return start + ", who could have put an account or settings there to take what you write. Remove or rename "
                   "it, so that I make a folder of your own, and start me again.";
  }
  if (why == files::kWritableByOthers) {
    return start + ", who could put an account or settings there to take what you write. Make it yours alone "
                   "(chmod 700 \"" + folder + "\") and start me again.";
  }
  return "";
}

void main() {
  std::string resource_problems = read_resources();
  g.refresh.set(std::nullopt);

  App& app = create_app();
  // From here on a lost display ends the program through its own end, and
  // a full disk is an error to tell rather than a signal that ends it.
  end_when_display_lost();
  refuse_writes_past_the_size_limit();

  std::string folder = choose_data_folder();
  g.path.set(folder);
  // Nothing of a folder that is not the user's alone is read or written;
  // start-up ends below, once it can say so.
  std::string refusal = data_folder_refusal(folder);
  if (!refusal.empty()) logging::warn(refusal);
  // The settings file lives in the data folder, so it is read once the
  // folder is known.
  settings::Settings conf = refusal.empty() ? settings::load(folder) : settings::get();
  g.secret.set(conf.client_secret);
  g.client_id.set(conf.client_id);
  g.redirect_uri.set(conf.redirect_uri);

  AppWindow* win = make_main_window(wxs("Quorva For Reddit Version " + g.version.get() + ". By Tallowick."));
  g.cl.set(win);

  if (!refusal.empty() || !make_data_folder(folder)) {
    show_dialog(refusal.empty() ? "I couldn't create the directory for saving accounts and settings, so I can't "
                                  "actually continue."
                                : refusal,
                "Uh oh!", wxOK | wxICON_INFORMATION);
    g.cl.set(nullptr);
    win->Destroy();
    // Nothing else has started yet: wxWidgets is shut down as after its own
    // loop, so this exit leaves nothing of it behind.
    app.OnExit();
    wxEntryCleanup();
    return;
  }

  // Said once, in one box: each costs only what it holds.
  if (!resource_problems.empty()) show_dialog(resource_problems, "Uh oh!", wxOK | wxICON_INFORMATION);
  // A signal ends the program as closing the window does: once logged in,
  // the account is saved first.
  watch_exit_signals([] {
    if (AppWindow* w = app_window_ptr()) w->Close(true);
    end_process(1);
  });

  // Its answer is not used: the window does not wait for the network.
  workers::post([version = g.version.get()] { versionwatch::run(version, "Quorva For Reddit"); });
  // On screen before its first screen is made: the window manager maps and
  // focuses it while the screen is built, not after. The request is sent at
  // once; it would otherwise wait in the display's queue until the loop runs.
  win->Centre();
  win->Show();
  gdk_display_flush(gdk_display_get_default());
  win->start();
  // The first screen speaks before anything of sound is loaded, and before
  // the tray icon is made: the user meets neither in the first second.
  constexpr std::chrono::milliseconds kAfterFirstWords{1000};
  wxTimer tray_later;
  tray_later.Bind(wxEVT_TIMER, [ref = wxWeakRef<AppWindow>(win)](wxTimerEvent&) {
    // A window already closing has had its icon taken away.
    if (ref && !ref->IsBeingDeleted()) g.taskbaricon.set(new taskbar(ref.get()));
  });
  tray_later.StartOnce(static_cast<int>(kAfterFirstWords.count()));
  open_audio_after(kAfterFirstWords);

  app.OnRun();
  finish_audio();
  app.OnExit();
}

}  // namespace program

#include "program/core/feedback.h"

#include <wx/msgdlg.h>

#include <algorithm>
#include <any>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "appglobals/appglobals.h"
#include "platform/sound/sound.h"
#include "platform/speech/speech.h"
#include "platform/toast/toast.h"
#include "platform/webpost/webpost.h"
#include "program/core/errors.h"
#include "program/core/module_globals.h"
#include "program/core/settings.h"
#include "program/core/startup.h"
#include "program/core/ui_call.h"

using appglobals::g;

namespace {

std::mutex box_mutex;
std::function<int(const std::string&, const std::string&, long)> test_box;

double now_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

void speak(const std::string& text, bool interupt) { speech::speak(text, interupt); }

double cue_volume() { return std::clamp(g.volume.get(), 0.0, 1.0); }

std::string cue(const std::string& event) { return "packs/" + g.pack.get() + "/" + event + ".ogg"; }

std::shared_ptr<sound::Cue> play(const std::string& x, bool wait) {
  if (g.pack.get() == "No sounds.") return nullptr;
  if (!sound::output_open()) program::audio_needed();
  auto stream = sound::Cue::load("sounds/" + x, cue_volume());
  // The cue `handle` held before keeps sounding: its sound data lives on
  // with the channel that plays it.
  handle.set(stream);
  stream->play();
  if (wait) {
    // Our own cue, whatever another thread has put in `handle` meanwhile.
    while (stream->playing()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return stream;
}

std::optional<int> show_dialog(const std::string& message, const std::string& caption, long style) {
  if (style == (wxOK | wxICON_INFORMATION) && g.msp.get()) {
    speak(caption + ": " + message);
    return std::nullopt;
  }
  std::function<int(const std::string&, const std::string&, long)> box;
  {
    std::lock_guard lock(box_mutex);
    box = test_box;
  }
  if (box) return box(message, caption, style);
  // A modal box belongs to the UI thread; a worker waits for the answer,
  // and gets none when the UI has closed.
  return call_on_ui([&] {
    return wxMessageBox(wxString::FromUTF8(message), wxString::FromUTF8(caption), style);
  });
}

void set_message_box_for_tests(std::function<int(const std::string&, const std::string&, long)> box) {
  std::lock_guard lock(box_mutex);
  test_box = std::move(box);
}

void show_note(const std::string& name, const std::string& msg) {
  try {
    if (!g.show_windows_notes.get()) return;
    toast::show("Quorva For reddit", name, msg);
  } catch (...) {
  }
}

void send_error(const std::string& e) {
  std::string text = webpost::scrub_secrets(e);
  if (g.log_ok.get()) webpost::post_report(settings::get().report_url, text);
  std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

std::string describe_error(std::exception_ptr error) { return errors::describe(errors::facts_of(error)); }

void send_error2(std::exception_ptr error, const std::string& msg) {
  errors::Composed c = errors::compose(error, msg, g.log_ok.get(), errors::default_hooks());
  show_dialog(c.message, c.caption, wxOK | wxICON_INFORMATION);
}

void add_thread(std::function<void()> func) {
  auto job = std::make_shared<Job>();
  job->due = now_seconds();
  job->interval = 1;
  job->callable = [func = std::move(func)](const Job::Args&) -> Job::Args {
    func();
    return {};
  };
  job->args = {};
  // A failed one-shot job hands its error description here.
  job->restart = [](const std::any& description) -> std::any {
    if (const auto* text = std::any_cast<std::string>(&description)) send_error(*text);
    else send_error("a queued action failed");
    return {};
  };
  job->restart_value = Job::Args{};
  job->kind = 0;
  thread_pool.main.append(std::move(job));
}

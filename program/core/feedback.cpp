#include "program/core/feedback.h"

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "appglobals/appglobals.h"
#include "platform/sound/sound.h"
#include "platform/speech/speech.h"
#include "platform/toast/toast.h"
#include "platform/common/scrub.h"
#include "platform/webpost/webpost.h"
#include "program/toolkit/a11y.h"
#include "program/toolkit/action_requests.h"
#include "program/core/errors.h"
#include "program/core/module_globals.h"
#include "program/keeping/process.h"
#include "program/core/settings.h"
#include "program/core/audio_open.h"
#include "program/core/settings_view.h"
#include "program/core/ui_call.h"
#include "program/core/workers.h"

using appglobals::AccountSettings;
using appglobals::g;

namespace {

std::mutex box_mutex;
std::function<int(const std::string&, const std::string&, long)> test_box;

}  // namespace

void speak(const std::string& text, bool interupt) {
  if (end_started()) return;
  speech::speak(scrub::shown(text, scrub::kSpoken), interupt);
}

namespace {

// An outcome told as `prefix` (a box's caption and ": ", which may hold a
// sentence's end of its own) and `text`.
void say_outcome(const std::string& prefix, const std::string& text, const std::string& with) {
  if (end_started()) return;
  auto [first, details] = speech::first_sentence(scrub::shown(text, scrub::kSpoken));
  std::string lead = scrub::shown(prefix, scrub::kSpoken) + first;
  std::string note = scrub::shown(with, scrub::kSpoken);
  if (!note.empty()) lead += lead.empty() ? note : " " + note;
  if (!lead.empty()) speech::speak_outcome(lead, details);
}

}  // namespace

void speak_outcome(const std::string& text, const std::string& with) { say_outcome("", text, with); }

void speak_refusal(const std::string& text) {
  if (on_ui_thread()) refused_aloud();
  speak_outcome(text);
}

void speak_outcome_led(const std::string& lead, const std::string& details) {
  if (lead.empty()) {
    if (!details.empty()) speak_outcome(details);
    return;
  }
  if (end_started()) return;
  speech::speak_outcome(scrub::shown(lead, scrub::kSpoken), scrub::shown(details, scrub::kSpoken));
}

void silence_for_key() {
  speech::silence();
  warning_heard_a_key();
}

namespace {
int waiting_lines = 0;  // UI thread only
}  // namespace

void say_if_still_waiting(std::string text, std::function<bool()> still_waiting, std::chrono::milliseconds delay) {
  if (text.empty() || !wxTheApp) return;
  auto* timer = new wxTimer;
  ++waiting_lines;
  timer->Bind(wxEVT_TIMER, [timer, text = std::move(text), still_waiting = std::move(still_waiting)](wxTimerEvent&) {
    --waiting_lines;
    if (still_waiting()) speak(text);
    // Not inside its own handler.
    wxTheApp->CallAfter([timer] { delete timer; });
  });
  timer->StartOnce(static_cast<int>(delay.count()));
}

int waiting_lines_pending() { return waiting_lines; }

namespace {

long words_in(const std::string& text) {
  long words = 0;
  bool in_word = false;
  for (char c : text) {
    bool blank = c == ' ' || c == '\n' || c == '\t';
    if (!blank && !in_word) ++words;
    in_word = !blank;
  }
  return words;
}

// A screen reader starts on a new box within about half a second and says
// its title, its text and its button at some 250 words a minute.
bool read_within(long words, std::chrono::milliseconds open_for) {
  constexpr long kStartMs = 500;
  constexpr long kWordMs = 240;
  return open_for.count() >= kStartMs + words * kWordMs;
}

}  // namespace

bool box_read_whole(const std::string& caption, const std::string& message, std::chrono::milliseconds open_for) {
  return read_within(words_in(caption) + words_in(message) + 2 /* "OK button" */, open_for);
}

bool box_read_first_sentence(const std::string& caption, const std::string& message,
                             std::chrono::milliseconds open_for) {
  return read_within(words_in(caption) + words_in(speech::first_sentence(message).first), open_for);
}

double cue_volume() { return std::clamp(setting(&AccountSettings::volume), 0.0, 1.0); }

std::string cue(const std::string& event) { return "packs/" + setting(&AccountSettings::pack) + "/" + event + ".ogg"; }

std::shared_ptr<sound::Cue> play(const std::string& x, bool wait) {
  if (setting(&AccountSettings::pack) == "No sounds.") return nullptr;
  try {
    if (!sound::output_open()) program::audio_needed();
    auto stream = sound::Cue::load("sounds/" + x, cue_volume());
    // The cue `handle` held before keeps sounding: its sound data lives on
    // with the channel that plays it.
    handle.set(stream);
    stream->play();
    if (wait) {
      // Our own cue, whatever another thread has put in `handle` meanwhile;
      // never longer than the cue lasts, even when the device stalls.
      auto length = std::chrono::duration<double>(std::min(stream->length(), sound::kMaxSeconds));
      auto give_up = std::chrono::steady_clock::now() + length + std::chrono::milliseconds(500);
      while (stream->playing() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return stream;
  } catch (const sound::Error&) {
    // The sound layer has said why in the log, once for the file. A cue is
    // never a failure of what it confirms.
    return nullptr;
  } catch (...) {
    errors::log_swallowed("feedback: play");
    return nullptr;
  }
}

namespace {

// The message box; `after` is said once it has been shown or spoken, with
// the box's first sentence when that is said again.
std::optional<int> show_box(const std::string& shown_message, const std::string& shown_caption, long style,
                            const std::string& after, bool ends_own = false) {
  // A box runs a loop of its own and waits for the user, which the end
  // never does but for its own.
  if (end_started() && !ends_own) return std::nullopt;
  // A box that asks nothing, while what the user asked for is still being
  // decided, tells them No (a success is told once its work is done): an
  // assistive program's request that ends in it is refused.
  if (!(style & (wxYES_NO | wxCANCEL)) && on_ui_thread()) refused_aloud();
  // A server may echo what it was sent, token and all, in the text of an
  // error that ends up here.
  const std::string message = scrub::shown(shown_message, scrub::kBox);
  const std::string caption = scrub::shown(shown_caption, scrub::kBox);
  const bool information = style == (wxOK | wxICON_INFORMATION);
  if (information && setting(&AccountSettings::msp)) {
    say_outcome(caption + ": ", message, after);
    return std::nullopt;
  }
  std::function<int(const std::string&, const std::string&, long)> box;
  {
    std::lock_guard lock(box_mutex);
    box = test_box;
  }
  // A box closed at once (the next key came right after the action) was
  // never heard: its first sentence is said as it goes. The rest, which
  // the user had in front of them and closed, is not said again.
  auto shown = [&](const std::function<int()>& show) {
    auto opened = std::chrono::steady_clock::now();
    int answer = show();
    auto open_for = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - opened);
    if (information && !box_read_first_sentence(caption, message, open_for)) {
      say_outcome(caption + ": ", speech::first_sentence(message).first, after);
    } else if (!after.empty()) {
      speak_outcome(after);
    }
    return answer;
  };
  if (box) return shown([&] { return box(message, caption, style); });
  // A modal box belongs to the UI thread; a worker waits for the answer,
  // and gets none when the UI has closed.
  return call_on_ui([&] {
    return shown([&] {
      name_next_message_box(caption);
      return wxMessageBox(wxString::FromUTF8(message), wxString::FromUTF8(caption), style);
    });
  });
}

}  // namespace

std::optional<int> show_dialog(const std::string& message, const std::string& caption, long style) {
  return show_box(message, caption, style, "");
}

std::optional<int> show_end_dialog(const std::string& message, const std::string& caption, long style) {
  return show_box(message, caption, style, "", true);
}

void set_message_box_for_tests(std::function<int(const std::string&, const std::string&, long)> box) {
  std::lock_guard lock(box_mutex);
  test_box = std::move(box);
}

void show_note(const std::string& name, const std::string& msg) {
  try {
    if (!setting(&AccountSettings::show_windows_notes)) return;
    toast::show("Quorva For reddit", name, msg);
  } catch (...) {
    errors::log_swallowed("feedback: show_note");
  }
}

void send_error(const std::string& e) {
  std::string text = scrub::secrets(e);
  if (setting(&AccountSettings::log_ok)) webpost::post_report(settings::get().report_url, text);
  std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

std::string describe_error(std::exception_ptr error) { return errors::describe(errors::facts_of(error)); }

namespace {
// The explanation's hooks, with reports sent where the settings say.
errors::Hooks report_hooks() {
  errors::Hooks h = errors::default_hooks();
  h.send_report = [](const std::string& text) { send_error(text); };
  return h;
}
}  // namespace

void send_error2(std::exception_ptr error, const std::string& msg) { send_error2_then(error, msg, ""); }

void send_error2_then(std::exception_ptr error, const std::string& msg, const std::string& after,
                      std::function<void()> told) {
  bool log_ok = setting(&AccountSettings::log_ok);
  // `after` belongs to the outcome's first sentence: said with it, so the
  // screen reader's words meanwhile cut off neither.
  auto tell = [after, told = std::move(told)](const errors::Composed& c) {
    show_box(c.message, c.caption, wxOK | wxICON_INFORMATION, after);
    if (told) told();
  };
  if (wxTheApp && on_ui_thread() && !ui_calls_closed() && errors::explain(errors::facts_of(error)).report && log_ok) {
    // The report goes over the network: it is sent from a worker, and the
    // message, which says whether it went, follows on the UI thread.
    workers::post([error, msg, log_ok, tell]() mutable {
      errors::Composed c = errors::compose(error, msg, log_ok, report_hooks());
      // The error goes back with the message, so its last reference is let
      // go on the UI thread, after this read of it, and not on this worker.
      run_on_ui([c, tell, error = std::move(error)] { tell(c); });
    });
    return;
  }
  tell(errors::compose(error, msg, log_ok, report_hooks()));
}

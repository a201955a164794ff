#pragma once
// A logged-in main window on a fake Reddit for the composers' GUI tests:
// a small spell checker, cues recorded, and message boxes kept instead of
// shown.
#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dialog.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "platform/sound/sound.h"
#include "platform/spell/spell.h"
#include "program/core/feedback.h"
#include "program/core/ui_call.h"
#include "program/window/mywin.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/gui/gui.h"
#include "tests/support/paths.h"

namespace compose_test {

using appglobals::g;
using testing_support::FakeResponse;
using testing_support::FakeServer;
using testing_support::json;
using testing_support::ReceivedRequest;
using namespace std::chrono_literals;

struct Shown {
  std::string message;
  std::string caption;
  bool operator==(const Shown&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Shown& s) { return os << s.caption << ": " << s.message; }

// Runs `action` on the first modal dialog of type D (that `pred` accepts)
// to come up, from inside that dialog's own modal loop; see
// gui_test::when_dialog.
template <class D>
void when_shown(std::function<void(D&)> action, std::function<bool(D&)> pred = {},
                gui_test::Millis timeout = gui_test::kLimit) {
  gui_test::when_dialog_if(
      [pred](wxDialog& d) {
        auto* found = dynamic_cast<D*>(&d);
        return found && found->IsModal() && (!pred || pred(*found));
      },
      "", [action](wxDialog& d) { action(static_cast<D&>(d)); }, timeout);
}

// Presses a button as the user does: focus, then Space.
inline void click(wxWindow* button) {
  ASSERT_NE(button, nullptr);
  gui_test::focus(button);
  gui_test::press(WXK_SPACE);
}

class ComposeGui : public testing::Test {
 protected:
  void SetUp() override {
    sound::select("record:" + sound_log());
    std::filesystem::remove(sound_log());
    testing_support::serve_tokens(server);
    session = reddit::Reddit::open(testing_support::reddit_config(server), "refresh-1");
    g.reddit.set(session);
    std::filesystem::path dicts = testing_support::source_dir() / "tests/platform_spell/dicts";
    auto checker = std::make_shared<spell::Checker>(spell::Checker::Files{dicts / "tiny.aff", dicts / "tiny.dic"});
    checker->word_frequency.load_words({"I", "like", "cat", "sat", "on", "mat", "and", "more", "hello", "world",
                                        "first", "line", "one", "two", "cheese", "there", "then"});
    g.spellchecker.set(checker);
    g.spc.set(true);
    g.pack.set("default");
    g.msp.set(false);
    g.log_ok.set(false);
    g.added.clear();
    set_message_box_for_tests([this](const std::string& m, const std::string& c, long) {
      shown.push_back({m, c});
      return box_answer;
    });
    gui_test::main_window();
    gui_test::clear_spoken();
  }
  void TearDown() override {
    // No dialog of a failed test may stay open for the next one.
    for (wxWindow* w : wxTopLevelWindows) {
      if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) d->EndModal(wxID_CANCEL);
    }
    EXPECT_TRUE(gui_test::pump_posted());
    set_message_box_for_tests({});
    g.reddit.set(nullptr);
    g.spellchecker.set(nullptr);
    g.added.clear();
  }

  static std::string sound_log() { return (gui_test::scratch_folder() / "compose-sound").string(); }
  // The cues played since the test began.
  std::vector<std::string> played() const {
    std::vector<std::string> out;
    for (const auto& p : sound::read_recording(sound_log())) out.push_back(p.path);
    return out;
  }
  std::vector<ReceivedRequest> api_requests() const {
    std::vector<ReceivedRequest> out;
    for (auto& r : server.requests())
      if (r.path != testing_support::kTokenPath) out.push_back(r);
    return out;
  }
  static std::string clipboard_text() {
    std::string out;
    if (wxTheClipboard->Open()) {
      wxTextDataObject data;
      if (wxTheClipboard->GetData(data)) out = data.GetText().utf8_string();
      wxTheClipboard->Close();
    }
    return out;
  }
  // Whether a message starting with `text` was shown or spoken.
  bool was_shown(const std::string& text) const {
    for (const Shown& s : shown)
      if (s.message.rfind(text, 0) == 0) return true;
    return false;
  }

  FakeServer server;
  reddit::RedditPtr session;
  std::vector<Shown> shown;
  // What a question is answered (the shown boxes' OK by default).
  int box_answer = wxOK;
};

}  // namespace compose_test

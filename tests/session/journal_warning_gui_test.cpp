// The warning that the journal's file was removed, in this process with the
// frame's teller, as a person hears it: whole (cause, advice and folder)
// and only then that what they type is kept on disk again, nothing cutting
// it; the boxes carry both until then. A cleaner that removes the file
// again and again is told once, then at most once a minute.
//
// The recorder holds each warning's end here until the test says it was
// spoken, as the speech server reports it.

#include <gtest/gtest.h>
#include <wx/textctrl.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/speech/speech.h"
#include "program/core/discard_guard.h"
#include "program/core/standing_warning.h"
#include "program/frame/prompt.h"
#include "program/keeping/journal.h"
#include "program/toolkit/a11y.h"
#include "tests/support/file_text.h"
#include "tests/support/gui/gui.h"

namespace {

namespace fs = std::filesystem;
using test_text::count;

std::string transcript(const std::vector<speech::Spoken>& heard) {
  std::string out;
  for (const auto& s : heard) out += s.cut ? "[cut]\n" : s.text + "\n";
  return out;
}

// Uncut texts holding `part`.
std::size_t said(const std::string& part) {
  std::size_t n = 0;
  for (const auto& s : gui_test::spoken_with_cuts())
    if (!s.cut) n += count(s.text, part);
  return n;
}

// Another program removes the journal's file; true once the writer has
// written it anew.
bool removed_and_written_anew() {
  const fs::path file = journal::file_path();
  if (file.empty() || !fs::remove(file)) return false;
  return gui_test::pump_until([&] { return fs::exists(file); });
}

}  // namespace

TEST(JournalWarning, ARemovedFileIsToldWholeBeforeItIsKeptAgainAndACleanerOnItOnceAMinute) {
  gui_test::main_window();
  const fs::path data = gui_test::data_folder();
  auto ahead = std::make_shared<std::atomic<long>>(0);  // seconds the clock is put forward
  set_warning_clock_for_tests([ahead] { return std::chrono::steady_clock::now() + std::chrono::seconds(ahead->load()); });
  speech::hold_recorded_ends_for_tests(true);
  struct Undo {
    ~Undo() {
      speech::end_recorded_for_tests();
      speech::hold_recorded_ends_for_tests(false);
      set_warning_clock_for_tests(nullptr);
      journal::reset_for_tests();
    }
  } undo;
  const std::string words = journal::not_kept_words(journal::kFileGone, data);
  const std::string both = words + " " + journal::kKeptAgain;
  bool done = false;
  auto steps = [&](mkm* m) {
    wxTextCtrl* box = m->input;
    gui_test::focus(box);
    box->SetValue("A note, the first part");
    DiscardGuard::record_all();
    ASSERT_TRUE(journal::sync_now(gui_test::kLimit));
    gui_test::clear_spoken();

    ASSERT_TRUE(removed_and_written_anew());
    ASSERT_TRUE(gui_test::pump_until([&] { return said(words) == 1; })) << transcript(gui_test::spoken_with_cuts());
    // Written anew at once: the news waits for the warning's end, and
    // both stand on the box meanwhile.
    ASSERT_TRUE(gui_test::pump_until([&] { return accessible_description(box) == both; }))
        << accessible_description(box);
    EXPECT_EQ(said(journal::kKeptAgain), 0u) << "said over the warning:\n" << transcript(gui_test::spoken_with_cuts());
    {
      const auto heard = gui_test::spoken_with_cuts();
      auto warning = std::find_if(heard.begin(), heard.end(), [&](auto& s) { return s.text == words; });
      ASSERT_NE(warning, heard.end()) << "not said whole as one text:\n" << transcript(heard);
      EXPECT_EQ(warning->priority, speech::Priority::message);
      EXPECT_EQ(warning->details, "") << "its advice said apart, where the next words cut it off";
    }
    // The server says it was spoken to its end: then the news.
    speech::end_recorded_for_tests();
    ASSERT_TRUE(gui_test::wait_spoken(journal::kKeptAgain)) << transcript(gui_test::spoken_with_cuts());
    EXPECT_EQ(accessible_description(box), "");
    {
      const auto heard = gui_test::spoken_with_cuts();
      std::vector<std::string> in_order;
      for (const auto& s : heard) in_order.push_back(s.cut ? "[cut]" : s.text);
      EXPECT_EQ(in_order, (std::vector<std::string>{words, journal::kKeptAgain})) << transcript(heard);
    }

    // A cleaner at it, again and again within the minute: nothing more is
    // said, and the box carries the warning and the news.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(removed_and_written_anew()) << "removal " << i;
    ASSERT_TRUE(gui_test::pump_until([&] { return accessible_description(box) == both; }))
        << accessible_description(box);
    ASSERT_TRUE(gui_test::pump_posted());
    EXPECT_EQ(said(words), 1u) << transcript(gui_test::spoken_with_cuts());
    EXPECT_EQ(said(journal::kKeptAgain), 1u);
    // A minute on, at the next pause in typing: said once more, with the news.
    ahead->store(std::chrono::duration_cast<std::chrono::seconds>(kWarningEvery).count() + 1);
    gui_test::press(WXK_SHIFT);
    ASSERT_TRUE(gui_test::pump_until([&] { return said(both) == 1; })) << transcript(gui_test::spoken_with_cuts());
    speech::end_recorded_for_tests();
    ASSERT_TRUE(gui_test::pump_until([&] { return accessible_description(box).empty(); }))
        << accessible_description(box);
    ASSERT_TRUE(gui_test::pump_posted());
    EXPECT_EQ(said(words), 2u) << transcript(gui_test::spoken_with_cuts());
    EXPECT_EQ(said(journal::kKeptAgain), 2u) << "the news said apart as well as with the warning";
    done = true;
  };
  gui_test::when_dialog<mkm>("Write a note.", [&](mkm* m) {
    steps(m);
    m->EndModal(wxID_CANCEL);
  });
  ask("Write a note.", "", "", true);
  EXPECT_TRUE(done);
}

// The warning that the journal's file was removed, in this process with the
// frame's teller, as a person hears it with a screen reader that reads out
// every change of the focused box's description (a listener on the box's
// accessible object stands in for it): the warning whole, once, and only
// after its saying has ended that what they type is kept on disk again,
// once; the boxes carry a warning that stands from its saying until the
// file is whole again (the box with the focus once the focus leaves it),
// never both sentences, never one that was over as it came, and change
// nothing for a cleaner that removes the file again and again: one warning
// a minute at most.
// A server that never reports the warning's end lets the news come once
// the warning's bound has passed.
//
// The recorder holds each warning's end here until the test says it was
// spoken, as the speech server reports it; the test moves the warning's
// clock rather than waiting for it.

#include <atk/atk.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <atomic>
#include <cerrno>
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
// noticed, written it anew and told the frame both, and the frame has
// heard them.
bool removed_and_written_anew() {
  const fs::path file = journal::file_path();
  if (file.empty() || !fs::remove(file)) return false;
  return journal::sync_now(gui_test::kLimit) && fs::exists(file) && gui_test::pump_posted();
}

// What a screen reader is told of a box's description: every change the
// accessible object reports, with the description it has then, and which
// of them came while the box held the focus (read out at once).
class DescriptionListener {
 public:
  explicit DescriptionListener(wxTextCtrl* box) : box_(box) {
    auto* widget = static_cast<GtkWidget*>(box->GetHandle());
    if (GTK_IS_SCROLLED_WINDOW(widget)) widget = gtk_bin_get_child(GTK_BIN(widget));
    accessible_ = gtk_widget_get_accessible(widget);
    handler_ = g_signal_connect(accessible_, "property-change::accessible-description", G_CALLBACK(&changed), this);
  }
  ~DescriptionListener() { g_signal_handler_disconnect(accessible_, handler_); }
  DescriptionListener(const DescriptionListener&) = delete;
  DescriptionListener& operator=(const DescriptionListener&) = delete;

  const std::vector<std::string>& told() const { return told_; }
  const std::vector<std::string>& read_out() const { return read_out_; }

 private:
  static void changed(AtkObject* accessible, gpointer, gpointer data) {
    auto* self = static_cast<DescriptionListener*>(data);
    const char* description = atk_object_get_description(accessible);
    self->told_.emplace_back(description ? description : "");
    if (wxWindow::FindFocus() == self->box_ && description && *description) self->read_out_.emplace_back(description);
  }
  wxTextCtrl* box_;
  AtkObject* accessible_ = nullptr;
  gulong handler_ = 0;
  std::vector<std::string> told_;
  std::vector<std::string> read_out_;  // words told while the box held the focus
};

// A box that once carried a warning: ATK reports no change of the first
// description an accessible object is given, so a box given none yet would
// hide from the listener a warning set on it.
void described_before(wxTextCtrl* box) { set_accessible_description(box, ""); }

// A box watched for what the user types, in a dialog of its own that is
// not shown: it never holds the focus.
struct BoxAway {
  wxDialog* dialog = new wxDialog(nullptr, wxID_ANY, "Another box");
  wxTextCtrl* box = new wxTextCtrl(dialog, wxID_ANY);
  std::shared_ptr<DiscardGuard> guard = DiscardGuard::install(*dialog, [] {});
  BoxAway() { guard->watch({box}); }
  ~BoxAway() {
    guard.reset();
    dialog->Destroy();
  }
};

// The warning's clock, put forward by the test. The warning is the
// process's and remembers its last saying: each test's clock starts an
// hour past where the one before began.
struct Clock {
  std::shared_ptr<std::atomic<long>> ahead = std::make_shared<std::atomic<long>>(0);  // milliseconds
  Clock() {
    static long start = 0;
    start += 3600 * 1000;
    ahead->store(start);
    set_warning_clock_for_tests(
        [ahead = ahead] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(ahead->load()); });
  }
  ~Clock() { set_warning_clock_for_tests(nullptr); }
  void forward(std::chrono::milliseconds by) {
    ahead->fetch_add(by.count());
    warning_clock_moved_for_tests();
  }
};

// A note being written, its box focused, its text on disk; the recorder
// holds the warning's end.
template <class Steps>
void while_writing_a_note(Steps steps) {
  gui_test::main_window();
  speech::hold_recorded_ends_for_tests(true);
  struct Undo {
    ~Undo() {
      speech::end_recorded_for_tests();
      speech::hold_recorded_ends_for_tests(false);
      journal::reset_for_tests();
    }
  } undo;
  bool done = false;
  gui_test::when_dialog<mkm>("Write a note.", [&](mkm* m) {
    wxTextCtrl* box = m->input;
    gui_test::focus(box);
    box->SetValue("A note, the first part");
    DiscardGuard::record_all();
    ASSERT_TRUE(journal::sync_now(gui_test::kLimit));
    gui_test::clear_spoken();
    steps(box);
    done = !testing::Test::HasFatalFailure();
    m->EndModal(wxID_CANCEL);
  });
  ask("Write a note.", "", "", true);
  EXPECT_TRUE(done);
}

}  // namespace

// One removal: the warning is said whole, once; the file is written anew
// in the same pass, so the box never carries it, and the news waits for the
// warning's end and comes once. A minute on, four removals 7 s apart: the
// first is said once more, the three after it not, and the box changes at
// no time; the news once, after the warning's end. Never the warning and
// the news together.
TEST(JournalWarning, ARemovedFileIsHeardOnceAndItsRecoveryOnceAndACleanerOnItOnceAMinute) {
  Clock clock;
  const std::string words = journal::not_kept_words(journal::kFileGone, gui_test::data_folder());
  while_writing_a_note([&](wxTextCtrl* box) {
    described_before(box);
    DescriptionListener listener(box);
    ASSERT_TRUE(removed_and_written_anew());
    ASSERT_TRUE(gui_test::pump_until([&] { return said(words) == 1; })) << transcript(gui_test::spoken_with_cuts());
    {
      const auto heard = gui_test::spoken_with_cuts();
      auto warning = std::find_if(heard.begin(), heard.end(), [&](auto& s) { return s.text == words; });
      ASSERT_NE(warning, heard.end()) << "not said whole as one text:\n" << transcript(heard);
      EXPECT_EQ(warning->priority, speech::Priority::message);
      EXPECT_EQ(warning->details, "") << "its advice said apart, where the next words cut it off";
    }
    // Written anew at once: the box no longer carries the warning, and the
    // news waits for the warning's end.
    EXPECT_EQ(accessible_description(box), "");
    EXPECT_EQ(said(journal::kKeptAgain), 0u) << "said over the warning:\n" << transcript(gui_test::spoken_with_cuts());
    speech::end_recorded_for_tests();
    ASSERT_TRUE(gui_test::wait_spoken(journal::kKeptAgain)) << transcript(gui_test::spoken_with_cuts());
    ASSERT_TRUE(gui_test::pump_posted());
    {
      std::vector<std::string> in_order;
      for (const auto& s : gui_test::spoken_with_cuts()) in_order.push_back(s.cut ? "[cut]" : s.text);
      EXPECT_EQ(in_order, (std::vector<std::string>{words, journal::kKeptAgain}));
    }
    EXPECT_EQ(listener.told(), std::vector<std::string>{}) << "the box changed";

    // A minute on: four removals, 7 s apart.
    clock.forward(kWarningEvery + std::chrono::seconds(1));
    gui_test::clear_spoken();
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE("removal " + std::to_string(i));
      if (i > 0) clock.forward(std::chrono::seconds(7));
      const std::vector<std::string> before = listener.told();
      ASSERT_TRUE(removed_and_written_anew());
      EXPECT_EQ(accessible_description(box), "");
      if (i > 0) {
        EXPECT_EQ(listener.told(), before) << "the box changed between removals";
      }
    }
    EXPECT_EQ(said(words), 1u) << transcript(gui_test::spoken_with_cuts());
    EXPECT_EQ(said(journal::kKeptAgain), 0u) << "said over the warning";
    speech::end_recorded_for_tests();
    ASSERT_TRUE(gui_test::wait_spoken(journal::kKeptAgain)) << transcript(gui_test::spoken_with_cuts());
    // More pauses and a minute more change nothing: nothing stands.
    clock.forward(kWarningEvery);
    gui_test::press(WXK_SHIFT);
    ASSERT_TRUE(gui_test::pump_posted());
    EXPECT_EQ(said(words), 1u) << transcript(gui_test::spoken_with_cuts());
    EXPECT_EQ(said(journal::kKeptAgain), 1u);
    EXPECT_EQ(listener.told(), std::vector<std::string>{});
    EXPECT_EQ(accessible_description(box), "");
  });
}

// Two removals 71 s apart, each written anew in the pass that found it gone:
// each is said by the program, and no box is given words of a warning that
// was over as it came, the box with the focus or one without (a screen
// reader would read them out after the program's own saying, or on the way
// to the box, for nothing that still holds).
TEST(JournalWarning, AWarningOverAsItCameIsNotShownOnAnyBox) {
  Clock clock;
  const std::string words = journal::not_kept_words(journal::kFileGone, gui_test::data_folder());
  while_writing_a_note([&](wxTextCtrl* box) {
    BoxAway away;
    described_before(box);
    described_before(away.box);
    DescriptionListener with_focus(box), without(away.box);
    for (int removal = 0; removal < 2; ++removal) {
      SCOPED_TRACE("removal " + std::to_string(removal));
      if (removal > 0) clock.forward(std::chrono::seconds(71));
      gui_test::clear_spoken();
      ASSERT_TRUE(removed_and_written_anew());
      ASSERT_TRUE(gui_test::pump_until([&] { return said(words) == 1; })) << transcript(gui_test::spoken_with_cuts());
      speech::end_recorded_for_tests();
      ASSERT_TRUE(gui_test::wait_spoken(journal::kKeptAgain)) << transcript(gui_test::spoken_with_cuts());
      ASSERT_TRUE(gui_test::pump_posted());
      EXPECT_EQ(with_focus.told(), std::vector<std::string>{});
      EXPECT_EQ(without.told(), std::vector<std::string>{});
      EXPECT_EQ(accessible_description(box), "");
      EXPECT_EQ(accessible_description(away.box), "");
    }
  });
}

// A warning that stands (a full disk) while the focus is in a box: the
// program says it; the box with the focus is not given it then, where the
// screen reader would read it out once more, but once the focus has left
// it, so that coming back reads it with the box; a box without the focus
// carries it at once. Once over, the boxes lose it at once, silently.
TEST(JournalWarning, TheBoxWithTheFocusTakesAStandingWarningOnceTheFocusLeavesIt) {
  Clock clock;
  const std::string words = journal::not_kept_words(ENOSPC, gui_test::data_folder());
  while_writing_a_note([&](wxTextCtrl* box) {
    BoxAway away;
    described_before(box);
    DescriptionListener listener(box);
    standing_warning(words);
    ASSERT_TRUE(gui_test::pump_until([&] { return said(words) == 1; })) << transcript(gui_test::spoken_with_cuts());
    ASSERT_TRUE(gui_test::pump_until([&] { return accessible_description(away.box) == words; }));
    EXPECT_EQ(accessible_description(box), "");
    wxWindow* ok = box->GetParent()->FindWindow(wxID_OK);
    ASSERT_NE(ok, nullptr);
    ASSERT_TRUE(gui_test::focus(ok));
    ASSERT_TRUE(gui_test::pump_until([&] { return accessible_description(box) == words; }))
        << "the box left has not taken the warning";
    ASSERT_TRUE(gui_test::focus(box));
    ASSERT_TRUE(gui_test::pump_posted());
    EXPECT_EQ(accessible_description(box), words) << "coming back does not read it with the box";
    speech::end_recorded_for_tests();
    warning_over(journal::kKeptAgain);
    ASSERT_TRUE(gui_test::wait_spoken(journal::kKeptAgain)) << transcript(gui_test::spoken_with_cuts());
    ASSERT_TRUE(gui_test::pump_posted());
    EXPECT_EQ(accessible_description(box), "");
    EXPECT_EQ(accessible_description(away.box), "");
    EXPECT_EQ(listener.told(), (std::vector<std::string>{words, ""}));
    EXPECT_EQ(listener.read_out(), std::vector<std::string>{}) << "given while it held the focus";
  });
}

// A speech server that takes the warning and never reports its end, nor
// that a key cut it off: the news that what is typed is kept again comes
// once the warning's bound has passed (the whole warning at the slowest
// rate, after the screen reader's own speech), not before, once.
TEST(JournalWarning, ASayingWhoseEndTheServerNeverReportsEndsAtItsBound) {
  Clock clock;
  const std::string words = journal::not_kept_words(journal::kFileGone, gui_test::data_folder());
  const auto bound = speech::longest_saying(words);
  ASSERT_GE(bound, speech::kSlowestCharacter * static_cast<long>(words.size()));
  while_writing_a_note([&](wxTextCtrl* box) {
    ASSERT_TRUE(removed_and_written_anew());
    ASSERT_TRUE(gui_test::pump_until([&] { return said(words) == 1; })) << transcript(gui_test::spoken_with_cuts());
    EXPECT_EQ(accessible_description(box), "");
    // A margin for the time the test itself takes on a busy machine.
    clock.forward(bound - std::chrono::seconds(10));
    ASSERT_TRUE(gui_test::pump_posted());
    EXPECT_EQ(said(journal::kKeptAgain), 0u) << "said before the warning's bound";
    clock.forward(std::chrono::seconds(10));
    ASSERT_TRUE(gui_test::wait_spoken(journal::kKeptAgain)) << transcript(gui_test::spoken_with_cuts());
    // The report that never came comes late: nothing more is said.
    speech::end_recorded_for_tests();
    ASSERT_TRUE(gui_test::pump_posted());
    EXPECT_EQ(said(journal::kKeptAgain), 1u);
    EXPECT_EQ(said(words), 1u);
  });
}

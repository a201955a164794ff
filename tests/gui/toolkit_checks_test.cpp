// A failed check of the toolkit (an assertion) never shows a box or waits
// for a key: start-up installs a handler that writes it to the log, and
// the program goes on. Shown with that handler on a check failed on
// purpose and on the clipboard opened twice, which a send's handler once
// did while the end handed the clipboard over; and the program's own ways
// to the clipboard never open it twice, nor hand it over twice.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/clipbrd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/common/log.h"
#include "program/frame/app.h"
#include "program/toolkit/desktop.h"
#include "program/core/ui_call.h"
#include "tests/support/gui/clipboard_manager.h"
#include "tests/support/gui/gui.h"
#include "tests/support/log_lines.h"

namespace {

using namespace std::chrono_literals;

std::size_t count(const std::vector<std::string>& lines, const std::string& part) {
  std::size_t n = 0;
  for (const std::string& l : lines)
    if (l.find(part) != std::string::npos) ++n;
  return n;
}

// Every box (a modal window) that comes up while it lives is noted and
// answered at once, so that one, should it come, fails the test instead of
// holding it until someone presses a key.
class BoxesThatComeUp {
 public:
  BoxesThatComeUp() { source_ = g_timeout_add(20, &BoxesThatComeUp::look, this); }
  ~BoxesThatComeUp() { g_source_remove(source_); }
  BoxesThatComeUp(const BoxesThatComeUp&) = delete;
  BoxesThatComeUp& operator=(const BoxesThatComeUp&) = delete;

  std::vector<std::string> titles() {
    look(this);
    return titles_;
  }

 private:
  static gboolean look(gpointer self) {
    auto* me = static_cast<BoxesThatComeUp*>(self);
    GList* all = gtk_window_list_toplevels();
    for (GList* w = all; w; w = w->next) {
      GtkWindow* window = GTK_WINDOW(w->data);
      if (!gtk_widget_get_visible(GTK_WIDGET(window)) || !gtk_window_get_modal(window)) continue;
      const char* title = gtk_window_get_title(window);
      me->titles_.push_back(title ? title : "(untitled)");
      if (GTK_IS_DIALOG(window)) {
        gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_DELETE_EVENT);
      } else {
        gtk_widget_hide(GTK_WIDGET(window));
      }
    }
    g_list_free(all);
    return G_SOURCE_CONTINUE;
  }
  std::vector<std::string> titles_;
  guint source_ = 0;
};

TEST(ToolkitChecks, AFailedCheckIsLoggedAndShowsNoBox) {
  ASSERT_EQ(gui_test::program_check_handler(), &log_toolkit_check) << "start-up left the toolkit's own box in place";
  LogLines log;
  BoxesThatComeUp boxes;
  // The harness's own handler fails the test on any check: start-up's now.
  const wxAssertHandler_t harness = wxSetAssertHandler(gui_test::program_check_handler());
  struct Case {
    const char* name;
    std::function<bool()> run;  // true: it went as the case says
    const char* logged;         // part of the one line logged; none when null
  };
  const Case cases[] = {
      {"a check failed on purpose",
       [] {
         wxFAIL_MSG("a check that fails on purpose");
         return true;
       },
       "a check that fails on purpose"},
      {"the clipboard opened twice",
       [] {
         const bool first = wxTheClipboard->Open();
         const bool again = wxTheClipboard->Open();
         if (first) wxTheClipboard->Close();
         return first && !again;
       },
       "clipboard already open"},
      {"a copy while the clipboard is open",
       [] {
         const bool open = wxTheClipboard->Open();
         const bool copied = copy_to_clipboard("a text");
         if (open) wxTheClipboard->Close();
         return open && !copied;
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.run());
    // Whatever it posted has run.
    EXPECT_TRUE(gui_test::pump_posted());
    EXPECT_EQ(boxes.titles(), std::vector<std::string>{}) << "a box came up";
    const std::vector<std::string> lines = log.take();
    if (c.logged) {
      ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
      EXPECT_EQ(count(lines, "a check of the toolkit failed at "), 1u) << lines[0];
      EXPECT_EQ(count(lines, c.logged), 1u) << lines[0];
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{});
    }
  }
  wxSetAssertHandler(harness);
}

// The end hands the clipboard to the desktop's manager, which takes its
// time; meanwhile the toolkit's loop runs what was posted to the UI thread,
// here a copy to the clipboard, as a send's failure once did: it is
// refused, with no check of the toolkit failed (the harness fails the test
// on one). The manager gets the text handed over, once: asked again, the
// program does not hand it over a second time.
TEST(ClipboardHandOver, OnceAndNeverReentered) {
  gui_test::FakeClipboardManager manager(500ms);
  ASSERT_TRUE(copy_to_clipboard("What I wrote"));
  bool ran = false, copied = true;
  run_on_ui([&] {
    ran = true;
    copied = copy_to_clipboard("Another text");
  });
  EXPECT_TRUE(hand_clipboard_over()) << "the manager's answer was not seen";
  // Nothing was pumped here: it ran in the toolkit's loop.
  EXPECT_TRUE(ran) << "nothing ran while the toolkit waited for the manager";
  EXPECT_FALSE(copied) << "the clipboard was opened again while it was handed over";
  EXPECT_EQ(manager.taken(), std::vector<std::string>{"What I wrote"});
  EXPECT_FALSE(hand_clipboard_over());
  EXPECT_EQ(manager.requests(), 1);
}

}  // namespace

// main() of the GUI test executables: the program's application object
// runs its event loop, and the tests run inside it.

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/timer.h>

#include <cstdio>

#include "program/frame/app.h"
#include "program/keeping/process.h"
#include "tests/support/gui/gui.h"
#include "tests/support/gui/gui_internal.h"

namespace {

// A failed wxWidgets check is a test failure, not a message box.
void fail_on_assert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
  ADD_FAILURE() << "wxWidgets check failed at " << file.utf8_string() << ":" << line << " in "
                << func.utf8_string() << ": " << cond.utf8_string() << " " << msg.utf8_string();
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  gui_test::watch_toolkit_messages();
  gui_test::init_harness();
  gui_test::watch_key_repeats();
  App& app = create_app();
  gui_test::keep_program_check_handler(wxSetAssertHandler(fail_on_assert));
  app.SetExitOnFrameDelete(false);
  gui_test::start_window_manager();
  // Kept for the whole run. A dialog is open longer than any wait while a
  // test works in it, so its limit is a few waits long.
  std::unique_ptr<wxTimer> watchdog = gui_test::start_dialog_watchdog(
      std::chrono::duration_cast<std::chrono::seconds>(4 * gui_test::kLimit));
  int rc = 1;
  app.CallAfter([&] {
    rc = RUN_ALL_TESTS();
    app.ExitMainLoop();
  });
  app.OnRun();
  // What came after the last test's end belongs to no test: the run fails.
  for (const std::string& m : gui_test::take_toolkit_messages()) {
    std::fprintf(stderr, "GTK or GLib logged after the tests: %s\n", m.c_str());
    rc = 1;
  }
  gui_test::end_harness();
  // What the tests typed is no one's to keep, and their data folder has
  // gone with the harness.
  set_end_step(nullptr);
  // Windows and threads remain: the process ends without static
  // destructors, after LeakSanitizer's check in a sanitizer build.
  end_process(rc);
}

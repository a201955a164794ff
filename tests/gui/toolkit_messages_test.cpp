// A GTK or GLib critical or warning fails the GUI test during which it was
// logged, naming the test and the message. Shown by running this same
// executable on tests planted for it, which only run when asked by name.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <string>

#include "tests/support/gui/gui.h"

namespace {

// Each provokes a real message of the toolkit, or none.
TEST(PlantedToolkitMessage, DISABLED_LogsNothing) {
  GtkWidget* label = gtk_label_new("fine");
  g_object_ref_sink(label);
  gtk_widget_set_size_request(label, 10, -1);
  g_object_unref(label);
}

TEST(PlantedToolkitMessage, DISABLED_LogsACritical) {
  GtkWidget* label = gtk_label_new("too narrow");
  g_object_ref_sink(label);
  gtk_widget_set_size_request(label, -5, -1);
  g_object_unref(label);
}

TEST(PlantedToolkitMessage, DISABLED_LogsAWarning) {
  GtkWidget* label = gtk_label_new("unknown property");
  g_object_ref_sink(label);
  g_object_set(G_OBJECT(label), "no-such-property", 1, nullptr);
  g_object_unref(label);
}

TEST(ToolkitMessages, FailTheTestThatLoggedThemAndNameTheMessage) {
  struct Case {
    const char* test;
    bool fails;
    const char* reported;  // what the failure says; empty when it passes
  };
  const Case cases[] = {
      {"DISABLED_LogsNothing", false, ""},
      {"DISABLED_LogsACritical", true,
       "GTK or GLib logged Gtk-CRITICAL: gtk_widget_set_size_request: assertion 'width >= -1' failed"},
      {"DISABLED_LogsAWarning", true,
       "GTK or GLib logged GLib-GObject-WARNING: g_object_set_is_valid_property: object class 'GtkLabel' has no "
       "property named 'no-such-property'"},
  };
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.test);
    const std::string name = std::string("PlantedToolkitMessage.") + c.test;
    gui_test::Process p = gui_test::launch(
        {.program = self, .args = {"--gtest_also_run_disabled_tests", "--gtest_filter=" + name}});
    std::optional<int> rc = p.wait();
    ASSERT_TRUE(rc.has_value()) << "the planted test did not end";
    const std::string out = p.out();
    if (c.fails) {
      EXPECT_NE(*rc, 0) << out;
      EXPECT_NE(out.find("[  FAILED  ] " + name), std::string::npos) << out;
      EXPECT_NE(out.find(c.reported), std::string::npos) << out;
    } else {
      EXPECT_EQ(*rc, 0) << out << p.err();
      EXPECT_NE(out.find("[       OK ] " + name), std::string::npos) << out;
      EXPECT_EQ(out.find("GTK or GLib logged"), std::string::npos) << out;
    }
  }
}

}  // namespace

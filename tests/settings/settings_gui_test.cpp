// The program settings and web preferences screens, driven through the real
// main window under Xvfb against a fake Reddit: every control as the screen
// reader finds it, what the user hears, where the focus goes, what reaches
// the account file and what Reddit received.

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "appglobals/account_settings.h"
#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "platform/spell/spell.h"
#include "program/frame/app_window.h"
#include "program/toolkit/listview.h"
#include "program/core/routes.h"
#include "program/core/sortchoice.h"
#include "program/session/account.h"
#include "program/settings/settings_form.h"
#include "program/window/mywin.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/gui/gui.h"

using namespace settings_ui;

namespace {

namespace fs = std::filesystem;
using appglobals::AccountSettings;
using appglobals::g;
using testing_support::FakeResponse;
using testing_support::FakeServer;
using testing_support::json;
using testing_support::listing;
using testing_support::t5;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// Path of the multireddit that holds the stream. SetUp serves it for GET, and the stream tests
// append "/r/<name>" for PUT and DELETE. Its user and multireddit names must stay the same as
// those SetUp opens and those multi() puts in the answer.
constexpr const char* kMultiPath = "/api/multi/user/tester/m/QuorvaForRedditFeed";
constexpr const char* kSettingsHelp =
    "This is the settings screen. Use your tab key to navigate through the settings available on this page. Use "
    "the spacebar to check and uncheck some of them, the arrow keys to toggle list elements and type in the text "
    "fields. When finished, tab or shift tab until you hear ssave.";

// Builds the fake server's answer for the stream's multireddit with the given subreddits on it,
// under the same user and name as kMultiPath.
json multi(std::vector<std::string> subs) {
  return testing_support::labeled_multi("tester", "QuorvaForRedditFeed", subs);
}

// Copies the row texts in display order, so whole lists can be compared and a failure prints both
// sides. An empty list gives an empty vector.
Strings texts(ListView* list) {
  Strings out;
  for (long i = 0; i < list->GetItemCount(); ++i) out.push_back(list->GetItemText(i));
  return out;
}

// Text of the row under the list's cursor. GetFocusedItem gives -1 when no row has it; that
// becomes an empty string, so a comparison fails plainly instead of asking for row -1.
std::string focused_text(ListView* list) {
  long row = list->GetFocusedItem();
  return row < 0 ? "" : list->GetItemText(row);
}

// A logged-in window on a fake Reddit with a new account's settings, the
// home screen shown, spoken messages on so the recorder hears every box.
class SettingsGui : public testing::Test {
 protected:
  // The order matters: the routes are in place before the session opens, the settings are reset
  // before the values the tests rely on are written over them, and the home screen is built last,
  // when all of that is set.
  void SetUp() override {
    gui_test::clear_spoken();
    testing_support::serve_tokens(server_);
    // Three subscriptions here, and a stream below holding cpp and quorva4reddit. One name is in
    // both, two are only subscribed and one is only on the stream, so the settings list shows 3 +
    // 1 = 4 rows and covers each case.
    server_.set_default("GET", "/subreddits/mine/subscriber",
                        FakeResponse::json(listing({t5("cpp"), t5("python"), t5("cats")})));
    server_.set_default("GET", kMultiPath, FakeResponse::json(multi({"cpp", "quorva4reddit"})));
    session_ = reddit::Reddit::open(testing_support::reddit_config(server_), "refresh-1");
    g.reddit.set(session_);
    g.stream.set(session_->multireddit("tester", "QuorvaForRedditFeed"));
    appglobals::reset_account_settings(g);
    g.homelist.set(appglobals::default_homelist());
    g.sort_preference.set(appglobals::SortChoice{"new", std::nullopt});
    g.msp.set(true);
    g.log_ok.set(false);
    // The save test decompresses the token found in the account file and expects "refresh-1"
    // again, the same text the session was opened with above.
    g.refresh.set(session::compress_token("refresh-1"));
    g.accountname.set("tester");
    g.path.set(gui_test::data_folder().string());
    // Starts without an account file, so that a file found later was written by the test's own
    // save, and its absence shows that nothing was saved.
    fs::remove(account_file());
    g.threads.clear();
    w().home.setup_main();
  }
  // Closes the screens first and lets events already posted run while the session and settings
  // still exist; only then are the globals cleared. The globals and the environment outlive a
  // test, so whatever a single test changes, such as g.path or the dictionary folder, is put back
  // here.
  void TearDown() override {
    w().navigator().clear();
    EXPECT_TRUE(gui_test::pump_posted());
    g.reddit.set(nullptr);
    g.stream.set(nullptr);
    g.accountname.set(std::nullopt);
    g.path.set(gui_test::data_folder().string());
    g.refresh.set(std::nullopt);
    g.prefs.set(std::nullopt);
    g.user_prefs.set(std::nullopt);
    appglobals::reset_account_settings(g);
    g.msp.set(false);
    unsetenv("QUORVA_HUNSPELL_DIR");
  }

  static window::Mywin& w() { return gui_test::main_window(); }
  // The name follows the account name set in SetUp, "tester".
  static fs::path account_file() { return gui_test::data_folder() / "tester.dat"; }
  // Null while no settings screen exists. The tests use this both ways: as proof that the screen
  // opened and, once events have been pumped, that it is gone.
  SettingsScreen* screen() const { return w().settings.settingspanel(); }
  // Finds a control by its setting's name. The cast gives null when the control is of another
  // type, which StartsAtTheStoredValue uses to tell lists from boxes. A settings screen must be
  // open, since screen() is not checked here.
  ListView* list(std::string_view setting) const { return dynamic_cast<ListView*>(screen()->control(setting)); }
  wxCheckBox* check(std::string_view setting) const { return dynamic_cast<wxCheckBox*>(screen()->control(setting)); }
  wxTextCtrl* text(std::string_view setting) const { return dynamic_cast<wxTextCtrl*>(screen()->control(setting)); }
  // A null window counts as not focused. Without that test, a missing control would compare equal
  // to FindFocus() when nothing has the focus.
  bool focus_is(wxWindow* window) const { return window && wxWindow::FindFocus() == window; }
  // Pumps events until some message recorded since the last clear_spoken contains the part.
  // Messages from before the step under test count too, so clear the recorder first where the same
  // words could have been heard earlier.
  bool heard(const std::string& part) const {
    return gui_test::pump_until([&] {
      for (const auto& s : gui_test::spoken())
        if (s.find(part) != std::string::npos) return true;
      return false;
    });
  }
  // Opens the settings from the home list, as Enter on its row does, and
  // waits for the stream list.
  void open_settings(std::size_t stream_rows = 4) {
    // A fatal assertion returns only from this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE; otherwise a test would go on and use a null screen.
    w().home.run_reddit("Program Settings.");
    ASSERT_TRUE(screen());
    ASSERT_EQ(w().navigator().current(), screen());
    // The screen is current before its stream list is filled, so a test that reads or focuses
    // those rows has to wait for them. The default of 4 matches the routes set in SetUp.
    ASSERT_TRUE(gui_test::pump_until([&] { return screen()->rstream()->GetItemCount() == long(stream_rows); }));
  }
  // Reads the account back from disk through the program's own loader. It looks in the data folder
  // whatever g.path says, so a test that points g.path elsewhere must restore it and save again
  // before calling this.
  session::DecodedRecord saved_file() const {
    return session::load_account(gui_test::data_folder(), "tester", session::secret_store().get());
  }

  // Declared before session_, so it is destroyed after it: the session never outlives the server
  // it talks to.
  FakeServer server_;
  reddit::RedditPtr session_;
};

// Finds a node that matches both role and name, or null. The pointer leads into the given tree,
// which must be kept for as long as the result is used.
const gui_test::Node* named(const gui_test::Node& tree, const std::string& role, const std::string& name) {
  return tree.find([&](const gui_test::Node& n) { return n.role == role && n.name == name; });
}
// Accepts any of four roles, so the tests ask for a list by its name and don't depend on which of
// them the toolkit reports for it.
const gui_test::Node* named_list(const gui_test::Node& tree, const std::string& name) {
  return tree.find([&](const gui_test::Node& n) {
    return (n.role == "table" || n.role == "list" || n.role == "list box" || n.role == "tree table") &&
           n.name == name;
  });
}

// ---- the screen as it opens ----

TEST_F(SettingsGui, EveryControlIsNamedAndShowsItsSettingToTheScreenReader) {
  // Only hasmore2 is switched on, so the two sound boxes differ and would fail if swapped. The
  // volume is picked for rounding: as a double, 0.29 * 100 comes out just below 29, and cutting it
  // off would put the slider on 28.
  g.hasmore2.set(true);
  g.volume.set(0.29);
  ASSERT_NO_FATAL_FAILURE(open_settings());
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(screen()->pack()); }));
  EXPECT_EQ(focused_text(screen()->pack()), "default");
  // The subscriptions come first in the order Reddit gave them, each marked by whether it is on
  // the stream; quorva4reddit, on the stream but not subscribed, follows at the end.
  EXPECT_EQ(texts(screen()->rstream()),
            (Strings{"Selected - cpp", "Deselected - python", "Deselected - cats", "Selected - quorva4reddit"}));

  // A snapshot, taken only after the stream list has filled and the focus has settled; changes
  // made later would not show in it.
  gui_test::Node tree = gui_test::atspi_tree();
  // Compared with an empty list rather than tested for emptiness, so a failure prints the problems
  // found.
  EXPECT_EQ(gui_test::accessibility_problems(tree), Strings{});
  struct Box {
    std::string name;
    bool checked;
  };
  for (const Box& b : {Box{"Play a sound if there are replies to this comment?", true},
                       Box{"Play a sound if there are comments on this post?", false},
                       Box{"Enable translated markdown.", true}, Box{"Show member count in subreddit list.", false},
                       Box{"Enable spell checking as you type.", true},
                       Box{"Always show sticky posts at the top, regardless of reddit's sort style?", true},
                       Box{"Greet me when I log in?", true},
                       Box{"Allow Quorva For Reddit to send errors to the Tallowick server?", false},
                       Box{"Enable desktop notifications.", false},
                       Box{"Pipe okay dialogs through the screen reader.", true}}) {
    const gui_test::Node* n = named(tree, "check box", b.name);
    ASSERT_NE(n, nullptr) << b.name;
    EXPECT_EQ(n->has_state("checked"), b.checked) << b.name;
  }
  const gui_test::Node* slider = named(tree, "slider", "In app volume.");
  ASSERT_NE(slider, nullptr);
  ASSERT_TRUE(slider->value);
  EXPECT_EQ(*slider->value, 29);
  const gui_test::Node* post = named(tree, "text", "Post Name Format.");
  ASSERT_NE(post, nullptr);
  EXPECT_EQ(post->text, "%flair %title by %author");
  const gui_test::Node* comment = named(tree, "text", "Comment Name Format.");
  ASSERT_NE(comment, nullptr);
  EXPECT_EQ(comment->text, "%author - %comment");
  struct Rows {
    std::string name;
    Strings rows;
  };
  // The sort labels come from the program, and the stream and layout rows from the widgets
  // themselves. For these the check is that the screen reader gets the same rows in the same
  // order, not what the rows say.
  Strings sorts = sort_labels();
  for (const Rows& r :
       {Rows{"Soundpack.", {"default", "No sounds."}},
        Rows{"Stream order.", {"Newest on top.", "Newest on the bottom."}},
        Rows{"Subreddits on stream.", texts(screen()->rstream())}, Rows{"Home list layout.", texts(screen()->hl())},
        Rows{"Spellcheck dictionary.", {"English", "Spanish", "French", "Portuguese", "German", "Russian"}},
        Rows{"Comment sort order.", {"confidence", "controversial", "new", "old", "q&a", "top"}},
        Rows{"Default sort mode for submissions.", sorts},
        Rows{"Number of posts that should be fetched.",
             {"10", "20", "25", "30", "40", "50", "60", "70", "75", "80", "90", "100"}}}) {
    const gui_test::Node* n = named_list(tree, r.name);
    ASSERT_NE(n, nullptr) << r.name;
    EXPECT_EQ(n->row_names(), r.rows) << r.name;
  }
  // The default layout shows 11 items and hides 8, and the list holds both kinds: 11 + 8 = 19.
  EXPECT_EQ(texts(screen()->hl()).size(), 19u);
  EXPECT_NE(named(tree, "push button", "Save and close."), nullptr);
}

// One case: store changes the globals, and the control named by setting must then show the text in
// focused once the screen opens.
struct Stored {
  std::string name;
  std::function<void()> store;
  std::string setting;
  std::string focused;  // the list's focused row, or the control's value
};

// Combines the fixture with the parameter, so SetUp and TearDown run around each case and no
// stored value leaks into the next one.
class SettingsGuiStored : public SettingsGui, public testing::WithParamInterface<Stored> {};

TEST_P(SettingsGuiStored, StartsAtTheStoredValue) {
  // Must run before the screen opens, because the check is on the value the controls start with.
  GetParam().store();
  ASSERT_NO_FATAL_FAILURE(open_settings());
  const std::string& setting = GetParam().setting;
  std::string shown;
  // The casts sort out the kind of control: a list gives its focused row, a box gives checked or
  // unchecked, and the volume slider, which is neither, is read by its number. An unknown kind
  // leaves the text empty and fails the comparison.
  if (ListView* l = list(setting)) {
    // The pack list takes the focus when the screen opens, so its cursor may only settle after
    // some events. The other lists are read straight away.
    if (setting == "pack") {
      EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(l); }));
      // With the focus, GTK puts the cursor on a row when none has it.
      EXPECT_TRUE(gui_test::pump_until([&] { return l->GetFocusedItem() >= 0; }));
    }
    shown = focused_text(l);
  }
  if (wxCheckBox* c = check(setting)) shown = c->GetValue() ? "checked" : "unchecked";
  if (setting == "volume") shown = std::to_string(screen()->sld()->GetValue());
  EXPECT_EQ(shown, GetParam().focused);
}

// Each case's name becomes part of its test's name, so it has to be unique and made of letters and
// digits. The last two cases store the same value and look at different boxes, which shows that
// the hasmore2 setting doesn't also tick hasmore1.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsGuiStored,
    testing::Values(
        Stored{"Volume", [] { g.volume.set(0.29); }, "volume", "29"},
        Stored{"NewestOnTop", [] { g.streamorder.set(0); }, "streamorder", "Newest on top."},
        Stored{"TopDaily", [] { g.sort_preference.set(appglobals::SortChoice{"top", "day"}); }, "sort_preference",
               "top daily"},
        Stored{"AllTimeControversial",
               [] { g.sort_preference.set(appglobals::SortChoice{"controversial", std::nullopt}); },
               "sort_preference", "All time controversial"},
        Stored{"Limit75", [] { g.limit.set(75); }, "limit", "75"},
        Stored{"Portuguese", [] { g.dict.set("pt"); }, "dict", "Portuguese"},
        Stored{"QandA", [] { g.comment_sort.set("qa"); }, "comment_sort", "q&a"},
        Stored{"NoSounds", [] { g.pack.set("No sounds."); }, "pack", "No sounds."},
        // A pack whose folder is gone has no row; the list has the focus,
        // and GTK puts the cursor on the first row, which a save then keeps.
        Stored{"PackGone", [] { g.pack.set("gone"); }, "pack", "default"},
        Stored{"RepliesCueOn", [] { g.hasmore2.set(true); }, "hasmore2", "checked"},
        Stored{"CommentsCueOff", [] { g.hasmore2.set(true); }, "hasmore1", "unchecked"}),
    [](const auto& info) { return info.param.name; });

TEST_F(SettingsGui, F1SpeaksTheHelp) {
  ASSERT_NO_FATAL_FAILURE(open_settings());
  gui_test::focus(screen()->pack());
  gui_test::clear_spoken();
  gui_test::press(WXK_F1);
  EXPECT_TRUE(gui_test::wait_spoken(kSettingsHelp));
}

// ---- the save ----

TEST_F(SettingsGui, EscapeSavesEverySettingToTheAccountFileAndGoesHome) {
  ASSERT_NO_FATAL_FAILURE(open_settings());
  // Moves the list's cursor to the row with this text, without activating it; the save goes by the
  // cursor. The assertion returns only from the lambda, hence the ASSERT_NO_FATAL_FAILURE around
  // each call.
  auto choose = [&](std::string_view setting, const std::string& row_text) {
    ListView* l = list(setting);
    Strings rows = texts(l);
    auto at = std::find(rows.begin(), rows.end(), row_text);
    ASSERT_NE(at, rows.end()) << row_text;
    l->Focus(at - rows.begin());
  };
  ASSERT_NO_FATAL_FAILURE(choose("pack", "No sounds."));
  check("hasmore2")->SetValue(true);
  check("hasmore1")->SetValue(true);
  screen()->sld()->SetValue(37);
  // Setting the slider from code is not a user's move, so its handler is called directly to carry
  // the 37 into g.volume as 0.37.
  screen()->changevol();
  check("mode")->SetValue(false);
  check("sml")->SetValue(true);
  ASSERT_NO_FATAL_FAILURE(choose("streamorder", "Newest on top."));
  ASSERT_NO_FATAL_FAILURE(choose("dict", "German"));
  check("spc")->SetValue(false);
  // The surrounding spaces must reach the file untouched: a template is refused when it is blank,
  // but one with text in it is not trimmed.
  text("postformat")->SetValue("  %title  ");
  text("comment_format")->SetValue("%comment by %author");
  ASSERT_NO_FATAL_FAILURE(choose("comment_sort", "q&a"));
  check("always_show_sticky")->SetValue(false);
  check("greeting")->SetValue(false);
  check("log_ok")->SetValue(true);
  ASSERT_NO_FATAL_FAILURE(choose("sort_preference", "top weekly"));
  ASSERT_NO_FATAL_FAILURE(choose("limit", "75"));
  check("show_windows_notes")->SetValue(true);
  check("msp")->SetValue(false);
  // Starts from a copy of the current settings and then overrides the fields chosen above.
  // Comparing whole records this way also catches a save that changes a setting nobody touched.
  AccountSettings expected = appglobals::copy_account_settings(g);
  expected.pack = "No sounds.";
  expected.hasmore2 = expected.hasmore1 = true;
  expected.volume = 0.37;
  expected.mode = false;
  expected.sml = true;
  expected.streamorder = 0;
  // The stored value is often not the label: "German" is kept as "de", "q&a" as "qa", "top weekly"
  // as top with week, and "Newest on top." as 0.
  expected.dict = "de";
  expected.spc = false;
  expected.postformat = "  %title  ";
  expected.comment_format = "%comment by %author";
  expected.comment_sort = "qa";
  expected.always_show_sticky = false;
  expected.greeting = false;
  expected.log_ok = true;
  expected.sort_preference = appglobals::SortChoice{"top", "week"};
  expected.limit = 75;
  expected.show_windows_notes = true;
  expected.msp = false;

  gui_test::focus(screen()->pack());
  gui_test::press(WXK_ESCAPE);
  ASSERT_TRUE(gui_test::pump_until([&] { return w().navigator().current() == w().home.homepanel(); }));
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(w().home.homelist()); }));
  // The new dictionary is read by a worker; how long the UI thread stalls
  // meanwhile is the bench's figure.
  EXPECT_TRUE(gui_test::pump_until([&] { return g.spellchecker.get() && g.spellchecker.get()->language() == "de"; }));
  EXPECT_EQ(appglobals::copy_account_settings(g), expected);
  session::DecodedRecord file = saved_file();
  // Takes just the settings out of the decoded record, which also carries the token, so that they
  // can be compared with expected.
  AccountSettings in_file = file.record;
  expected.notifications = {};  // kept empty in the file
  EXPECT_EQ(in_file, expected);
  // The token is the account's, untouched by the settings.
  const auto* token = std::get_if<std::string>(&file.record.token);
  ASSERT_TRUE(token || std::holds_alternative<session::InSecretService>(file.record.token));
  if (token) {
    EXPECT_EQ(session::decompress_token(*token), "refresh-1");
  }
  // Exactly read and write for the owner: any bit for the group or others, or an execute bit,
  // fails the comparison.
  EXPECT_EQ(fs::status(account_file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // No cue for "No sounds.", and nothing kept the user on the screen.
  EXPECT_EQ(w().more_cue(), nullptr);
  EXPECT_TRUE(gui_test::pump_until([&] { return !screen(); }));
}

TEST_F(SettingsGui, TheButtonSavesAsEscapeDoes) {
  ASSERT_NO_FATAL_FAILURE(open_settings());
  // Changes one setting away from its default, so the checks below can tell a real save from
  // merely leaving the screen.
  check("sml")->SetValue(true);
  gui_test::focus(screen()->save_button());
  gui_test::press(WXK_SPACE);
  ASSERT_TRUE(gui_test::pump_until([&] { return w().navigator().current() == w().home.homepanel(); }));
  EXPECT_TRUE(g.sml.get());
  EXPECT_TRUE(saved_file().record.sml);
  // A pack with its cue gives the window the cue again.
  EXPECT_NE(w().more_cue(), nullptr);
}

// One pair of templates that must be refused, with the message expected after the "Uh oh!: "
// heading.
struct Refusal {
  std::string name;
  std::string post;
  std::string comment;
  std::string heard;
};

class SettingsGuiRefusal : public SettingsGui, public testing::WithParamInterface<Refusal> {};

TEST_P(SettingsGuiRefusal, TemplatesRefusedChangeNothing) {
  ASSERT_NO_FATAL_FAILURE(open_settings());
  // A valid change made along with the bad templates. If the save stored settings one by one
  // before checking the templates, this one would show up in g.sml.
  check("sml")->SetValue(true);
  text("postformat")->SetValue(GetParam().post);
  text("comment_format")->SetValue(GetParam().comment);
  gui_test::clear_spoken();
  gui_test::focus(text("postformat"));
  gui_test::press(WXK_ESCAPE);
  EXPECT_TRUE(gui_test::wait_spoken("Uh oh!: " + GetParam().heard));
  // The checks below expect that nothing happened, so there is no change to wait for. Letting the
  // keys and posted events through first gives a wrong move to the home screen the time to show.
  ASSERT_TRUE(gui_test::keys_reached([] {}));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(w().navigator().current(), screen());
  EXPECT_FALSE(g.sml.get());
  EXPECT_EQ(g.postformat.get(), "%flair %title by %author");
  EXPECT_FALSE(fs::exists(account_file()));
}

// Three spaces count as no post format at all. With both templates empty, the post format's
// message is the one expected. A comment format with text but no substitution is refused for a
// reason of its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsGuiRefusal,
    testing::Values(Refusal{"BlankPost", "   ", "%author", "Something for post format is required."},
                    Refusal{"BothEmpty", "", "", "Something for post format is required."},
                    Refusal{"PlainComment", "%title", "a comment",
                            "If you don't use any of the substitions in comment format, you won't be able to tell "
                            "what the comment is."}),
    [](const auto& info) { return info.param.name; });

TEST_F(SettingsGui, ADictionaryThatIsNotInstalledIsRefused) {
  fs::path empty = gui_test::scratch_folder() / "no-dictionaries";
  fs::create_directories(empty);
  // Points the dictionary search at an empty folder, so the result doesn't depend on what the
  // machine has installed. TearDown removes the variable again.
  setenv("QUORVA_HUNSPELL_DIR", empty.c_str(), 1);
  ASSERT_NO_FATAL_FAILURE(open_settings());
  list("dict")->Focus(4);  // German
  gui_test::clear_spoken();
  EXPECT_FALSE(screen()->savesettings());
  EXPECT_TRUE(gui_test::wait_spoken(
      "Uh oh!: The German spell checking dictionary is not installed on this computer. Choose another dictionary."));
  // The refusal comes before anything is stored, so the old language stays in force.
  EXPECT_EQ(g.dict.get(), "en");
  // Back on English, the save goes through.
  list("dict")->Focus(0);
  // Passes with the dictionary folder still empty: English is the language already stored.
  EXPECT_TRUE(screen()->savesettings());
}

TEST_F(SettingsGui, AnAccountFileThatCannotBeWrittenIsToldAndTheScreenStays) {
  // A regular file stands where the data folder's parent should be, so no folder can be made below
  // it. This fails for any user, even one whom file permissions wouldn't stop.
  fs::path blocked = gui_test::scratch_folder() / "a-file";
  std::ofstream(blocked) << "not a folder";
  g.path.set((blocked / "data").string());
  ASSERT_NO_FATAL_FAILURE(open_settings());
  check("sml")->SetValue(true);
  gui_test::clear_spoken();
  gui_test::focus(check("sml"));
  gui_test::press(WXK_ESCAPE);
  EXPECT_TRUE(heard("Something went wrong while saving your account and settings!"));
  EXPECT_EQ(w().navigator().current(), screen());
  // Stored for this session all the same; a later Escape tries the file again.
  EXPECT_TRUE(g.sml.get());
  // Only the path is repaired; no control is touched in between. The sml value found in the file
  // afterwards comes from the first attempt's choices, still on the screen.
  g.path.set(gui_test::data_folder().string());
  gui_test::press(WXK_ESCAPE);
  ASSERT_TRUE(gui_test::pump_until([&] { return w().navigator().current() == w().home.homepanel(); }));
  EXPECT_TRUE(saved_file().record.sml);
}

TEST_F(SettingsGui, TheSliderSetsTheVolumeAtOnce) {
  g.volume.set(0.5);
  ASSERT_NO_FATAL_FAILURE(open_settings());
  gui_test::focus(screen()->sld());
  gui_test::press(WXK_RIGHT);
  // One key press moves the slider one step, from 50 to 51, and the volume follows without a save.
  // The value is compared exactly, so it has to be the double nearest to 0.51.
  EXPECT_TRUE(gui_test::pump_until([&] { return g.volume.get() == 0.51; })) << g.volume.get();
  EXPECT_EQ(screen()->sld()->GetValue(), 51);
}

// ---- the home-list layout ----

TEST_F(SettingsGui, LayoutChangesShowOnTheHomeScreen) {
  ASSERT_NO_FATAL_FAILURE(open_settings());
  ListView* hl = screen()->hl();
  gui_test::focus(hl);
  hl->Focus(2);
  ASSERT_EQ(focused_text(hl), "Selected - Friends.");
  gui_test::press(WXK_RETURN);
  // Hidden: the row goes to the top of the hidden items, the focus with it.
  EXPECT_TRUE(gui_test::pump_until([&] { return focused_text(hl) == "Deselected - Friends."; }));
  // Rows 0 to 10 were the 11 shown items. With Friends hidden, 10 remain in rows 0 to 9, so the
  // hidden items now begin at row 10.
  EXPECT_EQ(hl->GetFocusedItem(), 10);
  // The layout in g.homelist changes with the key press, long before the settings are saved.
  EXPECT_FALSE(g.homelist.contains("Friends."));
  // The first two change places with Ctrl+Down; the focus stays on the item.
  hl->Focus(0);
  gui_test::press(WXK_DOWN, wxMOD_CONTROL);
  EXPECT_TRUE(gui_test::pump_until([&] { return hl->GetFocusedItem() == 1; }));
  EXPECT_EQ(focused_text(hl), "Selected - My Profile.");
  // Ctrl+Up on the first hidden row moves nothing, not even the cursor.
  hl->Focus(10);
  Strings before = texts(hl);
  gui_test::press(WXK_UP, wxMOD_CONTROL);
  // Nothing should change here, so there is nothing to wait for. Making sure that the key has been
  // handled keeps the comparison from passing merely because it came too early.
  ASSERT_TRUE(gui_test::keys_reached([] {}));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(texts(hl), before);
  EXPECT_EQ(hl->GetFocusedItem(), 10);
  // Plain arrows move as in any list.
  gui_test::press(WXK_DOWN);
  EXPECT_TRUE(gui_test::pump_until([&] { return hl->GetFocusedItem() == 11; }));
  // Logout stays.
  long logout = -1;
  // Hiding and moving rows has shifted the list, so Logout is looked up by its text rather than by
  // a fixed row.
  for (long i = 0; i < hl->GetItemCount(); ++i)
    if (hl->GetItemText(i) == "Selected - Logout.") logout = i;
  ASSERT_GE(logout, 0);
  hl->Focus(logout);
  gui_test::clear_spoken();
  gui_test::press(WXK_RETURN);
  EXPECT_TRUE(gui_test::wait_spoken(
      "Uh oh!: Sorry, you can not hide the following items: Program Settings and Logout."));
  EXPECT_TRUE(g.homelist.contains("Logout."));

  // The default layout with its first two items swapped and Friends taken out: 11 - 1 = 10 items.
  Strings expected = {"Inbox.",    "My Profile.",      "Drafts.",           "My Subscriptions.",
                      "Subreddits.", "Redditors.",     "Web Preferences.", "Program Settings.",
                      "Paste post link.", "Logout."};
  EXPECT_EQ(g.homelist.get(), expected);
  // A refused save keeps the layout the user made.
  text("postformat")->SetValue("");
  EXPECT_FALSE(screen()->savesettings());
  EXPECT_EQ(g.homelist.get(), expected);
  // Escape leaves the screen only when the save is accepted, so the post format needs a valid
  // template again.
  text("postformat")->SetValue("%title");
  gui_test::press(WXK_ESCAPE);
  ASSERT_TRUE(gui_test::pump_until([&] { return w().navigator().current() == w().home.homepanel(); }));
  EXPECT_EQ(texts(w().home.homelist()), expected);
  EXPECT_EQ(w().home.homelist()->GetFocusedItem(), 0);
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(w().home.homelist()); }));
  EXPECT_EQ(saved_file().record.homelist, expected);
  gui_test::Node tree = gui_test::atspi_tree();
  const gui_test::Node* home = named_list(tree, "Home.");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(home->row_names(), expected);
}

TEST_F(SettingsGui, TheInboxRowKeepsItsCountThroughALayoutChange) {
  // Writes the count into the row directly instead of having Reddit report mail. In the default
  // layout the inbox is row 1, below My Profile.
  w().home.homelist()->SetItemText(1, "Inbox, 3");
  ASSERT_NO_FATAL_FAILURE(open_settings());
  screen()->toggle_hl(2);  // Friends hidden
  screen()->savesettings();
  ASSERT_TRUE(gui_test::pump_until([&] { return w().navigator().current() == w().home.homepanel(); }));
  // Friends was in row 2, so hiding it doesn't move the inbox: it is still row 1, and the list
  // drops from 11 rows to 10.
  EXPECT_EQ(texts(w().home.homelist())[1], "Inbox, 3");
  EXPECT_EQ(w().home.homelist()->GetItemCount(), 10);
}

// ---- the stream's subreddits ----

TEST_F(SettingsGui, EnterPutsASubredditOnTheStreamOrTakesItOff) {
  // Taking a subreddit off is a DELETE on its own path below the multireddit, and adding one is a
  // PUT on the same kind of path. Each name needs a route of its own.
  server_.set_default("DELETE", std::string(kMultiPath) + "/r/cpp", FakeResponse::text("", 200));
  server_.set_default("PUT", std::string(kMultiPath) + "/r/python", FakeResponse::json({{"name", "python"}}, 201));
  ASSERT_NO_FATAL_FAILURE(open_settings());
  ListView* rstream = screen()->rstream();
  gui_test::focus(rstream);
  rstream->Focus(0);
  gui_test::clear_spoken();
  gui_test::press(WXK_RETURN);
  // A toggled row is rewritten without the dash: it opened as "Selected - cpp" and now reads
  // "Deselected cpp". The wording alone therefore shows whether a row was toggled in this visit.
  EXPECT_TRUE(gui_test::pump_until([&] { return rstream->GetItemText(0) == "Deselected cpp"; }));
  EXPECT_TRUE(gui_test::wait_spoken("Deselected cpp"));
  EXPECT_EQ(server_.request_count("DELETE", std::string(kMultiPath) + "/r/cpp"), 1u);
  rstream->Focus(1);
  gui_test::press(WXK_RETURN);
  EXPECT_TRUE(gui_test::pump_until([&] { return rstream->GetItemText(1) == "Selected python"; }));
  auto put = server_.wait_for("PUT", std::string(kMultiPath) + "/r/python");
  ASSERT_TRUE(put);
  // The subreddit travels as JSON text inside a form field, not as the body itself.
  EXPECT_EQ(put->form_value("model"), R"({"name":"python"})");
  // The list behind the rows must agree with the text shown, as the next toggle has to know
  // whether to add or remove.
  EXPECT_TRUE(screen()->choices()[1].selected);
}

// Reddit answering slowly never holds up the screen: the subscriptions and
// the toggle wait on workers.
TEST_F(SettingsGui, ASlowRedditNeverStallsTheScreen) {
  server_.set_default("GET", "/subreddits/mine/subscriber", FakeResponse::json(listing({t5("cpp"), t5("python")})));
  server_.set_default("PUT", std::string(kMultiPath) + "/r/python", FakeResponse::json({{"name", "python"}}, 201));
  // Reddit answers only when the test lets it: what the screen does
  // meanwhile, a UI thread waiting for Reddit could not have done.
  std::optional<testing_support::HeldRoute> subscriptions, put;
  // Holds this route's answer until the object is reset, which is why it sits in an optional: the
  // test decides when Reddit replies.
  subscriptions.emplace(server_, "GET", "/subreddits/mine/subscriber");
  // open_settings can't be used here, since it waits for the stream rows and those can't come
  // while the answer is held.
  w().home.run_reddit("Program Settings.");
  ASSERT_TRUE(screen());
  ASSERT_TRUE(server_.wait_held(1, gui_test::kLimit));
  EXPECT_EQ(w().navigator().current(), screen()) << "the screen is up before the subscriptions";
  subscriptions.reset();
  // Two subscriptions and quorva4reddit from the stream make 3 rows.
  ASSERT_TRUE(gui_test::pump_until([&] { return screen()->rstream()->GetItemCount() == 3; }));
  put.emplace(server_, "PUT", std::string(kMultiPath) + "/r/python");
  screen()->rstream()->Focus(1);
  screen()->toggle_notes();
  // Waits until the request has really reached the server, so the second toggle below surely falls
  // while the first is unanswered.
  ASSERT_TRUE(server_.wait_held(1, gui_test::kLimit));
  // A second Enter while Reddit works is answered, not queued.
  gui_test::clear_spoken();
  screen()->toggle_notes();
  EXPECT_TRUE(gui_test::wait_spoken("Still waiting for Reddit."));
  // Still one held request: the second toggle sent nothing, and the first call had returned
  // without its answer.
  EXPECT_EQ(server_.held(), 1u) << "the screen waited for Reddit";
  put.reset();
  EXPECT_TRUE(gui_test::pump_until([&] { return screen()->rstream()->GetItemText(1) == "Selected python"; }));
  EXPECT_EQ(server_.request_count("PUT", std::string(kMultiPath) + "/r/python"), 1u);
}

TEST_F(SettingsGui, AFailedAddLeavesTheRowAsItWas) {
  server_.set_default("PUT", std::string(kMultiPath) + "/r/cats", FakeResponse::json({{"message", "Forbidden"}}, 403));
  ASSERT_NO_FATAL_FAILURE(open_settings());
  ListView* rstream = screen()->rstream();
  rstream->Focus(2);
  gui_test::clear_spoken();
  screen()->toggle_notes();
  EXPECT_TRUE(heard("Something went wrong while adding this item to the stream. Please try again."));
  // The dash is still there, so the row was never rewritten, not even for a moment's wait followed
  // by a change back.
  EXPECT_EQ(rstream->GetItemText(2), "Deselected - cats");
}

TEST_F(SettingsGui, AFailedSubscriptionFetchIsToldAndTheScreenIsComplete) {
  server_.set_default("GET", "/subreddits/mine/subscriber", FakeResponse::json({{"message", "Server Error"}}, 500));
  // Opened by hand because open_settings would wait for 4 rows. With the subscriptions missing the
  // list stays empty, though the multireddit itself was served.
  w().home.run_reddit("Program Settings.");
  ASSERT_TRUE(screen());
  EXPECT_TRUE(heard("An error occurred while fetching your subscriptions."));
  EXPECT_EQ(screen()->rstream()->GetItemCount(), 0);
  EXPECT_EQ(screen()->rstream()->GetFocusedItem(), -1);
  EXPECT_TRUE(focus_is(screen()->pack()));
  EXPECT_EQ(screen()->hl()->GetItemCount(), 19);
  EXPECT_TRUE(screen()->save_button());
}

TEST_F(SettingsGui, NoSoundPacksFolderIsToldAndHomeStays) {
  // A resource folder of its own: other tests read the build's meanwhile.
  fs::path resources = fs::current_path();
  fs::path copy = gui_test::copy_resources(gui_test::scratch_folder() / "no-packs");
  fs::remove_all(copy / "sounds" / "packs");
  // The program looks for its sound packs relative to the working directory, which belongs to the
  // whole process. It is therefore changed only around the one call and put back before the first
  // expectation.
  fs::current_path(copy);
  w().home.run_reddit("Program Settings.");
  fs::current_path(resources);
  EXPECT_TRUE(heard("I could not access your settings."));
  EXPECT_FALSE(screen());
  EXPECT_EQ(w().navigator().current(), w().home.homepanel());
}

// ---- web preferences ----

class PreferencesGui : public SettingsGui {
 protected:
  // The base SetUp resets the globals, so the preferences are filled in after it. Each entry holds
  // a key, a label and a third value that decides the options: false gives True and False, a
  // number gives ten numeric rows, and a list gives its own names.
  void SetUp() override {
    SettingsGui::SetUp();
    g.prefs.set(json::array({{"over_18", "Adult content.", false},
                             {"num_comments", "Comments shown.", 25},
                             {"media", "Thumbnails.", {"on", "off", "subreddit"}}}));
    // One value for each kind: true is the first row, "off" the second, and 13 is not among the
    // rows offered for num_comments.
    g.user_prefs.set(json{{"over_18", true}, {"num_comments", 13}, {"media", "off"}});
  }
  ListView* prefs() const { return w().settings.preflist(); }
  ListView* options() const { return w().settings.preflist2(); }
  // Needs no wait for rows: the preferences are already in the globals, so the lists are filled
  // when the screen appears.
  void open() {
    w().home.run_reddit("Web Preferences.");
    ASSERT_TRUE(w().settings.preferencespanel());
  }
};

TEST_F(PreferencesGui, OpensOnTheFirstPreferenceWithItsValue) {
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(prefs()); }));
  EXPECT_EQ(texts(prefs()), (Strings{"Adult content.", "Comments shown.", "Thumbnails."}));
  EXPECT_EQ(prefs()->GetFocusedItem(), 0);
  EXPECT_EQ(texts(options()), (Strings{"True", "False"}));
  EXPECT_EQ(focused_text(options()), "True");
  // A value that is no step: the first row.
  gui_test::press(WXK_DOWN);
  // Moving the cursor in the first list refills the second. Ten rows instead of two show that the
  // number preference has replaced the True and False rows.
  EXPECT_TRUE(gui_test::pump_until([&] { return options()->GetItemCount() == 10; }));
  EXPECT_EQ(options()->GetFocusedItem(), 0);
  gui_test::press(WXK_DOWN);
  EXPECT_TRUE(gui_test::pump_until([&] { return focused_text(options()) == "off"; }));
  gui_test::Node tree = gui_test::atspi_tree();
  EXPECT_EQ(gui_test::accessibility_problems(tree), Strings{});
  ASSERT_NE(named_list(tree, "List of preferences."), nullptr);
  const gui_test::Node* opts = named_list(tree, "Preference options.");
  ASSERT_NE(opts, nullptr);
  EXPECT_EQ(opts->row_names(), (Strings{"on", "off", "subreddit"}));
  EXPECT_NE(named(tree, "push button", "Close."), nullptr);
}

TEST_F(PreferencesGui, EnterSendsTheShownPreferenceAndTheNextVisitShowsIt) {
  server_.set_default("PATCH", "/api/v1/me/prefs", FakeResponse::json({{"over_18", false}, {"media", "off"}}));
  ASSERT_NO_FATAL_FAILURE(open());
  gui_test::focus(options());
  options()->Focus(1);
  gui_test::clear_spoken();
  gui_test::press(WXK_RETURN);
  EXPECT_TRUE(gui_test::wait_spoken("Okay!: Preference updated!"));
  auto sent = server_.requests("PATCH", "/api/v1/me/prefs");
  ASSERT_EQ(sent.size(), 1u);
  // Only the preference on show is sent, and as a JSON false rather than the row's text "False".
  EXPECT_EQ(sent[0].form_value("json"), R"({"over_18":false})");
  EXPECT_EQ((*g.user_prefs.get())["over_18"], false);
  // The screen stays as it was.
  EXPECT_EQ(focused_text(options()), "False");
  gui_test::press(WXK_ESCAPE);
  ASSERT_TRUE(gui_test::pump_until([&] { return w().navigator().current() == w().home.homepanel(); }));
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(w().home.homelist()); }));
  ASSERT_NO_FATAL_FAILURE(open());
  // The screen was closed and built again, so this row comes from the stored g.user_prefs and not
  // from a cursor left where it was.
  EXPECT_EQ(focused_text(options()), "False");
}

TEST_F(PreferencesGui, NumbersAndNamesAreSentAsTheirOwnTypes) {
  // An empty answer confirms no value, which makes the test depend on what the program keeps by
  // itself.
  server_.set_default("PATCH", "/api/v1/me/prefs", FakeResponse::json(json::object()));
  ASSERT_NO_FATAL_FAILURE(open());
  prefs()->Focus(1);
  options()->Focus(6);
  ASSERT_EQ(focused_text(options()), "17");
  gui_test::clear_spoken();
  // The argument is the row in the options list. Row 6 reads "17", and it must go out as the
  // number 17, without quotes.
  w().settings.preferencespanel()->update_pref(6);
  ASSERT_TRUE(gui_test::wait_spoken("Okay!: Preference updated!"));
  prefs()->Focus(2);
  gui_test::clear_spoken();
  w().settings.preferencespanel()->update_pref(2);
  ASSERT_TRUE(gui_test::wait_spoken("Okay!: Preference updated!"));
  auto sent = server_.requests("PATCH", "/api/v1/me/prefs");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].form_value("json"), R"({"num_comments":17})");
  EXPECT_EQ(sent[1].form_value("json"), R"({"media":"subreddit"})");
  // Reddit's answer held neither: what was sent is what is kept.
  EXPECT_EQ((*g.user_prefs.get())["num_comments"], 17);
  EXPECT_EQ((*g.user_prefs.get())["media"], "subreddit");
}

TEST_F(PreferencesGui, ARefusedUpdateIsToldAndTheOldValueStays) {
  server_.set_default("PATCH", "/api/v1/me/prefs", FakeResponse::json({{"message", "Bad Request"}}, 400));
  ASSERT_NO_FATAL_FAILURE(open());
  gui_test::clear_spoken();
  w().settings.preferencespanel()->update_pref(1);
  EXPECT_TRUE(heard("An error cropped up and the update failed."));
  EXPECT_EQ((*g.user_prefs.get())["over_18"], true);
  // The update was called with row 1 directly, which doesn't move the cursor; the refusal must not
  // move it either.
  EXPECT_EQ(focused_text(options()), "True");
}

// The preferences read at start-up are shared by every visit, never
// copied: an entry whose options nest a million deep costs nothing.
TEST_F(PreferencesGui, EveryVisitSharesThePreferencesWhateverTheyHold) {
  json deep = "on";
  // Each pass wraps the value so far in a one-element array. It is moved, never copied: a
  // recursive copy would go one call deeper for each level and run out of stack long before a
  // million.
  for (int i = 0; i < 1'000'000; ++i) {
    json outer = json::array();
    outer.push_back(std::move(deep));
    deep = std::move(outer);
  }
  json document = json::array({json::array({"over_18", "Adult content.", false})});
  json entry = json::array({"media", "Thumbnails."});
  // Moved here as well, and the finished document below too, so the test itself never copies the
  // deep value.
  entry.push_back(std::move(deep));
  document.push_back(std::move(entry));
  g.prefs.set(std::move(document));
  // The second visit shows that the first one neither took the preferences away nor changed them.
  for (int visit = 0; visit < 2; ++visit) {
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(texts(prefs()), (Strings{"Adult content.", "Thumbnails."})) << "visit " << visit;
    EXPECT_EQ(texts(options()), (Strings{"True", "False"})) << "visit " << visit;
    w().home.gohome();
    // Waits until the old panel is really gone, so the next visit can't be checked against the
    // previous screen.
    ASSERT_TRUE(gui_test::pump_until([&] { return !w().settings.preferencespanel(); })) << "visit " << visit;
  }
}

TEST_F(PreferencesGui, CloseGoesHome) {
  ASSERT_NO_FATAL_FAILURE(open());
  // Space is pressed with the focus on the button, so this goes the way a keyboard user does and
  // not through a direct call.
  gui_test::focus(w().settings.preferencespanel()->close_button());
  gui_test::press(WXK_SPACE);
  ASSERT_TRUE(gui_test::pump_until([&] { return w().navigator().current() == w().home.homepanel(); }));
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(w().home.homelist()); }));
  EXPECT_TRUE(gui_test::pump_until([&] { return !w().settings.preferencespanel(); }));
}

}  // namespace

// Text nested too deep for the toolkit never reaches it, whoever puts it
// there: pasted into every kind of box the user writes in, filled in by the
// program from what Reddit sent (a recipient, a person to ban, a page's
// name), or made by joining two lines. The program lives on, the text is
// there less the marks past the bound, laid out and drawn, and the user is
// told once what was left out.

#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <functional>
#include <string>

#include <gtk/gtk.h>

#include "appglobals/appglobals.h"
#include "platform/common/bidi.h"
#include "platform/common/utf8.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/subreddit.h"
#include "platform/reddit/wiki.h"
#include "program/chat/conversation_screen.h"
#include "program/compose/comment_dialog.h"
#include "program/compose/message_dialog.h"
#include "program/frame/loader.h"
#include "program/frame/screen.h"
#include "program/core/text_door.h"
#include "program/moderation/mod_dialogs.h"
#include "program/wiki/page_editor.h"
#include "program/window/mywin.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/gui/gui.h"
#include "tests/wiki/wiki_world.h"

namespace {

using appglobals::g;
using bidi::Paragraphs;
using namespace std::chrono_literals;

// A body that brought the program down as it was drawn: a 17-character
// period of direction marks, isolates and embeddings nesting past 125
// levels within a line at 1,000 characters.
std::string hostile_text(std::size_t length = 1000) {
  const std::u32string period = {0x2068, 0x2069, 0x202A, 0x202B, 0x202C, 0x202D, 0x061C, 0x200E, 0x200F,
                                 0x200B, 0x200C, 0x200D, 0x2060, 0xFEFF, 0x202E, 0x2066, 0x2067};
  std::u32string out;
  while (out.size() < length) out += period;
  out.resize(length);
  return utf8::to_utf8(out);
}

std::string marks(char32_t mark, std::size_t n) { return utf8::to_utf8(std::u32string(n, mark)); }

long times_told() {
  const auto said = gui_test::spoken();
  return std::count(said.begin(), said.end(), std::string(kMarksLeftOut));
}

void put_on_clipboard(const std::string& text) {
  wxClipboardLocker lock;
  ASSERT_TRUE(!!lock);
  ASSERT_TRUE(wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(text))));
}

// The label that shows a control's text: the control, or the first one in it.
GtkLabel* label_in(GtkWidget* widget) {
  if (GTK_IS_LABEL(widget)) return GTK_LABEL(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkLabel* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* c = children; c && !found; c = c->next) found = label_in(static_cast<GtkWidget*>(c->data));
  g_list_free(children);
  return found;
}

// Lays the widget out and waits for it to be drawn, as GTK does on screen.
bool drawn(GtkWidget* widget) {
  GtkRequisition minimum, natural;
  gtk_widget_get_preferred_size(widget, &minimum, &natural);
  int draws = 0;
  auto count = +[](GtkWidget*, cairo_t*, gpointer n) -> gboolean {
    ++*static_cast<int*>(n);
    return FALSE;
  };
  const gulong handler = g_signal_connect_after(widget, "draw", G_CALLBACK(count), &draws);
  gtk_widget_queue_draw(widget);
  const bool done = gui_test::pump_until([&] { return draws > 0; });
  g_signal_handler_disconnect(widget, handler);
  return done;
}

class TextDoor : public testing::Test {
 protected:
  void SetUp() override {
    testing_support::serve_tokens(server_);
    testing_support::serve_wiki_world(server_);
    session_ = reddit::Reddit::open(testing_support::reddit_config(server_), "refresh-1");
    g.reddit.set(session_);
    w().session.setup_main();
    gui_test::clear_spoken();
  }
  void TearDown() override {
    gui_test::pump_until([] { return loads_running() == 0; });
    w().navigator().clear();
    g.reddit.set(nullptr);
  }

  static window::Mywin& w() { return gui_test::main_window(); }

  // The wiki's editor of r/cats' index page, as "Edit." opens it.
  wxTextCtrl* open_wiki_editor() {
    w().wiki.editwikipage(session_->subreddit("cats")->wiki().page("index"), 1);
    gui_test::pump_until([] {
      auto* e = dynamic_cast<wiki::WikiPageEditor*>(w().navigator().current());
      return e && e->IsShown() && !e->box()->IsEmpty();
    });
    auto* editor = dynamic_cast<wiki::WikiPageEditor*>(w().navigator().current());
    return editor ? editor->box() : nullptr;
  }
  wxTextCtrl* open_chat_line() {
    auto* conversation = new chat_ui::ConversationScreen(&w(), w().chat, "!talk:example.org", {});
    w().navigator().push(conversation);
    gui_test::pump_until([conversation] { return conversation->IsShown(); });
    return conversation->entry();
  }

  testing_support::FakeServer server_;
  reddit::RedditPtr session_;
};

// The copied body pasted after a few typed words into each kind of box.
TEST_F(TextDoor, APastedBodyOfNestedMarksComesInLessTheMarksPastTheBoundAndIsToldOnce) {
  struct Case {
    const char* box;
    std::function<wxTextCtrl*(wxDialog*&)> open;
    Paragraphs paragraphs;
  };
  const Case cases[] = {
      {"a one-line box (a message's subject)",
       [](wxDialog*& dialog) {
         auto* d = new compose::message_dlg(nullptr, nullptr, "amy");
         dialog = d;
         return d->subject;
       },
       Paragraphs::whole},
      {"a box of several lines (a reply)",
       [](wxDialog*& dialog) {
         auto* d = new compose::comment_dlg(nullptr, "What is your reply?", "the original", {});
         dialog = d;
         return d->body;
       },
       Paragraphs::by_line},
      {"the wiki editor", [this](wxDialog*&) { return open_wiki_editor(); }, Paragraphs::by_line},
      {"the chat line", [this](wxDialog*&) { return open_chat_line(); }, Paragraphs::whole},
  };
  const std::string body = hostile_text();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    wxDialog* dialog = nullptr;
    wxTextCtrl* box = c.open(dialog);
    ASSERT_NE(box, nullptr);
    if (dialog) dialog->Show();
    gui_test::focus(box);
    ASSERT_TRUE(gui_test::pump_until([&] { return wxWindow::FindFocus() == box; }));
    box->SetInsertionPointEnd();
    const std::string before = u8(box->GetValue());
    gui_test::type_text("Hi ");
    ASSERT_TRUE(gui_test::pump_until([&] { return u8(box->GetValue()) == before + "Hi "; }));
    ASSERT_NO_FATAL_FAILURE(put_on_clipboard(body));
    gui_test::clear_spoken();

    gui_test::press('v', wxMOD_CONTROL);
    ASSERT_TRUE(gui_test::pump_until([&] { return u8(box->GetValue()).size() > before.size() + 3; }));
    ASSERT_TRUE(gui_test::pump_posted());
    const std::string now = u8(box->GetValue());
    EXPECT_TRUE(now == bidi::bounded(before + "Hi " + body, c.paragraphs).text)
        << "not the paste less the marks past the bound";
    EXPECT_LT(now.size(), before.size() + 3 + body.size()) << "nothing was left out";
    EXPECT_TRUE(gui_test::lay_out_and_draw(box));
    EXPECT_TRUE(gui_test::wait_spoken(std::string(kMarksLeftOut)));
    EXPECT_EQ(times_told(), 1);

    if (dialog) dialog->Destroy();
    w().navigator().clear();
    gui_test::pump_until([] { return loads_running() == 0; });
  }
}

// What Reddit sent, filled in by the program: "Message author." and "Ban
// author." for a post whose author's name is the body above, and a label
// and a button made with it.
TEST_F(TextDoor, AHostileNameFilledInByTheProgramIsShownLessTheMarksPastTheBoundAndToldOnce) {
  const std::string name = hostile_text();
  struct Case {
    const char* where;
    std::function<wxDialog*()> dialog;
    std::function<wxTextCtrl*(wxDialog&)> box;
  };
  const Case cases[] = {
      {"Message author.",
       [&] { return new compose::message_dlg(nullptr, nullptr, name); },
       [](wxDialog& d) { return static_cast<compose::message_dlg&>(d).recip; }},
      {"Ban author.",
       [&] { return new moderation::banscreen(name); },
       [](wxDialog& d) { return static_cast<moderation::banscreen&>(d).t1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    gui_test::clear_spoken();
    wxDialog* dialog = c.dialog();
    dialog->Show();
    wxTextCtrl* box = c.box(*dialog);
    EXPECT_TRUE(u8(box->GetValue()) == bidi::bounded(name, Paragraphs::whole).text)
        << "not the name less the marks past the bound";
    EXPECT_TRUE(gui_test::lay_out_and_draw(box));
    EXPECT_TRUE(gui_test::wait_spoken(std::string(kMarksLeftOut)));
    ASSERT_TRUE(gui_test::pump_posted());
    EXPECT_EQ(times_told(), 1);
    dialog->Destroy();
  }

  // A label and a button of any dialog, made with Reddit's text.
  SCOPED_TRACE("a label and a button");
  gui_test::clear_spoken();
  auto* dialog = new wxDialog(nullptr, wxID_ANY, "Labels.");
  auto* label = new wxStaticText(dialog, wxID_ANY, wxs(name));
  auto* button = new wxButton(dialog, wxID_ANY, wxs(name));
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(label);
  column->Add(button);
  dialog->SetSizerAndFit(column);
  dialog->Show();
  for (wxWindow* control : {static_cast<wxWindow*>(label), static_cast<wxWindow*>(button)}) {
    GtkLabel* shown = label_in(static_cast<GtkWidget*>(control->GetHandle()));
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(std::string(gtk_label_get_text(shown)) == bidi::bounded(name, Paragraphs::by_line).text)
        << "not the text less the marks past the bound";
    EXPECT_TRUE(drawn(GTK_WIDGET(shown)));
  }
  EXPECT_TRUE(gui_test::wait_spoken(std::string(kMarksLeftOut)));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(times_told(), 1);
  dialog->Destroy();
}

// Two lines, each nested as deep as the bound lets it, joined by Delete at
// the end of the first: the joined line keeps the first's nesting, leaves
// out the second's openers past the bound, and the caret stays where the
// lines met.
TEST_F(TextDoor, JoiningTwoLinesLeavesOutTheMarksTheJoinedLineCannotHold) {
  wxDialog* dialog = new compose::comment_dlg(nullptr, "What is your reply?", "the original", {});
  wxTextCtrl* box = static_cast<compose::comment_dlg&>(*dialog).body;
  const std::string first = marks(0x2066, bidi::kDeepest) + "first";
  const std::string second = marks(0x2067, bidi::kDeepest) + "second";
  box->ChangeValue(wxString::FromUTF8(first + "\n" + second));
  dialog->Show();
  ASSERT_TRUE(gui_test::pump_posted());
  ASSERT_EQ(u8(box->GetValue()), first + "\n" + second) << "lines within the bound lost marks";
  gui_test::focus(box);
  ASSERT_TRUE(gui_test::pump_until([&] { return wxWindow::FindFocus() == box; }));
  const long end_of_first = static_cast<long>(bidi::kDeepest) + 5;
  box->SetInsertionPoint(end_of_first);
  gui_test::clear_spoken();

  gui_test::press(WXK_DELETE);
  ASSERT_TRUE(gui_test::pump_until([&] { return u8(box->GetValue()).find('\n') == std::string::npos; }));
  EXPECT_EQ(u8(box->GetValue()), first + "second");
  EXPECT_EQ(box->GetInsertionPoint(), end_of_first);
  EXPECT_TRUE(gui_test::lay_out_and_draw(box));
  EXPECT_TRUE(gui_test::wait_spoken(std::string(kMarksLeftOut)));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(times_told(), 1);
  dialog->Destroy();
}

// Text within the bound comes in as it is, marks and all, and nothing is said.
TEST_F(TextDoor, TextWithinTheBoundIsLeftAsItIsAndNothingIsSaid) {
  wxDialog* dialog = new compose::message_dlg(nullptr, nullptr, "amy");
  auto& d = static_cast<compose::message_dlg&>(*dialog);
  const std::string nested = marks(0x2067, bidi::kDeepest) + "deep" + marks(0x2069, bidi::kDeepest);
  d.subject->ChangeValue(wxString::FromUTF8(nested));
  d.body->ChangeValue(wxString::FromUTF8("\u202Bright\u202C\n" + nested));
  dialog->Show();
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(u8(d.subject->GetValue()), nested);
  EXPECT_EQ(u8(d.body->GetValue()), "\u202Bright\u202C\n" + nested);
  EXPECT_EQ(times_told(), 0);
  dialog->Destroy();
}

}  // namespace

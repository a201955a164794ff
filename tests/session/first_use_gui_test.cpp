// Adding an account as a newcomer meets it, in the real window against the
// fake Reddit server: no web browser on the machine, a cancelled code box,
// and the same account added twice.

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "program/toolkit/a11y.h"
#include "program/core/action.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/frame/prompt.h"
#include "program/core/settings.h"
#include "program/session/account.h"
#include "program/session/address_dialog.h"
#include "program/window/mywin.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/gui/gui.h"

using namespace session;

using appglobals::g;
using testing_support::FakeResponse;
using testing_support::FakeServer;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The desktop's web browser is a program that is not there.
void install_missing_browser() {
  fs::path apps = fs::path(std::getenv("XDG_DATA_HOME")) / "applications";
  fs::create_directories(apps);
  std::ofstream(apps / "gone.desktop") << "[Desktop Entry]\nType=Application\nName=Gone\n"
                                          "Exec=/nonexistent/web-browser %u\n"
                                          "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
  std::ofstream(apps / "mimeapps.list") << "[Default Applications]\nx-scheme-handler/https=gone.desktop\n"
                                           "x-scheme-handler/http=gone.desktop\n";
}

std::string clipboard_text() {
  wxClipboardLocker lock;
  if (!lock) return {};
  wxTextDataObject data;
  if (!wxTheClipboard->GetData(data)) return {};
  return data.GetText().utf8_string();
}

std::string state_of(const std::string& url) {
  auto at = url.find("state=");
  if (at == std::string::npos) return {};
  auto end = url.find('&', at);
  return url.substr(at + 6, end == std::string::npos ? std::string::npos : end - at - 6);
}

// What the user does in the address box and then in the code box.
struct Visit {
  std::string address;       // the address field's text
  std::string address_name;  // its accessible name
  std::string clipboard;
  bool address_focused = false;
  // The code box's answer: nothing cancels it with Escape.
  std::function<std::optional<std::string>(const std::string& address)> answer;
  bool done = false;
};

// The code box, once the address box has closed.
void answer_code_box(Visit& v) {
  gui_test::when_dialog_if([](wxDialog& d) { return dynamic_cast<mkm*>(&d) && d.IsModal(); }, "", [&v](wxDialog& d) {
    auto* prompt = static_cast<mkm*>(&d);
    std::optional<std::string> typed = v.answer ? v.answer(v.address) : std::nullopt;
    gui_test::focus(prompt->input);
    if (typed) {
      prompt->input->SetValue(wxString::FromUTF8(*typed));
      gui_test::press(WXK_RETURN);
    } else {
      gui_test::press(WXK_ESCAPE);
    }
    v.done = true;
  });
}

void walk_boxes(Visit& v) {
  gui_test::when_dialog<AddressDialog>("", [&v](AddressDialog* box) {
    v.address = box->address()->GetValue().utf8_string();
    v.address_name = accessible_name(box->address());
    v.address_focused = wxWindow::FindFocus() == box->address();
    v.clipboard = clipboard_text();
    wxWeakRef<wxDialog> ref(box);
    gui_test::press(WXK_RETURN);  // OK
    gui_test::pump_until([&] { return !ref || !ref->IsShown(); });
    if (ref && ref->IsShown()) {
      ADD_FAILURE() << "Enter did not close the address box";
      box->EndModal(wxID_OK);
    }
    // Scheduled once this call returns, so the box's loop can end first.
    answer_code_box(v);
  });
}

TEST(FirstUse, WithoutABrowserTheAddressIsOfferedCancelIsQuietAndAnAccountAddedTwiceStaysOne) {
  install_missing_browser();
  FakeServer server;
  testing_support::serve_tokens(server);
  server.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "alice"}}));
  settings::Settings st = settings::get();
  st.reddit_www = server.base_url();
  st.reddit_oauth = server.base_url();
  settings::replace(st);
  g.client_id.set("test-client-id");
  g.secret.set("test-client-secret");
  g.redirect_uri.set("https://example.invalid/redirect");
  g.msp.set(true);

  window::Mywin& w = gui_test::main_window();
  w.session.setup_login();
  ASSERT_TRUE(w.session.accountlist());
  auto add_account = [&](Visit& v) {
    gui_test::clear_spoken();
    // As a user adds one: from the button, which keeps the focus while the boxes come and go.
    for (wxWindow* c : w.session.accountlist()->GetParent()->GetChildren()) {
      if (auto* b = dynamic_cast<wxButton*>(c); b && b->GetLabel() == "Add Account.") gui_test::focus(b);
    }
    walk_boxes(v);
    w.session.addaccount(*std::make_unique<wxCommandEvent>());
    ASSERT_TRUE(gui_test::pump_until([&] { return v.done; }));
  };

  // ---- no browser: the address is offered; the code box is cancelled.
  Visit first;
  ASSERT_NO_FATAL_FAILURE(add_account(first));
  EXPECT_NE(first.address.find(server.base_url() + "/api/v1/authorize?"), std::string::npos) << first.address;
  EXPECT_EQ(first.clipboard, first.address);
  EXPECT_EQ(first.address_name, "Authorisation address.");
  EXPECT_TRUE(first.address_focused);
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(actions_running(), 0) << "a cancel sends nothing";
  EXPECT_EQ(server.request_count("POST", testing_support::kTokenPath), 0u) << "a cancel sends nothing";
  auto said = gui_test::spoken();
  ASSERT_EQ(said.size(), 1u) << "nothing is reported after a cancel";
  EXPECT_EQ(said[0].rfind("Hello!: ", 0), 0u);
  EXPECT_EQ(w.session.accountlist()->GetItemCount(), 0);

  // ---- the address typed into a browser elsewhere, the code pasted back.
  auto paste = [](const std::string& address) -> std::optional<std::string> {
    return "https://example.invalid/redirect?state=" + state_of(address) + "&code=the-code";
  };
  Visit second;
  second.answer = paste;
  ASSERT_NO_FATAL_FAILURE(add_account(second));
  ASSERT_TRUE(gui_test::pump_until([&] { return w.session.accountlist() && w.session.accountlist()->GetItemCount() == 1; }));
  EXPECT_EQ(w.session.accountlist()->GetItemText(0), "alice");
  // Enter now logs in to the account just added.
  EXPECT_EQ(wxWindow::FindFocus(), static_cast<wxWindow*>(w.session.accountlist()));
  EXPECT_EQ(w.session.accountlist()->GetFocusedItem(), 0);

  // The account's own settings, changed since.
  auto record = session::load_account(gui_test::data_folder(), "alice", nullptr).record;
  record.pack = "retro";
  session::save_account(gui_test::data_folder(), "alice", record, nullptr);

  // ---- the same account again: one row, its settings kept, a new token.
  Visit third;
  third.answer = paste;
  ASSERT_NO_FATAL_FAILURE(add_account(third));
  ASSERT_TRUE(gui_test::pump_until(
      [&] { return server.request_count("POST", testing_support::kTokenPath) >= 2 && gui_test::spoken().size() >= 2; },
      gui_test::kLimit));
  // The login has ended, and what it handed on has run.
  ASSERT_TRUE(gui_test::pump_until([] { return actions_running() == 0; }));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(w.session.accountlist()->GetItemCount(), 1);
  EXPECT_EQ(wxWindow::FindFocus(), static_cast<wxWindow*>(w.session.accountlist()));
  auto kept = session::load_account(gui_test::data_folder(), "alice", nullptr);
  EXPECT_EQ(kept.record.pack, "retro");
  g.msp.set(false);
}

}  // namespace

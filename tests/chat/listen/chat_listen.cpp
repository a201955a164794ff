// For listening with a screen reader: the program's main window on its home
// screen, signed in to no Reddit, with a fake chat server in the process
// that holds a few channels and, once the user is in, has "bob" type and
// write now and then. Run it with orca-listen; the chat password is
// "alice-pw". With CHAT_LISTEN_STOP set to a number of seconds, the server
// ends Alice's session that long after she is in, so what the screens say
// once chat has stopped can be heard. Not a test.

#include <unistd.h>

#include <wx/timer.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "appglobals/appglobals.h"
#include "program/frame/app.h"
#include "program/keeping/process.h"
#include "program/core/routes.h"
#include "program/core/settings.h"
#include "program/window/mywin.h"
#include "tests/support/fake_homeserver.h"

using appglobals::g;
namespace fs = std::filesystem;

int main(int, char** argv) {
  // The resource folder is the build tree's data/, next to this program.
  fs::path here = fs::canonical(fs::path(argv[0])).parent_path();
  if (chdir((here / "data").c_str()) != 0) return 2;
  App& app = create_app();

  testing_support::FakeHomeserver hs;
  hs.add_user("alice", "alice-pw", "alice");
  hs.add_user("bob", "bob-pw", "bob");
  hs.add_user("carol", "carol-pw", "carol");
  std::string club = hs.create_room("carol", {"alice", "bob"}, "Book club");
  hs.post_message(club, "carol", "Next book on Friday.");
  std::string direct = hs.create_room("bob", {"alice"});
  hs.post_message(direct, "bob", "Hi Alice!");
  hs.post_message(direct, "alice", "Hello Bob.");
  std::string invite = hs.create_room("carol", {}, "Carol's corner");
  hs.invite(invite, "carol", "alice");

  settings::Settings s = settings::get();
  s.chat_server = hs.base_url();
  settings::replace(s);
  fs::path data = fs::temp_directory_path() / ("quorva-chat-listen-" + std::to_string(getpid()));
  fs::create_directories(data);
  g.path.set(data.string());
  g.accountname.set("alice");
  g.homelist.set({"Drafts.", "Inbox."});

  auto* w = new window::Mywin("Quorva For Reddit");
  g.cl.set(w);
  routes().session->setup_main();

  // Bob, now and then, once Alice is in.
  const char* stop = std::getenv("CHAT_LISTEN_STOP");
  const int stop_tick = stop ? std::max(1, std::atoi(stop) / 4) : 0;
  wxTimer bob;
  int tick = 0;
  bob.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (!g.chatbot.get()) return;
    ++tick;
    if (tick == stop_tick) {
      hs.revoke_sessions("alice");
      return;
    }
    if (tick % 3 == 1) hs.set_typing(direct, "bob", true);
    if (tick % 3 == 2) {
      hs.set_typing(direct, "bob", false);
      hs.post_message(direct, "bob", "Message " + std::to_string(tick / 3 + 1) + " from Bob.");
    }
  });
  bob.Start(4000);

  app.OnRun();
  end_process(0);
}

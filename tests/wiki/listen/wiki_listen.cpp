// For listening with a screen reader: the program's main window with a
// small "Subreddits." list over the home screen, signed in to a fake Reddit
// in this process that holds the wiki world of wiki_world.h. Enter on a
// row opens that subreddit's wiki as "View Wiki." does. Not a test.
//
//   build/tests/wiki/wiki_listen  (or through ../shared/tools/orca-listen)

#include <unistd.h>

#include <wx/sizer.h>

#include <filesystem>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "program/toolkit/a11y.h"
#include "program/frame/app.h"
#include "program/toolkit/listview.h"
#include "program/keeping/process.h"
#include "program/core/routes.h"
#include "program/window/mywin.h"
#include "tests/support/fake_reddit.h"
#include "tests/wiki/wiki_world.h"

using appglobals::g;
namespace fs = std::filesystem;

namespace {

// What the subreddit list would be: its rows and "View Wiki." on Enter.
class Subreddits : public Screen {
 public:
  explicit Subreddits(wxWindow* parent) : Screen(parent, "Press enter on a subreddit to open its wiki.") {
    auto* list = new ListView(this, "Screen Selection.");
    for (const char* name : {"cats", "dogs", "empty"}) list->AppendItem(name);
    list->Focus(0);
    list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [](wxListEvent& e) {
      go(routes().wiki, &WikiRoutes::show_wiki_page, "View Wiki.", g.reddit.get()->subreddit(u8(e.GetText())), 1);
    });
    set_accessible_name(list, "Subreddits.");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(list, 1, wxEXPAND);
    SetSizer(sizer);
    set_first_focus(list);
  }
};

}  // namespace

int main(int, char** argv) {
  // The resource folder is the build tree's data/.
  fs::path here = fs::canonical(fs::path(argv[0])).parent_path();
  while (!here.empty() && !fs::exists(here / "data" / "table.json") && here != here.parent_path()) here = here.parent_path();
  if (chdir((here / "data").c_str()) != 0) return 2;
  App& app = create_app();

  testing_support::FakeServer server;
  testing_support::serve_tokens(server);
  testing_support::serve_wiki_world(server);
  fs::path data = fs::temp_directory_path() / ("quorva-wiki-listen-" + std::to_string(getpid()));
  fs::create_directories(data);
  g.path.set(data.string());
  g.accountname.set("tester");
  g.homelist.set({"Inbox."});
  g.msp.set(true);
  g.reddit.set(reddit::Reddit::open(testing_support::reddit_config(server), "refresh-1"));

  auto* w = new window::Mywin("Quorva For Reddit");
  g.cl.set(w);
  routes().session->setup_main();
  w->navigator().push(new Subreddits(w));

  app.OnRun();
  end_process(0);
}

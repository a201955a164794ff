// For listening with a screen reader: the rule editor over a fake Reddit
// in this process that takes its time to answer (QUORVA_LISTEN_SLOW
// seconds, 8 by default), so that what the editor says and reads while the
// answer is on its way can be heard. Not a test.
//
//   QUORVA_LISTEN=create ../shared/tools/orca-listen build/rule_listen n o Tab Tab ...
//   QUORVA_LISTEN=update|delete ...   (the rule "Be kind" of r/books)
//
// The program ends when the editor closes.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/rule.h"
#include "platform/reddit/subreddit.h"
#include "platform/reddit/subreddit_moderation.h"
#include "program/frame/app.h"
#include "program/moderation/rule_dialog.h"
#include "tests/support/fake_moderation.h"
#include "tests/support/fake_reddit.h"

using appglobals::g;

int main() {
  const char* which_env = std::getenv("QUORVA_LISTEN");
  const std::string which = which_env ? which_env : "create";
  const char* slow_env = std::getenv("QUORVA_LISTEN_SLOW");
  const int slow = slow_env ? std::atoi(slow_env) : 8;
  testing_support::FakeServer server;
  testing_support::serve_tokens(server);
  testing_support::serve_moderation(server, "books");
  auto session = reddit::Reddit::open(testing_support::reddit_config(server), "refresh-1");
  g.reddit.set(session);
  reddit::RulePtr rule;
  if (which != "create") rule = session->subreddit("books")->mod().rules().list().at(0);
  // Reddit is slow: each change waits before it is answered.
  const char* path = which == "create"   ? "/api/add_subreddit_rule"
                     : which == "update" ? "/api/update_subreddit_rule"
                                         : "/api/remove_subreddit_rule";
  server.hold("POST", path);
  std::thread([&server, path, slow] {
    while (server.held() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::seconds(slow));
    server.release("POST", path);
  }).detach();

  App& app = create_app();
  app.SetExitOnFrameDelete(false);
  app.CallAfter([&] {
    moderation::make_rule(session->subreddit("books"), rule);
    app.ExitMainLoop();
  });
  app.OnRun();
  std::fflush(stdout);
  std::_Exit(0);
}

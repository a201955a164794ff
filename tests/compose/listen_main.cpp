// Opens one composer dialog on a fake Reddit, for listening to it with a
// screen reader (../shared/tools/orca-listen). Not run by ctest.
//
//   QUORVA_LISTEN=post    orca-listen build/compose_listen Tab Tab
//   QUORVA_LISTEN=message|comment|correction|lookup|prompt|reply ...
//
// With QUORVA_LISTEN_DATA=FOLDER what is typed is kept in a journal there,
// as the program keeps it: removing the journal is heard as its warning.
//
// The program ends when the dialog closes.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/subreddit.h"
#include "platform/spell/spell.h"
#include "program/compose/aids.h"
#include "program/compose/comment_dialog.h"
#include "program/compose/correction_dialog.h"
#include "program/compose/find_redditor.h"
#include "program/compose/message_dialog.h"
#include "program/compose/post_dialog.h"
#include "program/frame/app.h"
#include "program/frame/prompt.h"
#include "program/keeping/journal.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/fake_server.h"

using namespace compose;

using appglobals::g;
using testing_support::FakeResponse;
using nlohmann::json;

int main() {
  const char* which_env = std::getenv("QUORVA_LISTEN");
  std::string which = which_env ? which_env : "post";
  testing_support::FakeServer server;
  testing_support::serve_tokens(server);
  server.set_default("GET", "/api/v1/cats/post_requirements",
                     FakeResponse::json({{"guidelines_text", "Be kind to cats."}, {"title_text_min_length", 3}}));
  server.set_default("POST", "/r/cats/api/flairselector",
                     FakeResponse::json({{"choices", {{{"flair_template_id", "f1"}, {"flair_text", "Question"}}}}}));
  server.set_default("GET", "/users/search", FakeResponse::json(testing_support::listing({testing_support::t2("bob")})));
  auto session = reddit::Reddit::open(testing_support::reddit_config(server), "refresh-1");
  g.reddit.set(session);
  g.spellchecker.set(spell::make_checker("en", {}));
  set_compose_aids(compose::prompt_aids());
  if (const char* data = std::getenv("QUORVA_LISTEN_DATA")) {
    g.path.set(std::string(data));
    journal::set_account("listener");
  }

  App& app = create_app();
  app.SetExitOnFrameDelete(false);
  app.CallAfter([&] {
    if (which == "post") {
      new_post({{session->subreddit("cats"), "cats"}}, 0, "", "", nullptr);
    } else if (which == "message") {
      new_message(nullptr, "alice");
    } else if (which == "comment") {
      make_comment("What is your reply?", "The comment being answered.",
                   [](const std::string&) -> reddit::ThingPtr { return nullptr; });
    } else if (which == "correction") {
      correction("recieve");
    } else if (which == "lookup") {
      find_redditor lookup(nullptr);
      lookup.ShowModal();
    } else if (which == "prompt") {
      ask("Please enter the text.", "", "Some text with a mistaek", true);
    } else if (which == "reply") {
      // The inbox's reply: the message answered above the box to answer in.
      ask("Please enter your reply.", "", "", true, "The message being answered.");
    }
    app.ExitMainLoop();
  });
  app.OnRun();
  std::fflush(stdout);
  std::_Exit(0);
}

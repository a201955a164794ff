#pragma once
// A small wiki world on the fake Reddit, for the GUI tests and for
// listening by ear:
//   r/cats  the user moderates it; pages "index" (headings, a link, a list
//           and a quote), "rules" and "faq"; "faq" has the editor "amy";
//           "index" has three revisions (two pages of the listing)
//   r/dogs  the user does not moderate it; one page "index"
//   r/empty no readable "index" and no pages
// Edits, new pages, listing changes, editors and reverts are accepted.

#include "tests/support/fake_server.h"

namespace testing_support {

inline constexpr const char* kCatsIndex =
    "# Welcome to cats\n"
    "Read these first: [the rules](/r/cats/wiki/rules)\n"
    "\n"
    "## Good cats\n"
    "* tabby\n"
    "* calico\n"
    "\n"
    "> Cats rule.\n";

void serve_wiki_world(FakeServer& server);

}  // namespace testing_support

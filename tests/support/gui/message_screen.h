#pragma once
// The message screen on one plain message from amy to `to` ("Hi" / "hello"),
// opened as the inbox opens a message the user picked.
//
//   inbox::MessageView* view = gui_test::open_message(session_, "alice");
#include <string>

#include "platform/reddit/reddit.h"
#include "program/inbox/inbox_model.h"
#include "program/inbox/message_view.h"
#include "program/window/mywin.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/gui/gui.h"

namespace gui_test {

inline inbox::MessageView* open_message(const reddit::RedditPtr& session, const std::string& to) {
  inbox::MessageFacts facts;
  facts.item = session->objectify(testing_support::t4(
      "m1", {{"subject", "Hi"}, {"author", "amy"}, {"type", "unknown"}, {"dest", to}, {"body", "hello"}}));
  facts.type = "unknown";
  facts.subject = "Hi";
  facts.from = "amy";
  facts.to = to;
  facts.body = "hello";
  window::Mywin& w = main_window();
  w.inbox.show_message(facts, false);
  return w.inbox.messagepanel();
}

}  // namespace gui_test

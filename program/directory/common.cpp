/*
 * Shared steps for the directory's screens: two prompts in a row that stop at the first missing
 * answer, and a way to take a screen away.
 */
#include "program/directory/common.h"

#include "program/frame/navigator.h"
#include "program/core/feedback.h"
#include "program/frame/prompt.h"

namespace directory {

std::optional<std::pair<std::string, std::string>> ask_message() {
  // Cancelling counts as an empty subject and is told so, while giving up the body below ends
  // silently.
  std::string subject = ask_written("Please enter the subject of the message.").value_or("");
  if (subject.empty()) {
    show_dialog("The subject was required.", "Oops!", kInfoBox);
    return std::nullopt;
  }
  // Leaving the body asks first: the subject is written already.
  std::optional<std::string> body = ask_next("Now enter the body of the message.", subject);
  if (!body) return std::nullopt;
  if (body->empty()) {
    show_dialog("Body is required.", "Uh oh!", kInfoBox);
    return std::nullopt;
  }
  return std::make_pair(subject, *body);
}

void close_screen(Screen* screen) {
  if (Navigator* nav = screen->navigator()) nav->close(screen);
}

}  // namespace directory

/*
 * Scrubs the report before form-encoding it, since percent escapes would change the text the
 * scrubber has to read.
 */
#include "platform/webpost/webpost.h"

#include "platform/common/scrub.h"

namespace webpost {

void post_report(const std::string& url, const std::string& text, std::chrono::milliseconds timeout) {
  if (url.empty()) throw PostError("no error-report address is set");
  post_form(url, "error=" + form_encode(scrub::secrets(text)), timeout);
}

}  // namespace webpost

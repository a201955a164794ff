#pragma once
// The drafts screen: the user's Reddit drafts, loaded off the UI thread,
// with "Back." as the last row. The example a new screen that loads from
// Reddit copies: a model with its tests (drafts_model.h), this screen, and
// its load through load_async.

#include <wx/listctrl.h>

#include <functional>

#include "platform/reddit/fwd.h"
#include "program/frame/screen.h"

class ListView;

namespace home {

class DraftsScreen : public Screen {
 public:
  explicit DraftsScreen(wxWindow* parent);
  ListView* list() const { return list_; }

  // Fetches the drafts with `session`; rows arrive as they are read, and
  // `ready` runs once all are in, or none could be read ("Back." alone).
  void load(const reddit::RedditPtr& session, std::function<void(DraftsScreen&)> ready);
  // Enter on a row: a draft opens in the new-post dialog; "Back." goes back.
  void edit_draft(wxListEvent& event);

 private:
  ListView* list_;
  bool moved_ = false;  // the user has moved off the first row
};

}  // namespace home

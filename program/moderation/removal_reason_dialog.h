#pragma once
// The two removal reason dialogs: a new reason (`newreason_dlg`) and the
// editor of an existing one (`removalupdate`), each with the title box,
// the message box, "Save." and "Cancel.". "Save." needs both texts; the
// dialog's value is the two texts, or nothing after "Cancel.", Escape or
// the close box. Their launchers only ask: the screen that opened them
// sends what was saved to Reddit, off the UI thread. UI thread.
//
//   if (auto texts = newreason()) ... texts->title, texts->message
//   if (auto texts = update_reason(reason)) ...   // the boxes start with the reason's texts

#include <optional>
#include <string>

#include "platform/reddit/fwd.h"
#include "program/choosers/chooser.h"

class wxTextCtrl;

namespace moderation {

struct ReasonTexts {
  std::string title;
  std::string message;
};

class newreason_dlg : public choosers::Chooser {
 public:
  newreason_dlg();

  // "Save.": both texts are needed; then the dialog ends with them.
  void end1();
  // "Cancel.": ends without a value.
  void end2();
  // Ends the modal run (code 1; the value tells saved from cancelled).
  void endit();
  const std::optional<ReasonTexts>& GetValue() const { return t; }

  wxTextCtrl* t1;  // the title
  wxTextCtrl* t2;  // the message
  std::optional<ReasonTexts> t;

 protected:
  // Fills the boxes, the caret at the end of each text.
  void start_with(const std::string& title, const std::string& message);
};

class removalupdate : public newreason_dlg {
 public:
  explicit removalupdate(const reddit::RemovalReasonPtr& id);
};

// The texts saved in a new removal reason dialog; nothing when cancelled.
std::optional<ReasonTexts> newreason();
// The texts saved in the editor of `e`; nothing when cancelled.
std::optional<ReasonTexts> update_reason(const reddit::RemovalReasonPtr& e);

}  // namespace moderation

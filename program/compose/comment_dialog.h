#pragma once
// The comment and reply dialog: the text being answered, read-only, and a
// multi-line input with the compose-text aids; "Post." hands the text to
// the caller's reply operation (on a worker) and closes with what it
// returned, "Cancel.", Escape and the close box close with nothing (once
// the user agrees to lose what they typed, discard_guard.h).
//
//   reddit::ThingPtr made = make_comment("What is your reply?", comment_text,
//       [comment](const std::string& text) { return comment->reply(text); });   // worker thread
//   if (made) add_to_tree(made);
//
// A failed post is reported and leaves the dialog open with the text.
// UI thread only.

#include <functional>
#include <string>

#include "platform/reddit/fwd.h"
#include "program/compose/compose_dialog.h"

class wxButton;

namespace compose {

class comment_dlg : public ComposeDialog {
 public:
  using Reply = std::function<reddit::ThingPtr(const std::string& text)>;
  comment_dlg(wxWindow* parent, const std::string& prompt, const std::string& original, Reply funct,
              const std::string& default_value = "");

  // What the reply operation returned; null until "Post." succeeded, and
  // after "Cancel.".
  const reddit::ThingPtr& GetValue() const { return comment; }

  // "Post.".
  void dopost();
  // "Cancel.", Escape, the close box.
  void cancel();

  Reply funct;
  reddit::ThingPtr comment;
  wxTextCtrl* original_box;  // "Original content."
  wxButton* post_button;
  wxButton* cancel_button;

 protected:
  void cancel_dialog() override { cancel(); }
};

reddit::ThingPtr make_comment(const std::string& prompt, const std::string& original, comment_dlg::Reply funct,
                              const std::string& default_value = "");

}  // namespace compose

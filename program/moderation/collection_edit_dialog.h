#pragma once
// The collection dialogs of the moderation screen: a new collection
// (`new_collection_dlg`, both boxes empty) and the editor of one
// (`edit_collection_dlg`, the boxes start with its title and description),
// each with the title box, the description box, OK and Cancel. They only
// ask; the screen sends the texts to Reddit from a worker. Cancel, Escape
// and the close box give nothing. UI thread.
//
//   if (auto texts = ask_new_collection()) ... texts->title, texts->description
//   if (auto texts = ask_edit_collection("Classics", "Old books.")) ...

#include <optional>
#include <string>

#include "program/choosers/chooser.h"

class wxTextCtrl;

namespace moderation {

struct CollectionTexts {
  std::string title;
  std::string description;
};

class new_collection_dlg : public choosers::Chooser {
 public:
  new_collection_dlg();
  CollectionTexts GetValue() const;

  wxTextCtrl* t1 = nullptr;  // "Collection title."
  wxTextCtrl* t2 = nullptr;  // "Collection description."

 protected:
  explicit new_collection_dlg(const std::string& name);
};

class edit_collection_dlg : public new_collection_dlg {
 public:
  // The caret starts before the title and after the description.
  edit_collection_dlg(const std::string& title, const std::string& description);
};

// What OK gave; nothing when cancelled.
std::optional<CollectionTexts> ask_new_collection();
std::optional<CollectionTexts> ask_edit_collection(const std::string& title, const std::string& description);

}  // namespace moderation

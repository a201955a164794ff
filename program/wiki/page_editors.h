#pragma once
// A page's approved editors: their names, then "Add." and "Back.". Enter
// on a name removes that editor after a question; "Add." asks for a name
// and adds it. Each change reads the list again from Reddit. Shown once
// the page's settings have been read.

#include <string>

#include "platform/reddit/fwd.h"
#include "program/wiki/wiki_model.h"
#include "program/wiki/wiki_screen.h"

class ListView;

namespace wiki {

class WikiEditors : public WikiScreen {
 public:
  WikiEditors(WikiOpener& opener, reddit::WikiPagePtr page);

  void load();

  ListView* list() const { return list_; }

  // Enter on a row, by its text.
  void weditors(const std::string& row);

 private:
  // Replaces the rows, cursor on the first; says what stopped the reading.
  void refresh_weditors(const wiki::EditorRows& rows);
  void change(bool adding, const std::string& name);

  reddit::WikiPagePtr page_;
  ListView* list_;
};

}  // namespace wiki

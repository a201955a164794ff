#pragma once
// The link flair picker: a moderator picks the flair to set on a post from
// the templates given. Enter on a row or OK chooses the row under the
// cursor; Escape and the close box choose nothing; OK over an empty list is
// refused. It makes no Reddit call.
//
//   FlairPicker picker(templates);
//   if (picker.ShowModal() == wxID_OK) set_flair(*picker.GetValue());

#include <optional>
#include <string>
#include <vector>

#include "program/choosers/chooser.h"
#include "program/core/routes.h"

class ListView;

namespace choosers {

class FlairPicker : public Chooser {
 public:
  explicit FlairPicker(std::vector<Routes::FlairTemplate> s);

  // The id of the template under the cursor; nothing when there is none.
  std::optional<std::string> GetValue() const;

  std::vector<Routes::FlairTemplate> flairs;  // row i of bmenu is i
  ListView* bmenu = nullptr;                  // "Please pick a flair."

 protected:
  std::string refusal() const override;
};

}  // namespace choosers

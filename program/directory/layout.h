#pragma once
// The one layout of this subsystem's screens: a label, then the screen's
// controls, in one horizontal row with a 5-pixel border around each; the
// row is the panel's whole sizer. Tab goes through them in this order.
//
//   ScreenRow row(this);
//   row.label("Subreddits.");
//   row.add(list, 1);
//   row.done();

#include <string>

class wxBoxSizer;
class wxWindow;

namespace directory {

class ScreenRow {
 public:
  explicit ScreenRow(wxWindow* panel);
  // A static text at its own size.
  void label(const std::string& text);
  // `control`, stretched by `proportion` along the row.
  void add(wxWindow* control, int proportion = 1);
  // Makes the row the panel's sizer.
  void done();

 private:
  wxWindow* panel_;
  wxBoxSizer* row_;
};

}  // namespace directory

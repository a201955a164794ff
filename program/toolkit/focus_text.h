#pragma once
// The read-only text view every screen and dialog shows Reddit's text in.

#include <wx/textctrl.h>

#include <memory>

namespace viewtext {
struct Prepared;
}

// A text box that Tab reaches also when it is read-only. Reddit's text goes
// into it through show_text (view_text.h), which keeps what it added to
// show it here.
class FocusText : public wxTextCtrl {
 public:
  using wxTextCtrl::wxTextCtrl;
  bool AcceptsFocusFromKeyboard() const override { return true; }

  // What show_text put in last, and the length of the text it gave.
  const viewtext::Prepared* prepared() const { return prepared_.get(); }
  long prepared_length() const { return prepared_length_; }
  void set_prepared(std::shared_ptr<const viewtext::Prepared> prepared, long length);

 private:
  std::shared_ptr<const viewtext::Prepared> prepared_;
  long prepared_length_ = -1;
  bool copy_bound_ = false;
};


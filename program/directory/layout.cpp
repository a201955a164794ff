/*
 * Arranges a screen's controls in a horizontal row, which done() places in a vertical sizer that
 * fills the panel.
 */
#include "program/directory/layout.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "program/frame/screen.h"

namespace directory {

ScreenRow::ScreenRow(wxWindow* panel) : panel_(panel), row_(new wxBoxSizer(wxHORIZONTAL)) {
  // Added to the style flags the panel already has, so that none is lost; wxWANTS_CHARS lets keys
  // such as Tab and Enter reach the panel as key events.
  panel_->SetWindowStyleFlag(panel_->GetWindowStyleFlag() | wxWANTS_CHARS);
  panel_->SetBackgroundColour(wxColour("white"));
}

void ScreenRow::label(const std::string& text) {
  row_->Add(new wxStaticText(panel_, wxID_ANY, wxs(text)), 0, wxALIGN_LEFT | wxALL, 5);
}

void ScreenRow::add(wxWindow* control, int proportion) { row_->Add(control, proportion, wxEXPAND | wxALL, 5); }

void ScreenRow::done() {
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(row_, 1, wxEXPAND, 0);
  // From here the panel owns the column and, through it, the row. Until then nothing owns row_, so
  // done() has to be called, and only once.
  panel_->SetSizer(column);
}

}  // namespace directory

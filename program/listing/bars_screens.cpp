/*
 * Builds two read-only screens over data that was loaded beforehand, so neither constructor waits
 * for Reddit. Both lay out a label, one main control and a close button in a row, and both leave
 * through the navigator that shows them. The rules go into a text control once; the widget rows
 * are kept beside their list control, because activating a row looks its item up again by index.
 */
#include "program/listing/bars_screens.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "program/toolkit/a11y.h"
#include "program/frame/app_window.h"
#include "program/toolkit/desktop.h"
#include "program/frame/dialogs.h"
#include "program/core/feedback.h"
#include "program/core/links.h"
#include "program/toolkit/listview.h"
#include "program/core/markdown.h"
#include "program/toolkit/view_text.h"

namespace listing {

namespace {

constexpr const char* kRulesHelp = "There are no special keystrokes for this screen, only the standard arrow keys and tab key.";
constexpr const char* kWidgetsHelp =
    "This is the top and side bar. Navigate this screen using your arrow keys then press tab when you want to close "
    "it.";

// A screen that no navigator holds is left as it is.
void close_screen(Screen* screen) {
  if (Navigator* nav = screen->navigator()) nav->close(screen);
}

}  // namespace

RulesScreen::RulesScreen(wxWindow* parent, const std::string& text) : Screen(parent, kRulesHelp) {
  // Asks wxWidgets to deliver keys such as Tab and Enter to this window too, which it otherwise
  // keeps for moving between controls.
  SetWindowStyleFlag(GetWindowStyleFlag() | wxWANTS_CHARS);
  SetBackgroundColour(wxColour("white"));
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  add_to_row(row, new wxStaticText(this, wxID_ANY, "Rules."), 0);
  t1_ = new FocusText(this, wxID_ANY, wxString(), wxDefaultPosition, wxSize(700, 700),
                      wxTE_MULTILINE | wxTE_READONLY);
  add_to_row(row, t1_, 1);
  show_text(t1_, parse_markdown(text));
  bind_reading_keys(t1_);
  // Puts the caret at the start once the text is in, so reading begins with the first rule.
  t1_->SetInsertionPoint(0);
  // Named once its text is in (naming makes its accessible object): a
  // screen reader hears the name and the text when it takes the focus,
  // not a change of text.
  set_accessible_name(t1_, "Rules.");
  auto* close = new wxButton(this, wxID_ANY, "Close.");
  close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { closerules(); });
  add_to_row(row, close, 1);
  column->Add(row, 1, wxEXPAND, 0);
  SetSizer(column);
  set_first_focus(t1_);
  set_keys({{wxACCEL_NORMAL, WXK_ESCAPE, "rules.close", [this](wxCommandEvent&) { closerules(); }}});
}

void RulesScreen::closerules() { close_screen(this); }

WidgetsScreen::WidgetsScreen(wxWindow* parent, std::vector<listing::BarItem> items)
    : Screen(parent, kWidgetsHelp), vw_(std::move(items)) {
  SetWindowStyleFlag(GetWindowStyleFlag() | wxWANTS_CHARS);
  SetBackgroundColour(wxColour("white"));
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  add_to_row(row, new wxStaticText(this, wxID_ANY, "Widgets."), 0);
  widgets_ = new ListView(this, "Screen Selection.");
  add_to_row(row, widgets_, 1);
  // Reads vw_, since items was moved from in the initialiser list. One row is appended per item in
  // the same order, so a list row number is also an index into vw_; activate_widget depends on
  // that.
  for (const listing::BarItem& item : vw_) widgets_->AppendItem(item.label());
  // Bars without text areas or text buttons give an empty list, which has no row 0 to focus.
  if (widgets_->GetItemCount() > 0) widgets_->Focus(0);
  widgets_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { activate_widget(e.GetIndex()); });
  auto* close = new wxButton(this, wxID_ANY, "Close.");
  close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { closewidgets(); });
  add_to_row(row, close, 1);
  set_accessible_name(widgets_, "Widgets.");
  column->Add(row, 1, wxEXPAND, 0);
  SetSizer(column);
  set_first_focus(widgets_);
  set_keys({{wxACCEL_NORMAL, WXK_ESCAPE, "widgets.close", [this](wxCommandEvent&) { closewidgets(); }}});
}

void WidgetsScreen::activate_widget(long row) {
  // The row comes from a list event, and wxWidgets uses -1 for no item. The check must precede the
  // cast, which would turn -1 into a huge index.
  if (row < 0 || row >= static_cast<long>(vw_.size())) return;
  const listing::BarItem& item = vw_[static_cast<std::size_t>(row)];
  if (item.kind == "button") {
    // Only web addresses leave the program; a Reddit path is made absolute.
    std::optional<std::string> url = normalise_link_target(item.url);
    // Both failures, an address that does not normalise and one that does not open, end in the
    // same spoken message.
    if (!url || !open_address(*url)) speak_refusal("This link cannot be opened.");
    return;
  }
  // The viewer can live on the stack because ShowModal returns only after it has been dismissed.
  datapro2 viewer(nullptr, "Widget information.", item.text);
  viewer.ShowModal();
}

void WidgetsScreen::closewidgets() { close_screen(this); }

}  // namespace listing

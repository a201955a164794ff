#include "program/compose/correction_dialog.h"

#include <wx/button.h>
#include <wx/sizer.h>

#include <algorithm>
#include <atomic>

#include "appglobals/appglobals.h"
#include "platform/common/log.h"
#include "platform/spell/spell.h"
#include "program/toolkit/a11y.h"
#include "program/core/action.h"
#include "program/frame/app_window.h"
#include "program/toolkit/dialog_fit.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/frame/screen.h"

namespace compose {

using appglobals::g;

namespace {

// Rebuilds started; only the latest may put its checker in place.
std::atomic<long> correction_rebuilds{0};

}  // namespace

correction_dlg::correction_dlg(wxWindow* parent, const std::string& word)
    : ComposeDialog(parent, "Spelling correction.", "Spelling correction."), word(word) {
  recip = new FocusText(this, wxID_ANY, wxs(word), wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
  set_accessible_name(recip, "Word to be corrected.");
  bmenu = new ListView(this, "Suggestions.");
  bmenu->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { endit2(e.GetIndex()); });
  std::shared_ptr<spell::Checker> checker = g.spellchecker.get();
  std::vector<std::string> candidates =
      compose::sorted_candidates(checker ? checker->candidates(word) : std::vector<std::string>{});
  for (const std::string& c : candidates) bmenu->AppendItem(c);
  if (!candidates.empty()) bmenu->Focus(0);
  set_accessible_name(bmenu, "Suggestions.");
  auto* add = new wxButton(this, wxID_ANY, "Add word to dictionary.");
  add->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { addword(); });
  auto* nothing = new wxButton(this, wxID_ANY, "Do nothing.");
  nothing->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { endit(); });

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  for (wxWindow* w : std::initializer_list<wxWindow*>{recip, bmenu, add, nothing})
    sizer->Add(w, share_of(w), wxEXPAND | wxALL, 5);
  SetSizerAndFit(sizer);

  bmenu->SetFocus();
}

void correction_dlg::endit2(long row) {
  if (row < 0 || row >= bmenu->GetItemCount()) return;
  result = bmenu->GetItemText(row);
  EndModal(1);
}

void correction_dlg::addword() {
  compose::add_to_dictionary(word);
  result.reset();
  EndModal(1);
}

void correction_dlg::endit() {
  result.reset();
  if (IsModal()) EndModal(1);
}

std::optional<std::string> correction(const std::string& word) {
  if (word.find_first_not_of(' ') == std::string::npos) return std::nullopt;
  correction_dlg dialog(app_window_ptr(), word);
  dialog.ShowModal();
  std::optional<std::string> taken = dialog.GetValue();
  if (!taken) return std::nullopt;
  std::size_t first = taken->find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return taken->substr(first, taken->find_last_not_of(' ') - first + 1);
}

std::vector<std::string> sorted_candidates(std::vector<std::string> candidates) {
  std::vector<std::pair<std::wstring, std::string>> keyed;
  keyed.reserve(candidates.size());
  for (std::string& c : candidates) keyed.emplace_back(wxs(c).Lower().ToStdWstring(), std::move(c));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  out.reserve(keyed.size());
  for (auto& [key, c] : keyed) out.push_back(std::move(c));
  return out;
}

void add_to_dictionary(const std::string& word) {
  g.added.append(word);
  std::shared_ptr<spell::Checker> current = g.spellchecker.get();
  // Known at once: the rest of a running check and the cue while typing
  // use it from the next word on.
  if (current) current->word_frequency.load_words({word});
  // Reading a dictionary takes a tenth to half a second: the fresh checker
  // for the language and all the user's words is built off the UI thread.
  long mine = ++correction_rebuilds;
  std::string language = g.dict.get();
  std::vector<std::string> words = g.added.get();
  act(
      [mine, language, words, current] {
        std::shared_ptr<spell::Checker> fresh = spell::make_checker(language, words);
        std::shared_ptr<spell::Checker> replaced;
        g.spellchecker.update([&](std::shared_ptr<spell::Checker>& checker) {
          // Not over a checker that login or the settings built meanwhile,
          // nor over a later word's rebuild.
          if (checker == current && correction_rebuilds.load() == mine) {
            replaced = std::move(checker);
            checker = std::move(fresh);
          }
        });
      },
      // The word is known already; the rebuild is nothing to tell.
      [] { return Outcome::none(); },
      [](std::exception_ptr e) {
        logging::warn("the spell checker could not be rebuilt: " + describe_error(e));
        return Outcome::none();
      });
}

}  // namespace compose

#include "program/core/discard_guard.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <optional>

#include "platform/common/scrub.h"
#include "program/core/box_description.h"
#include "program/core/feedback.h"
#include "program/core/guarded_window.h"
#include "program/toolkit/window_token.h"
#include "program/toolkit/wx_text.h"

namespace {

using GuardClock = std::chrono::steady_clock;

// Every guard alive, to ask all their boxes at once. UI thread.
std::vector<DiscardGuard*>& live_guards() {
  static std::vector<DiscardGuard*> guards;
  return guards;
}

// The description every watched box carries now: "" for none. UI thread.
std::string& warning_shown() {
  static std::string words;
  return words;
}

bool modal_dialog_open() {
  for (wxWindow* w : wxTopLevelWindows) {
    if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) return true;
  }
  return false;
}

// Text a closed box handed on waits for the send it goes into, which its
// opener starts at once or from the dialogs still open (a subject, then a
// body); once none is left, no send will claim it.
void end_unclaimed_later() {
  static wxTimer* again = nullptr;
  if (!wxTheApp) return;
  wxTheApp->CallAfter([] {
    if (!modal_dialog_open()) {
      journal::end_unclaimed();
      return;
    }
    if (!again) {
      again = new wxTimer;
      again->Bind(wxEVT_TIMER, [](wxTimerEvent&) { end_unclaimed_later(); });
    }
    again->StartOnce(300);
  });
}

// Spaces and blank lines at either end are nothing written: a box that
// holds only them is empty, and a quote or a draft given a trailing space
// is unchanged. The spaces wxString::Trim takes, all of them one byte.
std::string_view written_part(std::string_view text) {
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// Where the user was when the question came: the box closing hands the
// focus back to the dialog, and a one-line box given the focus again
// selects all its text, which the next key would replace.
struct FocusPlace {
  wxWeakRef<wxWindow> focus;
  long from = 0, to = 0, caret = 0;

  static FocusPlace now() {
    FocusPlace p;
    p.focus = wxWindow::FindFocus();
    if (auto* box = dynamic_cast<wxTextCtrl*>(p.focus.get())) {
      box->GetSelection(&p.from, &p.to);
      p.caret = box->GetInsertionPoint();
    }
    return p;
  }

  void restore() const {
    if (!focus) return;
    if (wxWindow::FindFocus() != focus.get()) focus->SetFocus();
    auto* box = dynamic_cast<wxTextCtrl*>(focus.get());
    if (!box) return;
    if (from != to) {
      box->SetSelection(from, to);
    } else {
      box->SetInsertionPoint(caret);
    }
  }
};

// Whether `e` would change the text of a box that took edits: a letter,
// a space, Enter, a deletion, a paste or a cut. Moving, selecting and
// copying read it.
bool changes_text(const wxKeyEvent& e) {
  const int code = e.GetKeyCode();
  const int mods = e.GetModifiers();
  if (mods == wxMOD_SHIFT && (code == WXK_INSERT || code == WXK_DELETE)) return true;
  if (mods == wxMOD_CONTROL || mods == (wxMOD_CONTROL | wxMOD_SHIFT))
    return code == 'V' || code == 'X' || code == WXK_BACK || code == WXK_DELETE;
  if (mods & (wxMOD_CONTROL | wxMOD_ALT | wxMOD_META)) return false;
  switch (code) {
    case WXK_BACK:
    case WXK_DELETE:
    case WXK_NUMPAD_DELETE:
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
      return true;
    default:
      break;
  }
  const wxChar ch = e.GetUnicodeKey();
  return ch != WXK_NONE && ch >= ' ' && ch != WXK_DELETE;
}

}  // namespace

std::shared_ptr<DiscardGuard> DiscardGuard::install(wxWindow& owner, std::function<void()> cancel,
                                                    std::function<bool()> refused) {
  auto guard = std::make_shared<DiscardGuard>();
  guard->cancel_ = std::move(cancel);
  guard->refused_ = std::move(refused);
  guard->owner_ = &owner;
  // The owner holds the guard; its handlers only reach it, so that the
  // guard goes while the boxes are still there to read.
  std::weak_ptr<DiscardGuard> weak = guard;
  if (auto* held = dynamic_cast<GuardedWindow*>(&owner)) held->set_discard_guard(guard);
  if (auto* window = dynamic_cast<wxTopLevelWindow*>(&owner)) {
    // Taken here, never skipped: the toolkit would end the dialog itself.
    window->Bind(wxEVT_CHAR_HOOK, [weak](wxKeyEvent& e) {
      std::shared_ptr<DiscardGuard> guard = weak.lock();
      if (guard && e.GetKeyCode() == WXK_ESCAPE && e.GetModifiers() == wxMOD_NONE) {
        guard->cancel();
        return;
      }
      e.Skip();
    });
    window->Bind(wxEVT_CLOSE_WINDOW, [weak](wxCloseEvent& e) {
      std::shared_ptr<DiscardGuard> guard = weak.lock();
      if (!guard) {
        e.Skip();
        return;
      }
      if (e.CanVeto() && ((guard->refused_ && guard->refused_()) || !guard->may_discard())) {
        e.Veto();
        return;
      }
      if (guard->cancel_) guard->cancel_();
      guard->settle();
    });
  }
  return guard;
}

DiscardGuard::DiscardGuard() : pause_(std::make_unique<wxTimer>()) {
  pause_->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { paused(); });
  live_guards().push_back(this);
}

DiscardGuard::~DiscardGuard() {
  std::erase(live_guards(), this);
  pause_->Stop();
  // The owner goes: what the user agreed to goes with it.
  closing();
  bool handed = false;
  for (Box& b : boxes_) {
    std::string last = last_text(b);
    journal::box_closed(b.entry, last);
    handed = handed || !last.empty();
  }
  if (handed) end_unclaimed_later();
}

void DiscardGuard::watch(std::initializer_list<wxTextCtrl*> boxes) {
  for (wxTextCtrl* box : boxes) {
    if (!box) continue;
    auto known = std::find_if(boxes_.begin(), boxes_.end(), [box](const Box& b) { return b.box.get() == box; });
    if (known != boxes_.end()) {
      known->agreed.reset();
      known->let_go = false;
      if (known->copy) known->looked = known->copy->version();
      known->start = std::string(written_part(now(*known)));
      known->told = typed_text(*known);
      if (journal::enabled()) journal::record(known->entry, known->told);
      continue;
    }
    Box b;
    b.box = box;
    b.entry = journal::open_box();
    if (journal::enabled()) {
      b.copy = std::make_unique<BoxText>(box);
      b.looked = b.copy->version();
    }
    b.start = std::string(written_part(now(b)));
    if (holds_ > 0) hold_box(b);
    boxes_.push_back(std::move(b));
    box_description::carry(box, [] { return warning_shown(); });
    if (!journal::enabled()) continue;
    // A key only notes the change; the text is read once typing pauses.
    box->Bind(wxEVT_TEXT, [weak = weak_from_this()](wxCommandEvent& e) {
      e.Skip();
      const box_cost::Timed timed(box_cost::kTyping);
      if (std::shared_ptr<DiscardGuard> guard = weak.lock()) guard->typing();
    });
  }
}

void DiscardGuard::holds_too(std::initializer_list<wxTextCtrl*> boxes) {
  for (wxTextCtrl* box : boxes) {
    if (!box) continue;
    Box b;
    b.box = box;
    if (holds_ > 0) hold_box(b);
    held_too_.push_back(std::move(b));
  }
}

void DiscardGuard::put_back(wxTextCtrl* box, const std::string& text) {
  if (!box) return;
  // Filled without a change event, as a send that took it emptied it: the
  // journal is told now, not when typing pauses.
  box->ChangeValue(wxs(text));
  box->SetInsertionPointEnd();
  record_now();
}

void DiscardGuard::cancels(wxWindow* button, std::function<void()> how) {
  if (!button) return;
  button->Bind(wxEVT_BUTTON, [weak = weak_from_this(), how = std::move(how)](wxCommandEvent&) {
    if (std::shared_ptr<DiscardGuard> guard = weak.lock()) guard->cancel(how);
  });
}

std::string DiscardGuard::now(const Box& b) {
  if (b.copy) return b.copy->text();
  return b.box ? u8(b.box->GetValue()) : std::string();
}

std::string DiscardGuard::last_text(const Box& b) const { return b.box ? typed_text(b) : b.told; }

std::string DiscardGuard::typed_text(const Box& b) const {
  if (!b.box) return "";
  std::string text = now(b);
  std::string_view part = written_part(text);
  if (part.empty() || part == b.start) return "";
  return text;
}

void DiscardGuard::typing() {
  const auto now = GuardClock::now();
  if (!pause_->IsRunning()) {
    first_change_ = now;
    pause_->StartOnce(static_cast<int>(kPause.count()));
  }
  last_change_ = now;
}

void DiscardGuard::paused() {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  const auto now = GuardClock::now();
  const auto quiet = duration_cast<milliseconds>(now - last_change_);
  const auto unheard = duration_cast<milliseconds>(now - first_change_);
  if (quiet < kPause && unheard < kAtMost) {
    // Typing goes on: wait for its pause, or for the longest it goes
    // unheard, whichever comes first.
    const box_cost::Timed timed(box_cost::kTyping);
    const auto wait = std::min(kPause - quiet, kAtMost - unheard);
    pause_->StartOnce(static_cast<int>(std::max<milliseconds::rep>(wait.count(), 1)));
    return;
  }
  record_now();
}

void DiscardGuard::record_now() {
  const box_cost::Timed timed(box_cost::kRead);
  pause_->Stop();
  if (!journal::enabled()) return;
  for (Box& b : boxes_) {
    if (!b.box) continue;
    if (b.copy) {
      // Unchanged since the journal last looked: nothing to copy.
      const std::uint64_t version = b.copy->version();
      if (version == b.looked) continue;
      b.looked = version;
    }
    std::string text = typed_text(b);
    if (text == b.told) continue;
    b.told = std::move(text);
    journal::record(b.entry, b.told);
  }
}

void DiscardGuard::record_all() {
  for (DiscardGuard* guard : live_guards()) guard->record_now();
}

void DiscardGuard::describe_boxes(const std::string& words) {
  const std::string shown = scrub::shown(words, scrub::kSpoken);
  if (shown == warning_shown()) return;
  warning_shown() = shown;
  for (DiscardGuard* guard : live_guards())
    for (Box& b : guard->boxes_)
      if (b.box) box_description::give(b.box.get(), shown);
}

void DiscardGuard::agree() {
  for (Box& b : boxes_) {
    std::string text = typed_text(b);
    if (text.empty()) {
      b.agreed.reset();
    } else {
      b.agreed = std::move(text);
    }
    b.let_go = false;
  }
}

void DiscardGuard::closing() {
  for (Box& b : boxes_) {
    if (!b.agreed || b.let_go) continue;
    const std::string text = last_text(b);
    // Typed on since the Yes: news, which whoever closes keeps.
    if (text != *b.agreed) continue;
    journal::discarded(b.entry, text);
    b.told.clear();
    b.let_go = true;
  }
}

void DiscardGuard::delivered() {
  pause_->Stop();
  for (Box& b : boxes_) {
    journal::discarded(b.entry, last_text(b));
    b.told.clear();
    b.agreed.reset();
    // Where it starts now: nothing in it is left to ask about.
    if (b.box) b.start = std::string(written_part(now(b)));
  }
}

void DiscardGuard::stays() {
  for (Box& b : boxes_)
    if (!b.let_go) b.agreed.reset();
}

void DiscardGuard::discard_now() {
  pause_->Stop();
  agree();
  closing();
}

bool DiscardGuard::owner_gone() const {
  wxWindow* owner = owner_.get();
  if (!owner || owner->IsBeingDeleted()) return true;
  if (auto* held = dynamic_cast<GuardedWindow*>(owner)) return held->closed_for_good();
  if (auto* dialog = dynamic_cast<wxDialog*>(owner)) return !dialog->IsModal() && !dialog->IsShown();
  return !owner->IsShown();
}

void DiscardGuard::settle() {
  if (owner_gone()) {
    closing();
  } else {
    stays();
  }
}

void DiscardGuard::hold_box(Box& b) {
  wxTextCtrl* box = b.box.get();
  if (!box) return;
  b.was_editable = box->IsEditable();
  box->SetEditable(false);
  if (b.keys_bound) return;
  b.keys_bound = true;
  // Bound at the first hold, after the box's own handlers (the spelling
  // aids'), so that it comes first: a held key goes no further.
  box->Bind(wxEVT_KEY_DOWN, [weak = weak_from_this()](wxKeyEvent& e) {
    std::shared_ptr<DiscardGuard> guard = weak.lock();
    if (guard && guard->held() && changes_text(e)) {
      speak(kHeld);
      return;
    }
    e.Skip();
  });
}

void DiscardGuard::hold() {
  if (holds_++ > 0) return;
  for (Box& b : boxes_) hold_box(b);
  for (Box& b : held_too_) hold_box(b);
}

void DiscardGuard::release() {
  if (holds_ == 0 || --holds_ > 0) return;
  for (std::vector<Box>* boxes : {&boxes_, &held_too_})
    for (Box& b : *boxes)
      if (b.box && b.was_editable) b.box->SetEditable(true);
}

DiscardGuard* DiscardGuard::of(const wxWindow* owner) {
  if (!owner) return nullptr;
  for (DiscardGuard* guard : live_guards())
    if (guard->owner_.get() == owner) return guard;
  return nullptr;
}

bool DiscardGuard::typed() const {
  for (const Box& b : boxes_) {
    if (!b.box) continue;
    const std::string text = now(b);
    const std::string_view part = written_part(text);
    if (!part.empty() && part != b.start) return true;
  }
  return false;
}

std::vector<std::string> DiscardGuard::typed_texts() const {
  std::vector<std::string> out;
  for (const Box& b : boxes_)
    if (std::string text = typed_text(b); !text.empty()) out.push_back(std::move(text));
  return out;
}

std::string DiscardGuard::typed_joined() const {
  if (!typed()) return "";
  std::string joined;
  for (const Box& b : boxes_) {
    const std::string text = now(b);
    if (written_part(text).empty()) continue;
    if (!joined.empty()) joined += "\n\n";
    joined += text;
  }
  return joined;
}

std::vector<journal::Id> DiscardGuard::entries() const {
  std::vector<journal::Id> out;
  for (const Box& b : boxes_) out.push_back(b.entry);
  return out;
}

bool DiscardGuard::agreed() const {
  bool any = false;
  for (const Box& b : boxes_) {
    const std::string text = typed_text(b);
    if (text.empty()) continue;
    if (!b.agreed || *b.agreed != text) return false;
    any = true;
  }
  return any;
}

bool DiscardGuard::may_discard() {
  if (!typed() || agreed()) return true;
  if (!ask()) return false;
  agree();
  return true;
}

bool DiscardGuard::confirm() { return ask(); }

bool DiscardGuard::ask() {
  FocusPlace was = FocusPlace::now();
  std::optional<int> answer = show_dialog(kQuestion, kCaption, wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
  if (answer == wxYES) return true;
  was.restore();
  return false;
}

void DiscardGuard::cancel(const std::function<void()>& how) {
  if (refused_ && refused_()) return;
  if (!may_discard()) return;
  // The owner may go inside: the guard stays until this returns.
  std::shared_ptr<DiscardGuard> self = weak_from_this().lock();
  if (how) {
    how();
  } else if (cancel_) {
    cancel_();
  }
  settle();
}

#pragma once
// What the item-action dialogs share. Each is a modal dialog over the main
// window that Escape and the close box end as cancelled (wxID_CANCEL),
// except while an action it started must first finish, or when the user
// answers No to losing what they typed (discard_guard.h). What it shows is
// loaded by lanes (loader.h): the answer comes back to the dialog on the UI
// thread, only while the dialog lives and no later call of the same lane
// started. What it sends is an action (action.h), whose outcome is told.
//
//   class MyDialog : public Chooser {
//     void load(int row) {
//       run<MyDialog>(kFlairs, [sub] { return sub->flair().templates(); },
//                     [row](MyDialog& d, std::vector<reddit::FlairTemplate> t) { d.fill(row, t); },
//                     [](MyDialog& d, std::exception_ptr e) { send_error2(e, "..."); },
//                     "Loading flairs.");   // spoken when nothing came after a second
//     }
//     void assign() {
//       run_action<MyDialog>("Please wait.", {assign_button},              // said to Escape meanwhile
//                            [sub] { sub->flair().set(...); },
//                            [](MyDialog* d) { return Outcome::shown("Done.", "Great!"); },
//                            [](MyDialog* d, std::exception_ptr e) { ...; return Outcome::failed(e, "..."); },
//                            "Assigning.");
//     }
//   };
//
// UI thread only, but for the calls run on workers.

#include <wx/dialog.h>

#include <array>
#include <atomic>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "program/core/action.h"
#include "program/core/discard_guard.h"
#include "program/frame/loader.h"

class wxButton;
class wxSizer;
class wxTimer;
class ListView;

namespace choosers {

class Chooser : public wxDialog, public HasToken {
 public:
  static constexpr int kLanes = WindowToken::kLanes;

  // `title` is the title bar and, unless `name` is given, what the screen
  // reader calls the dialog.
  // `title` is the title bar (what the screen reader calls the dialog);
  // `name` the window's name, the title when not given.
  explicit Chooser(const std::string& title, const std::string& name = "");
  ~Chooser() override;

  // Whether a call of this lane has not answered yet.
  bool running(int lane) const;

  // Ends the modal run as cancelled, unless an action is under way (then
  // says what it waits for) or the user keeps what they typed in the
  // boxes `discard_guard` watches (discard_guard.h). Escape and the close
  // box come here.
  void cancel();
  // What OK (and, in the choosers that end on it, an activated row) does:
  // ends the modal run with wxID_OK, unless `refusal` gives a reason, which
  // is spoken instead, or the user answers anything but Yes to the
  // question set by `confirm_with`.
  void accept();
  // OK first asks `question` over the dialog ("" for none): No or Escape
  // leaves the dialog as it was, what its boxes hold, the focus and the
  // caret included.
  void confirm_with(std::string question) { confirm_ = std::move(question); }

 protected:
  // Runs `call` as a load of lane `lane` of the dialog, then
  // `done(dialog, result)` (or `done(dialog)` for a call without a result)
  // or `failed(dialog, error)` on the UI thread. A new call of the same lane
  // makes an earlier one's answer be dropped.
  template <class D, class Call, class Done, class Failed>
  void run(int lane, Call call, Done done, Failed failed, const std::string& waiting = "") {
    using R = std::invoke_result_t<Call&>;
    auto answered = [lane](D& d) { static_cast<Chooser&>(d).pending_[static_cast<std::size_t>(lane)] = 0; };
    LoadOptions options{.lane = lane};
    LoadTicket ticket;
    if constexpr (std::is_void_v<R>) {
      ticket = load_async(
          static_cast<D&>(*this),
          [call = std::move(call)]() mutable {
            call();
            return true;
          },
          [answered, done = std::move(done)](D& d, bool) mutable {
            answered(d);
            done(d);
          },
          [answered, failed = std::move(failed)](D& d, std::exception_ptr e) mutable {
            answered(d);
            failed(d, e);
          },
          options);
    } else {
      ticket = load_async(
          static_cast<D&>(*this), std::move(call),
          [answered, done = std::move(done)](D& d, R result) mutable {
            answered(d);
            done(d, std::move(result));
          },
          [answered, failed = std::move(failed)](D& d, std::exception_ptr e) mutable {
            answered(d);
            failed(d, e);
          },
          options);
    }
    began(lane, ticket.generation(), waiting);
  }

  // An action of the dialog (action.h), whose answer may close it. While
  // it runs the dialog is busy (set_busy: `why` is said to Escape, the
  // close box and refused_while_busy; `controls` are disabled), and the
  // boxes `discard_guard` watches take no edits (discard_guard.h `hold`),
  // so that what a delivery closes is what was sent. `done(dialog,
  // result)` (or `done(dialog)`) and `failed(dialog, error)` return its
  // outcome with the dialog no longer busy; the dialog is null when it is
  // gone by then. A send of what the user wrote names it in `options`
  // (ActOptions::keeping, DiscardGuard::typed_joined).
  template <class D, class Call, class Done, class Failed>
  void run_action(const std::string& why, std::vector<wxWindow*> controls, Call call, Done done, Failed failed,
                  ActOptions options = {}) {
    set_busy(why, std::move(controls));
    ::act(
        static_cast<D&>(*this), std::move(call),
        [done = std::move(done)](D* d, auto&&... result) mutable {
          if (d) static_cast<Chooser*>(d)->set_busy("");
          return done(d, std::forward<decltype(result)>(result)...);
        },
        [failed = std::move(failed)](D* d, std::exception_ptr e) mutable {
          if (d) static_cast<Chooser*>(d)->set_busy("");
          return failed(d, e);
        },
        std::move(options));
  }

  // While `why` is not empty, Escape and the close box keep the dialog open
  // and `why` is spoken instead; the controls given are disabled meanwhile,
  // but for the one with the focus (see refused_while_busy), and the boxes
  // the discard guard watches are held.
  void set_busy(const std::string& why, std::vector<wxWindow*> controls = {});
  bool busy() const { return !busy_.empty(); }
  // For the handlers of controls that must wait: true, having said why,
  // while an action is under way.
  bool refused_while_busy() const;

  // The boxes the user writes in, asked about before cancelling throws
  // their text away.
  DiscardGuard& discard_guard() { return *discard_; }

  // Why OK cannot end the run now ("" when it can).
  virtual std::string refusal() const { return ""; }
  // The standard button row with OK only, bound to `accept`.
  wxSizer* ok_button_row();
  // Lays the dialog out as a column: `stretched` full width, those that
  // scroll (lists, texts of several lines) each taking a share of the
  // height, the others their own (share_of), then `buttons` (when given);
  // a 5-pixel border; the dialog fits the column.
  void lay_out(std::initializer_list<wxWindow*> stretched, wxSizer* buttons = nullptr);
  // Leaves the dialog without a default button. Enter on a row of a list
  // presses the default button (the toolkit does so after activating the
  // row), which a chooser that is not done at its list must not allow.
  void without_default_button();

 private:
  // A call of `lane` whose load is `generation` has begun; UI thread.
  void began(int lane, long generation, const std::string& waiting);

  std::array<long, kLanes> pending_{};  // the generation awaited per lane; 0 for none
  std::array<std::unique_ptr<wxTimer>, kLanes> timers_;  // the "waiting" announcement per lane
  std::array<std::string, kLanes> waiting_;
  // The answer to `confirm_`: Yes, or anything else with the focus,
  // caret and selection back where they were.
  bool confirmed();

  std::string busy_;
  std::string confirm_;
  std::vector<wxWindow*> disabled_;
  std::shared_ptr<DiscardGuard> discard_;
};

// The one way the choosers read a list's choice: the row with the keyboard
// cursor, or -1 when the list has none or it lies outside `count`.
long focused_row(const ListView* list, std::size_t count);

}  // namespace choosers

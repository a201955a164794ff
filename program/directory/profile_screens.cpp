// The user's own profile screen and another redditor's profile screen.

#include "program/directory/profile_screens.h"

#include <wx/msgdlg.h>

#include <algorithm>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "program/toolkit/a11y.h"
#include "program/core/action.h"
#include "program/core/adapters.h"
#include "program/frame/app_window.h"
#include "program/core/feedback.h"
#include "program/frame/loader.h"
#include "program/core/markdown.h"
#include "program/frame/prompt.h"
#include "program/core/routes.h"
#include "program/toolkit/view_text.h"
#include "program/directory/common.h"
#include "program/directory/layout.h"

namespace directory {

using appglobals::g;

namespace {

constexpr const char* kTryLater = "Something went wrong. Please try again later.";

constexpr const char* kOwnHelp =
    "this is your profile! Read it using your up and down arrow keys. You can also get to several other things from "
    "here like your submissions, your comments and your upvotes. Use the tab key to navigate to these buttons. to go "
    "back, press shift tab from the profile information text box then press enter.";
constexpr const char* kProfileHelp =
    "this is a user's profile. use your arrow keys to read it and the tab key to choose options such as sending a "
    "message, making this user a friend and such.";

// The read-only profile text with the reading keys of every text view. It
// is named once it holds the profile (put_text).
FocusText* profile_view(wxWindow* parent) {
  auto* view = new FocusText(parent, wxID_ANY, "", wxDefaultPosition, wxSize(700, 700),
                             wxTE_READONLY | wxTE_MULTILINE);
  bind_reading_keys(view);
  return view;
}

// The text goes in before the view has an accessible object (naming it
// makes one): a screen reader then meets no text change or caret move
// before the focus, which it would take as the focus arriving silently, and
// reads the name and the first line when the view takes the focus.
void put_text(FocusText* view, const std::vector<std::string>& lines, const std::string& name) {
  show_text(view, parse_markdown(directory::profile_text(lines)));
  view->SetInsertionPoint(0);
  set_accessible_name(view, name);
}

wxButton* profile_button(wxWindow* parent, ScreenRow& row, const std::string& label, std::function<void()> handler) {
  auto* b = new wxButton(parent, wxID_ANY, wxs(label));
  b->Bind(wxEVT_BUTTON, [handler = std::move(handler)](wxCommandEvent&) { handler(); });
  row.add(b);
  return b;
}

// Opens a post list over `source`, named `caption`, that comes back here.
void open_post_list(std::shared_ptr<reddit::ListingSource> source, const std::string& caption) {
  go(routes().listing, &ListingRoutes::browse_sub, caption, appglobals::PostSource{std::move(source), caption, std::nullopt}, 4,
     std::optional<std::string>(caption));
}

}  // namespace

// ---- the user's own profile ----

OwnProfileScreen::OwnProfileScreen(wxWindow* parent) : Screen(parent, kOwnHelp) {
  ScreenRow row(this);
  row.label("Your profile.");
  tt1_ = profile_view(this);
  row.add(tt1_);
  profile_button(this, row, "Set Title.", [this] { set_title(); });
  profile_button(this, row, "Set Description.", [this] { set_desc(); });
  profile_button(this, row, "My submissions.", [this] { my_subs(); });
  profile_button(this, row, "My upvoted posts.", [this] { my_upvotes(); });
  profile_button(this, row, "My Comments.", [this] { my_comments(); });
  profile_button(this, row, "My saved posts.", [this] { my_saved(); });
  profile_button(this, row, "Close.", [this] { gohome2(); });
  row.done();
  set_first_focus(tt1_);
  set_keys({{wxACCEL_NORMAL, WXK_ESCAPE, "ownprofile.gohome2", [this](wxCommandEvent&) { gohome2(); }}});
}

void OwnProfileScreen::fill(directory::OwnProfile own) {
  me_ = std::move(own.me);
  put_text(tt1_, own.lines, "Your profile.");
}

void OwnProfileScreen::set_title() {
  set_setting("title", "Please enter your new title. Enter the word clear to clear it. Leave blank to cancel.",
              "Title updated! You'll need to reopen the profile screen to see it take affect.");
}

void OwnProfileScreen::set_desc() {
  set_setting("public_description",
              "Please enter your new description. Enter the word clear to clear it. Leave blank to cancel.",
              "Description updated! You'll need to reopen the profile screen to see it take affect.");
}

void OwnProfileScreen::set_setting(const std::string& key, const std::string& prompt, const std::string& confirmation) {
  reddit::RedditPtr session = g.reddit.get();
  if (!session) return;
  // What the prompt starts with is read first; the change is an action.
  load_async(
      *this, [session, key] { return directory::read_profile_setting(session, key); },
      [session, key, prompt, confirmation](OwnProfileScreen& s, std::string current) {
        std::optional<std::string> value = directory::setting_from_answer(ask_written(prompt, current).value_or(""));
        if (!value) return;
        act(
            s, [session, key, value = *value] { directory::write_profile_setting(session, key, value); },
            [confirmation](OwnProfileScreen*) { return Outcome::shown(confirmation, "Great!"); },
            [typed = *value](OwnProfileScreen*, std::exception_ptr e) {
              return Outcome::failed_keeping(
                  e, kTryLater,
                  typed);
            },
            ActOptions{directory::kWaiting}.keeping(*value));
      },
      [](OwnProfileScreen&, std::exception_ptr e) { send_error2(e, kTryLater); },
      LoadOptions{.waiting = directory::kWaiting, .lane = lanes::side});
}

void OwnProfileScreen::with_me(std::function<void(const reddit::RedditorPtr&)> open) {
  if (me_) {
    open(me_);
    return;
  }
  reddit::RedditPtr session = g.reddit.get();
  if (!session) return;
  load_async(
      *this, [session] { return session->user().me(); },
      [open](OwnProfileScreen& s, reddit::RedditorPtr me) {
        s.me_ = me;
        open(me);
      },
      [](OwnProfileScreen&, std::exception_ptr e) { send_error2(e, "I couldn't reach your Reddit account."); },
      LoadOptions{.waiting = directory::kWaiting, .lane = lanes::side});
}

void OwnProfileScreen::my_subs() {
  with_me([](const reddit::RedditorPtr& me) { open_post_list(me->submissions(), "Your submissions."); });
}

void OwnProfileScreen::my_upvotes() {
  with_me([](const reddit::RedditorPtr& me) {
    open_post_list(std::make_shared<fake_reddit>([me] { return me->upvoted(); }), "Your upvoted posts.");
  });
}

void OwnProfileScreen::my_comments() {
  with_me([](const reddit::RedditorPtr& me) {
    open_post_list(std::make_shared<fake_reddit>([me] { return me->comments()->hot(); }), "Your Comments.");
  });
}

void OwnProfileScreen::my_saved() {
  with_me([](const reddit::RedditorPtr& me) {
    open_post_list(std::make_shared<fake_reddit>([me] { return me->saved(); }), "Your saved posts.");
  });
}

void OwnProfileScreen::gohome2() {
  // The inbox builds its store anew; nothing of an old one is kept.
  g.messagedata.set({});
  directory::close_screen(this);
}

void OwnProfileScreen::on_return() { tt1_->SetFocus(); }

// ---- another redditor's profile ----

ProfileScreen::ProfileScreen(wxWindow* parent, reddit::RedditorPtr user, int num)
    : Screen(parent, kProfileHelp), user_(std::move(user)), rnum_(num) {
  ScreenRow row(this);
  row.label("Profile.");
  tt1_ = profile_view(this);
  row.add(tt1_);
  profile_button(this, row, "Send a message.", [this] { send_message(); });
  profile_button(this, row, "View User Submissions.", [this] { user_submissions(); });
  profile_button(this, row, "View User Comments.", [this] { user_comments(); });
  friend_ = profile_button(this, row, directory::kFriend.off, [this] { friend_user(); });
  trust_ = profile_button(this, row, directory::kTrust.off, [this] { trust(); });
  block_ = profile_button(this, row, directory::kBlock.off, [this] { block(); });
  profile_button(this, row, "Close.", [this] { end_user(); });
  row.done();
  set_first_focus(tt1_);
  set_keys({{wxACCEL_NORMAL, WXK_ESCAPE, "profile.end_user", [this](wxCommandEvent&) { end_user(); }}});
}

void ProfileScreen::fill(const directory::ProfileFacts& facts) {
  put_text(tt1_, facts.lines, "Profile.");
  friend_->SetLabel(directory::kFriend.caption(facts.is_friend));
  trust_->SetLabel(directory::kTrust.caption(facts.trusted));
  block_->SetLabel(directory::kBlock.caption(facts.blocked));
}

void ProfileScreen::send_message() {
  auto message = directory::ask_message();
  if (!message) return;
  act(
      *this, [user = user_, message = *message] { user->message(message.first, message.second); },
      [](ProfileScreen*) { return Outcome::shown("Message sent!", "Okay!"); },
      [body = message->second](ProfileScreen*, std::exception_ptr e) {
        return Outcome::failed_keeping(
            e, "Message did not send.", body);
      },
      ActOptions{directory::kWaiting}.keeping(message->second));
}

void ProfileScreen::open_listing(std::shared_ptr<reddit::ListingSource> source) {
  open_post_list(std::move(source), "u/" + user_->name());
}

void ProfileScreen::user_submissions() { open_listing(user_->submissions()); }
void ProfileScreen::user_comments() { open_listing(user_->comments()); }

void ProfileScreen::toggle(const Toggle& t) {
  if (std::find(busy_.begin(), busy_.end(), t.button) != busy_.end()) {
    speak(directory::kWaiting);
    return;
  }
  bool holds = u8(t.button->GetLabel()) == t.relation->on;
  busy_.push_back(t.button);
  auto settle = [](ProfileScreen& s, wxButton* b) { s.busy_.erase(std::remove(s.busy_.begin(), s.busy_.end(), b), s.busy_.end()); };
  act(
      *this, [user = user_, holds, make = t.make, unmake = t.unmake] { holds ? unmake(*user) : make(*user); },
      [t, holds, settle](ProfileScreen* s) {
        if (s) {
          settle(*s, t.button);
          // The caption is the screen's record of the relation: it changes
          // only once Reddit took the change.
          t.button->SetLabel(t.relation->caption(!holds));
          s->Refresh();
        }
        const char* said = holds ? t.unmade_said : t.made_said;
        return *said ? Outcome::shown(said, "Okay!") : Outcome::none();
      },
      [t, holds, settle](ProfileScreen* s, std::exception_ptr e) {
        if (s) settle(*s, t.button);
        return Outcome::failed(e, holds ? t.unmake_failed : t.make_failed);
      },
      directory::kWaiting);
}

void ProfileScreen::friend_user() {
  toggle({friend_, &directory::kFriend, [](reddit::Redditor& u) { u.befriend(); },
          [](reddit::Redditor& u) { u.unfriend(); }, "User added to your friends list.",
          "User removed from friends list.", "I couldn't add the user to your friends list.",
          "I couldn't remove the user from your friends list."});
}

void ProfileScreen::trust() {
  toggle({trust_, &directory::kTrust, [](reddit::Redditor& u) { u.trust(); }, [](reddit::Redditor& u) { u.distrust(); },
          "", "", "I couldn't trust the user.", "I couldn't stop trusting the user."});
}

void ProfileScreen::block() {
  toggle({block_, &directory::kBlock, [](reddit::Redditor& u) { u.block(); }, [](reddit::Redditor& u) { u.unblock(); },
          "I have blocked the user.", "User unblocked.", "I couldn't block the user.", "I couldn't unblock the user."});
}

void ProfileScreen::end_user() { directory::close_screen(this); }

void ProfileScreen::on_return() { tt1_->SetFocus(); }

}  // namespace directory

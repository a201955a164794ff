#pragma once
// The two profile screens: the user's own (title and description to set,
// the user's own posts, upvotes, comments and saved posts) and another
// redditor's (a message, their posts and comments, friend, trust, block).
// Each shows the profile as a read-only text with its reading keys, then
// its buttons; both are filled before they are shown (directory_fetch.h).

#include <wx/button.h>

#include <string>

#include "platform/reddit/fwd.h"
#include "program/frame/screen.h"
#include "program/directory/directory_fetch.h"
#include "program/directory/directory_model.h"

namespace directory {

class OwnProfileScreen : public Screen {
 public:
  explicit OwnProfileScreen(wxWindow* parent);
  FocusText* text() const { return tt1_; }

  // Puts the profile in; before the screen is shown.
  void fill(directory::OwnProfile own);

  // "Set Title." and "Set Description.": the current value in the prompt,
  // the answer to Reddit.
  void set_title();
  void set_desc();
  // The user's posts, upvoted posts, comments and saved posts in a post list.
  void my_subs();
  void my_upvotes();
  void my_comments();
  void my_saved();
  // "Close." and Escape.
  void gohome2();

  void on_return() override;

 private:
  void set_setting(const std::string& key, const std::string& prompt, const std::string& confirmation);
  // Runs `open` with the signed-in redditor (fetched first when the profile
  // could not be).
  void with_me(std::function<void(const reddit::RedditorPtr&)> open);
  void open_listing(std::shared_ptr<reddit::ListingSource> source, const std::string& caption);

  FocusText* tt1_;
  reddit::RedditorPtr me_;
};

class ProfileScreen : public Screen {
 public:
  ProfileScreen(wxWindow* parent, reddit::RedditorPtr user, int num);
  FocusText* text() const { return tt1_; }
  const reddit::RedditorPtr& user() const { return user_; }
  int rnum() const { return rnum_; }
  wxButton* friendbutton() const { return friend_; }
  wxButton* trustbutton() const { return trust_; }
  wxButton* blockbutton() const { return block_; }

  // Puts the profile and the relations in; before the screen is shown.
  void fill(const directory::ProfileFacts& facts);

  void send_message();
  void user_submissions();
  void user_comments();
  // The three two-state buttons: each acts by its caption.
  void friend_user();
  void trust();
  void block();
  // "Close." and Escape: back where the profile was opened from.
  void end_user();

  void on_return() override;

 private:
  // One press of a two-state button: the request its caption asks for,
  // then the other caption and, when given, the confirmation.
  struct Toggle {
    wxButton* button;
    const directory::Relation* relation;
    std::function<void(reddit::Redditor&)> make, unmake;
    const char* made_said;    // "" for none
    const char* unmade_said;  // "" for none
    const char* make_failed;
    const char* unmake_failed;
  };
  void toggle(const Toggle& t);
  void open_listing(std::shared_ptr<reddit::ListingSource> source);

  reddit::RedditorPtr user_;
  int rnum_;
  FocusText* tt1_;
  wxButton* friend_;
  wxButton* trust_;
  wxButton* block_;
  std::vector<wxButton*> busy_;  // buttons whose request is under way
};

}  // namespace directory

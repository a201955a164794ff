#pragma once
// The program settings screen: every per-account setting in a control of
// its own (the table of settings_form.h), the sound packs, the stream's
// subreddits (loaded off the UI thread) and the home-list layout. The
// volume slider, the layout and the stream act at once; everything else is
// stored when the user leaves, which always saves: "Save and close." and
// Escape.
//
//   auto* screen = new SettingsScreen(&w);          // from the shared state
//   w.navigator().push(screen);
//   screen->load_stream(g.reddit.get(), g.stream.get());

#include <wx/event.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/reddit/fwd.h"
#include "program/frame/screen.h"
#include "program/settings/home_layout.h"
#include "program/settings/settings_form.h"
#include "program/settings/stream_choices.h"

class ListView;
class wxButton;
class wxSlider;

namespace settings_ui {

class SettingsScreen : public Screen {
 public:
  // Builds every control at its setting's value. Throws when the sound
  // packs cannot be listed.
  explicit SettingsScreen(wxWindow* parent);

  // Fills the stream list with the subscriptions and the stream's
  // subreddits, read by a worker.
  void load_stream(const reddit::RedditPtr& session, const reddit::MultiredditPtr& stream);

  // "Save and close." and Escape: checks the templates and the dictionary,
  // stores every setting as one change, writes the account file and goes
  // home. False, with the user told why, when it stays open.
  bool savesettings();
  // The slider moved: the volume follows at once.
  void changevol();
  // Enter on the stream list: the focused subreddit goes on or off the
  // stream on Reddit (a worker does it).
  void toggle_notes();
  // Enter on the layout list: the row's home item is shown or hidden.
  void toggle_hl(long row);
  // Keys of the layout list: Ctrl+Up and Ctrl+Down move a shown item.
  void move_hl(wxKeyEvent& event);

  // The control of a setting; null when the screen shows none.
  wxWindow* control(std::string_view setting) const;
  ListView* pack() const { return pack_; }
  ListView* rstream() const { return rstream_; }
  ListView* hl() const { return hl_; }
  wxSlider* sld() const { return sld_; }
  wxButton* save_button() const { return save_; }
  // The subreddits behind the stream list's rows.
  const std::vector<settings_ui::StreamChoice>& choices() const { return choices_; }

 private:
  struct Bound {
    const settings_ui::ControlRow* row;
    wxWindow* window;
    std::vector<settings_ui::Choice> choices;  // a list's rows
  };
  wxWindow* make_control(const settings_ui::ControlRow& row, const appglobals::AccountSettings& now);
  // The control's value in its setting's text form; nothing when a list
  // has no current row.
  std::optional<std::string> read(const Bound& bound) const;
  void show_layout(long focus);

  std::vector<Bound> bound_;
  ListView* pack_ = nullptr;
  ListView* rstream_ = nullptr;
  ListView* hl_ = nullptr;
  wxSlider* sld_ = nullptr;
  wxButton* save_ = nullptr;
  settings_ui::HomeLayout layout_;
  std::vector<settings_ui::StreamChoice> choices_;
  bool toggling_ = false;  // a stream toggle is waiting for Reddit
};

}  // namespace settings_ui

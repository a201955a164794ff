#pragma once
// Key tables whose command ids are taken once per command for the life of
// the window: a screen that is rebuilt reuses its ids and replaces its
// handlers, so nothing piles up as screens come and go.
//
// A screen lists its keys (screen.h); the window's showpanel makes them one
// table with the keys every screen has:
//
//   set_keys({
//       {wxACCEL_ALT, '1', "home.item1", [this](wxCommandEvent&) { ... }},
//       {wxACCEL_NORMAL, WXK_ESCAPE, "drafts.back", [this](wxCommandEvent&) { close(); }},
//   });
//
// Letters are given by their lower-case character ('h', code 104). The
// command name is what makes an id: the same name always gets the same id,
// and the handler given last for a name is the one that runs. Use names
// prefixed by the screen ("home.", "post.") unless the command is shared.
//
// GTK hands a key to char hooks and key-down handlers before the table:
// such handlers must Skip() every key they do not own.

#include <wx/accel.h>
#include <wx/event.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

using CommandHandler = std::function<void(wxCommandEvent&)>;

struct KeyBinding {
  int flags;            // wxACCEL_NORMAL, wxACCEL_CTRL, wxACCEL_ALT, wxACCEL_SHIFT, combined
  int code;             // lower-case character or WXK_ code
  std::string command;  // the command's name
  CommandHandler handler;
};

class Commands {
 public:
  // Menu-command events for the ids go to `owner` (the main window).
  explicit Commands(wxEvtHandler* owner);
  Commands(const Commands&) = delete;
  Commands& operator=(const Commands&) = delete;
  ~Commands();

  // The id of `name`; the first call takes a new id and binds it once.
  // `handler` becomes the command's handler (an empty one keeps the old).
  int id(const std::string& name, CommandHandler handler = {});

  // Builds a table from bindings, registering each command as `id` does.
  wxAcceleratorTable table(std::initializer_list<KeyBinding> bindings);
  wxAcceleratorTable table(const std::vector<KeyBinding>& bindings);

  // How many ids have been taken so far (one per distinct name).
  std::size_t size() const { return by_name_.size(); }

 private:
  struct Command {
    int id;
    CommandHandler handler;
  };
  void dispatch(wxCommandEvent& event);

  wxEvtHandler* owner_;
  std::map<std::string, Command> by_name_;
  std::map<int, std::string> by_id_;
};

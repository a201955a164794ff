/*
 * Gives each command name one menu id and routes that id's events to the handler the name holds at
 * that moment. Binding happens on a name's first use; later calls just swap the handler, so a
 * table built earlier runs the new one too.
 */
#include "program/toolkit/keys.h"

#include <wx/window.h>

Commands::Commands(wxEvtHandler* owner) : owner_(owner) {}

Commands::~Commands() = default;

int Commands::id(const std::string& name, CommandHandler handler) {
  auto it = by_name_.find(name);
  if (it == by_name_.end()) {
    int id = wxWindow::NewControlId();
    it = by_name_.emplace(name, Command{id, {}}).first;
    by_id_.emplace(id, name);
    owner_->Bind(wxEVT_MENU, &Commands::dispatch, this, id);
  }
  if (handler) it->second.handler = std::move(handler);
  return it->second.id;
}

void Commands::dispatch(wxCommandEvent& event) {
  auto name = by_id_.find(event.GetId());
  if (name == by_id_.end()) {
    event.Skip();
    return;
  }
  // A copy: the handler may rebuild the screen and replace itself.
  CommandHandler handler = by_name_.at(name->second).handler;
  if (handler) {
    handler(event);
  } else {
    event.Skip();
  }
}

wxAcceleratorTable Commands::table(std::initializer_list<KeyBinding> bindings) {
  return table(std::vector<KeyBinding>(bindings));
}

wxAcceleratorTable Commands::table(const std::vector<KeyBinding>& bindings) {
  std::vector<wxAcceleratorEntry> entries;
  entries.reserve(bindings.size());
  for (const KeyBinding& b : bindings) {
    // Two bindings with one name share an id, so both keys run the later handler; an empty one
    // there leaves the earlier in place.
    entries.emplace_back(b.flags, b.code, id(b.command, b.handler));
  }
  return wxAcceleratorTable(static_cast<int>(entries.size()), entries.data());
}

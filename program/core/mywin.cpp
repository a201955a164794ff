#include "program/core/mywin.h"

#include <wx/snglinst.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "appglobals/appglobals.h"
#include "platform/sound/sound.h"
#include "program/core/feedback.h"
#include "program/core/process.h"

using appglobals::g;

namespace {

// The lock of the single-instance check lives in the user's runtime folder
// when there is one, else in the home folder.
wxString lock_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  if (runtime && *runtime && std::filesystem::is_directory(runtime, ec)) return wxString::FromUTF8(runtime);
  return wxString();
}

}  // namespace

Mywin::Mywin(wxWindow* parent, const wxString& title) {
  playmore = sound::Cue::load("sounds/packs/" + g.pack.get() + "/hasmore.ogg", cue_volume());
  Create(parent, wxID_ANY, title, wxDefaultPosition, wxSize(350, 250), wxDEFAULT_FRAME_STYLE);
  SetName("Quorva For Reddit.");
  instance = std::make_unique<wxSingleInstanceChecker>();
  instance->Create("Quorva For Reddit.", lock_folder());
  if (instance->IsAnotherRunning()) {
    // The running instance watches for this file and comes to the front.
    std::ofstream signal(signal_file(), std::ios::trunc);
    if (!signal) throw std::runtime_error("cannot create the signal file " + signal_file());
    signal.close();
    end_process(1);
  }
}

Mywin::~Mywin() = default;

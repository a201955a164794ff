/*
 * Loads table.json, then prefs.json, from the working folder into the shared globals; one that
 * cannot be opened or parsed throws, and nothing after it is set.
 */
#include <fstream>
#include <stdexcept>

#include "appglobals/appglobals.h"
#include "program/core/entry.h"

using appglobals::g;

namespace {
appglobals::Json read_json_file(const char* name) {
  std::ifstream in(name);
  if (!in) throw std::runtime_error(std::string("cannot open ") + name);
  return appglobals::Json::parse(in);
}
}  // namespace

namespace program {

void main() {
  g.table.set(read_json_file("table.json"));
  g.prefs.set(read_json_file("prefs.json"));
}

}  // namespace program

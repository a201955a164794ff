#pragma once
// What an assistive program hears back when it asks a control to do
// something over the accessibility bus. The bridge answers DoAction True
// before it hands the request over, whatever is then decided; the
// program's answer comes once the request is over, or has begun, within
// a bound well inside the time the asker waits (action_requests.h): True
// when its action ran or has begun, False when it was refused (the user
// told No included), dropped or its read failed, an error for an object
// without actions. Each reply is written out as it is given, from the
// program's loop or the bound's thread.
//
//   install_action_answer();   // once, before the toolkit starts (create_app)
//
// The bridge copies its table of the Action interface's methods when the
// toolkit starts it (gtk_init), so the answer goes into that table before:
// only when the table is the bridge's own, holds the rows expected and lies
// in writable memory, as the process's map tells. Otherwise the bridge
// answers as before, and the log says so once.

#include <chrono>

// Puts the program's answer in the bridge's table.
void install_action_answer();

// Whether the program answers (tests).
bool answers_assistive_requests();

// As the process ends (answer_requests_at_the_end): what is on its way, sent
// as the end began, comes in for a moment, and each is answered as the end
// answers it, the other calls as the bridge does. UI thread.
inline constexpr std::chrono::milliseconds kOnTheirWay{200};
void answer_requests_on_their_way();

namespace action_answer_detail {

// A row of the bridge's table of the Action interface's methods.
struct BusMethod {
  void* handler;
  const char* name;
};

// Why the answer cannot go into `table`, read as the bridge's: its rows
// are not the ones expected (names, count, the empty row after them, each
// name and handler where the process's map says such things lie), or it
// lies in memory the process may not write; null when it can.
const char* unfit(const BusMethod* table);

// Logs, once a process, that the answer is not in the bridge's table and
// why.
void log_refusal(const char* why);

// Puts the answer into `table`, read as the bridge's, when it is fit;
// otherwise leaves it as it is and logs why, once a process. Whether it
// went in.
bool answer_through(BusMethod* table);

}  // namespace action_answer_detail

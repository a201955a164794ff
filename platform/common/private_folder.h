#pragma once
// Folders that no other user can change, for what another user must not
// replace or take the place of: the speech connections' doors. A folder is
// taken only when it is reached through folders that are each this user's
// or root's and that no other user may write to (one with the sticky bit
// aside, as /tmp), and through links that are this user's or root's: a link
// counts with the folder it lies in, and where it leads is walked the same
// way. Every part of the path as given is looked at (lstat), never only
// where it ends up.
//
//   for (const private_folder::Place& p : private_folder::places("/tmp")) {
//     const private_folder::Checked c = private_folder::check(p.path);
//     if (!c.why.empty()) log(private_folder::describe(p) + ": " + c.why);  // passed over
//     else if (make_in(c.real)) break;  // reached through no link at all
//   }
//   // or, the same in one call:
//   private_folder::first(private_folder::places("/tmp"), make_in, tell_once);

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace private_folder {

struct Checked {
  // Why another user may change what the folder holds; "" when none may.
  std::string why;
  // Where the path leads, every link on the way resolved; empty where it
  // leads nowhere (a part missing, not a folder, links without end), or
  // when `why` is said.
  std::string real;
};

// Walks `path` (absolute) from the root, part by part, as the kernel
// would: each folder on the way, each link and the folder it lies in,
// and each folder of where a link leads.
Checked check(const std::string& path);

// A place to try, and the variable that named it ("" for the last place).
struct Place {
  std::string path;
  std::string named;
};

// The places in the order the user's private files go: TMPDIR and
// XDG_RUNTIME_DIR, each when set to an absolute path, then `last`.
std::vector<Place> places(const std::string& last = "/tmp");

// How a place is named in the log: "TMPDIR (/path)", or the path alone.
std::string describe(const Place& place);

// Tries `use` with the resolved folder of each place in turn, in order, and
// returns the first place it took. A place another user may change is
// passed over, and `passed_over` told of it with why; a place that leads
// nowhere is passed over without a word.
std::optional<Place> first(const std::vector<Place>& places, const std::function<bool(const std::string& real)>& use,
                           const std::function<void(const Place&, const std::string& why)>& passed_over);

}  // namespace private_folder

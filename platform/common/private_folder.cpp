#include "platform/common/private_folder.h"

#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace private_folder {

namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

// Whether the group `gid` is this user's own: named after the user, with
// no other member listed.
bool own_group(gid_t gid) {
  std::vector<char> buf(16384);
  passwd pw{}, *me = nullptr;
  group gr{}, *of = nullptr;
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size() / 2, &me) != 0 || !me) return false;
  if (getgrgid_r(gid, &gr, buf.data() + buf.size() / 2, buf.size() / 2, &of) != 0 || !of) return false;
  if (std::strcmp(of->gr_name, me->pw_name) != 0) return false;
  for (char** member = of->gr_mem; member && *member; ++member)
    if (std::strcmp(*member, me->pw_name) != 0) return false;
  return true;
}

bool ours_or_root(const struct stat& st) { return st.st_uid == geteuid() || st.st_uid == 0; }

// Why another user may rename or replace what the folder `at` holds: it is
// theirs, or they may write to it and it is not sticky.
std::string folder_why(const std::string& at, const struct stat& st) {
  if (!ours_or_root(st)) return at + " belongs to another user";
  if (!(st.st_mode & S_ISVTX) && ((st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && !own_group(st.st_gid))))
    return at + " may be written to by other users and is not sticky";
  return "";
}

// Puts the parts of `path` on `todo` so that its first part is taken next.
void push_parts(std::vector<std::string>& todo, const std::string& path) {
  std::vector<std::string> parts;
  for (std::size_t at = 0; at <= path.size();) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    if (slash > at) parts.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  todo.insert(todo.end(), parts.rbegin(), parts.rend());
}

std::string parent_of(const std::string& at) {
  const std::size_t slash = at.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : at.substr(0, slash);
}

}  // namespace

Checked check(const std::string& path) {
  if (path.empty() || path[0] != '/') return {};
  struct stat st {};
  if (lstat("/", &st) != 0) return {};
  if (std::string why = folder_why("/", st); !why.empty()) return {why, ""};
  std::vector<std::string> todo;
  push_parts(todo, path);
  // Where the walk is: a folder reached through folders and links that
  // were all looked at.
  std::string at = "/";
  int links = 0;
  while (!todo.empty()) {
    const std::string part = std::move(todo.back());
    todo.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      at = parent_of(at);
      continue;
    }
    const std::string next = at == "/" ? "/" + part : at + "/" + part;
    if (lstat(next.c_str(), &st) != 0) return {};
    if (S_ISLNK(st.st_mode)) {
      // Its folder, `at`, was looked at on the way here.
      if (!ours_or_root(st)) return {next + " is a link that belongs to another user", ""};
      if (++links > kMaxLinks) return {};
      std::string target(PATH_MAX, '\0');
      const ssize_t n = readlink(next.c_str(), target.data(), target.size());
      if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return {};
      target.resize(static_cast<std::size_t>(n));
      if (target[0] == '/') at.assign(1, '/');
      push_parts(todo, target);
      continue;
    }
    if (!S_ISDIR(st.st_mode)) return {};
    if (std::string why = folder_why(next, st); !why.empty()) return {why, ""};
    at = next;
  }
  return {"", at};
}

std::vector<Place> places(const std::string& last) {
  std::vector<Place> out;
  for (const char* name : {"TMPDIR", "XDG_RUNTIME_DIR"})
    if (const char* place = std::getenv(name); place && place[0] == '/') out.push_back({place, name});
  out.push_back({last, ""});
  return out;
}

std::string describe(const Place& place) {
  return place.named.empty() ? place.path : place.named + " (" + place.path + ")";
}

std::optional<Place> first(const std::vector<Place>& places, const std::function<bool(const std::string& real)>& use,
                           const std::function<void(const Place&, const std::string& why)>& passed_over) {
  for (const Place& place : places) {
    const Checked checked = check(place.path);
    if (!checked.why.empty()) {
      if (passed_over) passed_over(place, checked.why);
      continue;
    }
    if (!checked.real.empty() && use(checked.real)) return place;
  }
  return std::nullopt;
}

}  // namespace private_folder

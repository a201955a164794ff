// What the user hears when the journal cannot be kept on disk: what
// happened, why, and what to do, the accounts folder named by its full
// path.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "program/keeping/journal.h"

namespace journal {

namespace {

// "the accounts folder, <its absolute path>": where it is, whatever the
// program was given, as a relative path says nothing to someone looking
// for it.
std::string accounts_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::path shown = std::filesystem::absolute(folder, ec);
  if (ec) shown = folder;
  shown = shown.lexically_normal();
  if (shown.filename().empty() && shown.has_parent_path() && shown != shown.root_path()) shown = shown.parent_path();
  return "the accounts folder, " + shown.string();
}

}  // namespace

std::string not_kept_words(int error, const std::filesystem::path& folder) {
  std::string out = kNotKept;
  if (folder.empty() || error == 0) return out + "there is no accounts folder.";
  const std::string where = accounts_folder(folder);
  if (error == kFileGone)
    return out + "another program removed or replaced its file. Keep programs that clean hidden files away from " +
           where + ".";
  if (error == kFileCut)
    return out + "another program cut its file short or wrote over it. Keep other programs away from the hidden "
                 "files in " + where + ".";
  if (error == kFileWritten)
    return out + "another program wrote to its file. Keep other programs away from the hidden files in " + where + ".";
  out += std::strerror(error);
  out += ". ";
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return out + "Free some space in " + where + ".";
    case EACCES:
    case EPERM:
    case EROFS:
      return out + "Let the program write to " + where + ".";
    default:
      return out + "Check the disk that holds " + where + ".";
  }
}

std::string in_the_way_words(const std::string& name, bool a_folder, const std::filesystem::path& folder) {
  return std::string(kNotKept) + (a_folder ? "a folder" : "something that is not a file") + " named " + name +
         " is in its way. Move it out of " + accounts_folder(folder) + ".";
}

}  // namespace journal

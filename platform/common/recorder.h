#pragma once
// The recording backends of the speech, sound and toast layers: each event
// is one line appended to a file, its fields separated by tabs, so a test
// in another process can read what the program said, played or showed.
// Backslash, tab, line feed and carriage return in a field are written as
// \\, \t, \n and \r.

#include <optional>
#include <string>
#include <vector>

namespace recorder {

// "record:/path" gives "/path"; anything else gives nothing.
std::optional<std::string> record_path(const std::string& choice);

// Appends one line made of `fields`; the line goes out in one write, so
// lines from several threads or processes never mix. Failures are ignored.
void append(const std::string& path, const std::vector<std::string>& fields);

// Every line of the file, split into unescaped fields. Missing file: none.
std::vector<std::vector<std::string>> read(const std::string& path);

std::string escape(const std::string& field);
std::string unescape(const std::string& field);

}  // namespace recorder

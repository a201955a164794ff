/*
 * Turns lists of fields into tab-separated lines of a file and back again. Each field is escaped
 * before joining, so the raw tabs and line feeds that append writes are separators only; read
 * relies on this by splitting first and unescaping each piece after.
 */
#include "platform/common/recorder.h"

#include <unistd.h>

#include "platform/common/files.h"

namespace recorder {

std::optional<std::string> record_path(const std::string& choice) {
  const std::string prefix = "record:";
  // Searching backwards from 0 tests the start only; a bare "record:" names no path.
  if (choice.rfind(prefix, 0) != 0 || choice.size() == prefix.size()) return std::nullopt;
  return choice.substr(prefix.size());
}

std::string escape(const std::string& field) {
  std::string out;
  out.reserve(field.size());
  for (char c : field) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string unescape(const std::string& field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // A backslash that ends the field has nothing to pair with and is kept.
    if (field[i] != '\\' || i + 1 == field.size()) {
      out += field[i];
      continue;
    }
    char c = field[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

void append(const std::string& path, const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) line += '\t';
    line += escape(fields[i]);
  }
  line += '\n';
  int fd = files::open_append(path, nullptr);
  if (fd < 0) return;
  // Finishing a short write with a second call could let another writer's line in between.
  ssize_t n = ::write(fd, line.data(), line.size());
  (void)n;
  ::close(fd);
}

std::vector<std::vector<std::string>> read(const std::string& path) {
  std::vector<std::vector<std::string>> out;
  std::optional<std::string> text = files::read_regular(path, 0, nullptr);
  if (!text) return out;
  std::size_t at = 0;
  while (at < text->size()) {
    std::size_t end = text->find('\n', at);
    if (end == std::string::npos) end = text->size();
    std::string line = text->substr(at, end - at);
    at = end + 1;
    std::vector<std::string> fields;
    std::size_t b = 0;
    while (true) {
      // Empty fields survive: "a", tab, tab, "b" gives three, and a blank line gives one empty
      // field.
      auto t = line.find('\t', b);
      fields.push_back(unescape(line.substr(b, t == std::string::npos ? std::string::npos : t - b)));
      if (t == std::string::npos) break;
      b = t + 1;
    }
    out.push_back(std::move(fields));
  }
  return out;
}

}  // namespace recorder

#pragma once
// Between the program's UTF-8 strings and wx text.

#include <wx/string.h>

#include <string>

// Program text is UTF-8 in std::string; wx text is converted explicitly so
// that the C locale never mangles it.
inline wxString wxs(const std::string& utf8) { return wxString::FromUTF8(utf8.data(), utf8.size()); }
inline wxString wxs(const char* utf8) { return wxString::FromUTF8(utf8); }
inline std::string u8(const wxString& s) { return s.utf8_string(); }

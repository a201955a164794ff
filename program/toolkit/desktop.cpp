/*
 * Hands web addresses and folders to the desktop's default applications through GIO, and text to
 * the clipboard through wx. Each function answers with a bool alone; GIO's error details are freed
 * unread.
 */
#include "program/toolkit/desktop.h"

#include <gio/gio.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include <filesystem>

#include "platform/common/text.h"
#include "program/toolkit/wx_text.h"

namespace {

// An address without a scheme, such as "example.org/page", is refused, and so are file: and
// mailto:.
bool web_address(const std::string& url) {
  gchar* scheme = g_uri_parse_scheme(url.c_str());
  if (!scheme) return false;
  std::string s = text::lower(scheme);
  g_free(scheme);
  return s == "http" || s == "https";
}

bool launch_with(GAppInfo* app, const std::string& uri) {
  if (!app) return false;
  // The list borrows the string's bytes, so g_list_free releases only its nodes.
  GList* uris = g_list_append(nullptr, const_cast<char*>(uri.c_str()));
  GError* error = nullptr;
  bool ok = g_app_info_launch_uris(app, uris, nullptr, &error);
  g_list_free(uris);
  if (error) g_error_free(error);
  return ok;
}

}  // namespace

bool open_address(const std::string& url) {
  if (!web_address(url)) return false;
  GError* error = nullptr;
  bool ok = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
  if (error) g_error_free(error);
  return ok;
}

bool open_in_browser(const std::string& url) {
  if (!web_address(url)) return false;
  // The https handler opens http addresses too. With none set this is null, which launch_with
  // answers with false.
  GAppInfo* browser = g_app_info_get_default_for_uri_scheme("https");
  bool ok = launch_with(browser, url);
  if (browser) g_object_unref(browser);
  return ok;
}

bool open_folder(const std::string& path) {
  std::error_code ec;
  // g_filename_to_uri takes absolute paths only, so a relative one is resolved against the current
  // directory first.
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec || !std::filesystem::is_directory(absolute, ec)) return false;
  gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, nullptr);
  if (!uri) return false;
  GError* error = nullptr;
  bool ok = g_app_info_launch_default_for_uri(uri, nullptr, &error);
  if (error) g_error_free(error);
  g_free(uri);
  return ok;
}

bool copy_to_clipboard(const std::string& text) {
  // Opened again, the toolkit would fail a check of its own; setting data
  // runs a loop in which this may come again.
  if (wxTheClipboard->IsOpened()) return false;
  wxClipboardLocker lock;
  if (!lock) return false;
  // The clipboard takes ownership of the data object, so it is not deleted here; the locker closes
  // the clipboard on return.
  return wxTheClipboard->SetData(new wxTextDataObject(wxs(text)));
}

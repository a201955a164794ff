#pragma once
// Handing things to the desktop: an address to the web browser, a folder
// to the file manager, text to the clipboard. Each is given as one
// argument to the desktop's launcher, never through a shell. UI thread.

#include <string>

// Opens an http or https address with the desktop's handler for it; any
// other scheme is refused. False when nothing could be started.
bool open_address(const std::string& url);
// Opens the address in the desktop's default web browser (the handler of
// https links), also when another program claims the address.
bool open_in_browser(const std::string& url);
// Opens a local folder in the file manager. False when it cannot.
bool open_folder(const std::string& path);
// Puts text on the clipboard. False when the clipboard cannot be opened.
bool copy_to_clipboard(const std::string& text);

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
// Puts text on the clipboard. False when the clipboard cannot be opened,
// which it never is twice: one already open (a step up the stack holds it,
// in a loop the toolkit runs) is left alone.
bool copy_to_clipboard(const std::string& text);

// Hands what this program has put on the clipboard to the desktop's
// clipboard manager, where one runs, so that it outlives the process: once
// per process, never while the clipboard is open. The toolkit waits for the
// manager in a loop of its own, ten seconds at most, in which whatever is
// posted to the UI thread may run (process.h: nothing does once the end
// has begun). True when the manager answered that it took it; false
// without one, the second time, or when it did not answer.
//
//   copy_to_clipboard(text);
//   if (hand_clipboard_over()) say(" It is on your clipboard as well.");
bool hand_clipboard_over();

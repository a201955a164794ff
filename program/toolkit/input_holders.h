#pragma once
// What holds the program's input: the modal dialogs and popup menus that
// are up, numbered in the order they opened, and what they shut off, as a
// key or a click finds it. Where an assistive program's requests
// (action_requests.h) learn whether a control would take them.
//
//   watch_input_holders({.opened = [](Holder kind, unsigned long n) { ... },
//                        .closed = [](unsigned long n) { ... }});
//   if (held_off_by(widget) == Holder::menu) ...   // a popup menu is up, the widget outside it
//
// UI thread.

#include <functional>

typedef struct _GtkWidget GtkWidget;

enum class Holder { none, dialog, menu };

struct HolderEvents {
  // A modal dialog or a popup menu opened (before its loop runs), numbered
  // `number`.
  std::function<void(Holder kind, unsigned long number)> opened;
  // The one numbered `number` closed.
  std::function<void(unsigned long number)> closed;
};

// Watches modal dialogs and popup menus open and close, and every widget
// shown or hidden. Once.
void watch_input_holders(HolderEvents events);

// The number of the dialog or menu that opened last and is still up; 0
// when none is.
unsigned long innermost_holder();

// How many widgets have been shown or hidden so far: the screen changed
// when it grew.
unsigned long screen_changes();

// What would keep a key or click from `widget` now: a popup menu is up and
// it is not in it; a modal dialog holds the input and it is outside it (in
// another of the program's windows while one is up, or outside GTK's modal
// grab).
Holder held_off_by(GtkWidget* widget);

// Whether `widget` is shown with every container above it. A window of the
// program counts as shown once wxWidgets has shown it: it may wait for the
// window manager's frame sizes before GTK shows it.
bool widget_shown(GtkWidget* widget);

#pragma once
// A control the program named is read by that name. wxWidgets makes a
// text the mnemonic label of the first control after it that takes the
// focus, and GTK tells a screen reader so: the control is labelled by the
// text, the text is a label for the control, and the screen reader reads
// the control by the text instead of its own name (a question above a
// read-only box of the original and the box to answer in would name both
// boxes). A text that says other words than the control's name is no
// label of it, either way round; one that says its name stays.
//
//   keep_own_name(widget, "Original content.");  // with its accessible name
//   install_own_labels();                        // once, at start

#include <gtk/gtk.h>

#include <string>

// Remembers on `widget` the name the program gave it.
void keep_own_name(GtkWidget* widget, const std::string& name);

// From now on every widget's and label's relations leave out a label that
// does not say the name the program gave the control. UI thread, once.
void install_own_labels();

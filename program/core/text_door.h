#pragma once
// Text reaches the toolkit through one door. Every label, one-line box and
// text buffer GTK makes in this process is watched from its creation, so
// whatever puts text there (the program filling it, a paste, a drop,
// typing, a Delete that joins two lines) leaves no paragraph nested deeper
// than the bound of platform/common/bidi.h: the marks past it are left
// out as the text comes in, and kMarksLeftOut is said once for all that
// happens until the program next handles events. No caller bounds text by
// hand, and a new dialog cannot forget to.
//
//   install_text_door();   // once, after the toolkit has started (create_app does)
//   box->ChangeValue(wxs(reddit_text));   // reaches the box within the bound
//
// A one-line box lays out its text as one paragraph, a buffer of several
// lines and a label each line alone (bidi::Paragraphs). A read-only view
// filled by show_text (view_text.h) already shows marks past the bound as
// a stand-in, so nothing is left out there and copying gives the source.
// UI thread.

#include <string_view>

// Said when the door left marks out.
inline constexpr std::string_view kMarksLeftOut =
    "Some invisible direction marks in this text could not be shown and were left out.";

void install_text_door();

#include "program/core/text_door.h"

#include <gtk/gtk.h>
#include <wx/app.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/common/bidi.h"
#include "program/core/errors.h"
#include "program/core/feedback.h"

namespace {

using bidi::Fitted;
using bidi::Paragraphs;

// Whether kMarksLeftOut waits to be said.
bool telling = false;

void tell() {
  if (telling) return;
  telling = true;
  auto say = [] {
    telling = false;
    speak_outcome(std::string(kMarksLeftOut));
  };
  if (wxTheApp) {
    wxTheApp->CallAfter(say);
  } else {
    say();
  }
}

// Set while the door makes an edit of its own, which is within the bound.
int rewriting = 0;
struct Rewriting {
  Rewriting() { ++rewriting; }
  ~Rewriting() { --rewriting; }
  Rewriting(const Rewriting&) = delete;
  Rewriting& operator=(const Rewriting&) = delete;
};

std::string_view text_of(const gchar* text, gint length) {
  return {text, length < 0 ? std::strlen(text) : static_cast<std::size_t>(length)};
}

// Bytes of `text` (UTF-8) before the character at `chars`, clamped to its
// length as GTK clamps a place; -1 is the end.
std::size_t byte_at(const char* text, gint chars) {
  const auto length = static_cast<gint>(g_utf8_strlen(text, -1));
  if (chars < 0 || chars > length) chars = length;
  return static_cast<std::size_t>(g_utf8_offset_to_pointer(text, chars) - text);
}

gint chars_in(const std::string& text, std::size_t bytes) {
  return static_cast<gint>(g_utf8_strlen(text.data(), static_cast<gssize>(bytes)));
}

// ---- One-line boxes: the whole text is one paragraph ----

void entry_insert(GtkEditable* editable, const gchar* text, gint length, gint* position, gpointer) {
  if (rewriting) return;
  try {
    const std::string_view in = text_of(text, length);
    if (!bidi::may_reach_bound(in)) return;
    const std::string now = gtk_entry_get_text(GTK_ENTRY(editable));
    const std::size_t at = byte_at(now.c_str(), *position);
    const Fitted f = bidi::fit_edit(std::string_view(now).substr(0, at), in, std::string_view(now).substr(at),
                                    Paragraphs::whole);
    if (f.way == Fitted::Way::as_is) return;
    g_signal_stop_emission_by_name(editable, "insert-text");
    Rewriting own;
    if (f.way == Fitted::Way::inserted_less) {
      gtk_editable_insert_text(editable, f.text.data(), static_cast<gint>(f.text.size()), position);
    } else {
      gtk_entry_set_text(GTK_ENTRY(editable), f.text.c_str());
      *position = chars_in(f.text, f.caret);
    }
    tell();
  } catch (...) {
    errors::log_swallowed("text door: a one-line box's insertion");
  }
}

void entry_delete(GtkEditable* editable, gint start, gint end, gpointer) {
  if (rewriting) return;
  try {
    const std::string now = gtk_entry_get_text(GTK_ENTRY(editable));
    const std::size_t from = byte_at(now.c_str(), std::max(start, 0)), to = byte_at(now.c_str(), end);
    if (from >= to || !bidi::may_reach_bound(std::string_view(now).substr(from, to - from))) return;
    const Fitted f =
        bidi::fit_edit(std::string_view(now).substr(0, from), "", std::string_view(now).substr(to), Paragraphs::whole);
    if (f.way == Fitted::Way::as_is) return;
    g_signal_stop_emission_by_name(editable, "delete-text");
    Rewriting own;
    gtk_entry_set_text(GTK_ENTRY(editable), f.text.c_str());
    gtk_editable_set_position(editable, chars_in(f.text, f.caret));
    tell();
  } catch (...) {
    errors::log_swallowed("text door: a one-line box's deletion");
  }
}

// ---- Buffers of several lines: each line is a paragraph ----

std::string slice(GtkTextBuffer* buffer, const GtkTextIter* from, const GtkTextIter* to) {
  gchar* text = gtk_text_buffer_get_slice(buffer, from, to, TRUE);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

GtkTextIter line_start(GtkTextIter at) {
  gtk_text_iter_set_line_offset(&at, 0);
  return at;
}

GtkTextIter line_end(GtkTextIter at) {
  if (!gtk_text_iter_ends_line(&at)) gtk_text_iter_forward_to_line_end(&at);
  return at;
}

// Puts `f.text` in place of the lines from `first` to `last`, and `place`
// at the end of what came in. The caret and the selection's other end, if
// in those lines, go there too, as after the edit itself.
void rewrite_lines(GtkTextBuffer* buffer, GtkTextIter first, GtkTextIter last, const Fitted& f, GtkTextIter* place) {
  const gint from = gtk_text_iter_get_offset(&first), to = gtk_text_iter_get_offset(&last);
  GtkTextMark* const ends[] = {gtk_text_buffer_get_insert(buffer), gtk_text_buffer_get_selection_bound(buffer)};
  bool inside[2] = {};
  for (int i = 0; i < 2; ++i) {
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_mark(buffer, &at, ends[i]);
    const gint offset = gtk_text_iter_get_offset(&at);
    inside[i] = offset >= from && offset <= to;
  }
  gtk_text_buffer_delete(buffer, &first, &last);
  gtk_text_buffer_insert(buffer, &first, f.text.data(), static_cast<gint>(f.text.size()));
  gtk_text_buffer_get_iter_at_offset(buffer, place, from + chars_in(f.text, f.caret));
  if (inside[0] && inside[1]) {
    gtk_text_buffer_select_range(buffer, place, place);
  } else {
    for (int i = 0; i < 2; ++i)
      if (inside[i]) gtk_text_buffer_move_mark(buffer, ends[i], place);
  }
}

void buffer_insert(GtkTextBuffer* buffer, GtkTextIter* location, gchar* text, gint length, gpointer) {
  if (rewriting) return;
  try {
    const std::string_view in = text_of(text, length);
    if (!bidi::may_reach_bound(in)) return;
    const GtkTextIter first = line_start(*location), last = line_end(*location);
    const Fitted f = bidi::fit_edit(slice(buffer, &first, location), in, slice(buffer, location, &last),
                                    Paragraphs::by_line);
    if (f.way == Fitted::Way::as_is) return;
    g_signal_stop_emission_by_name(buffer, "insert-text");
    Rewriting own;
    if (f.way == Fitted::Way::inserted_less) {
      // Leaves `location` at the end of what came in, as the signal must.
      gtk_text_buffer_insert(buffer, location, f.text.data(), static_cast<gint>(f.text.size()));
    } else {
      rewrite_lines(buffer, first, last, f, location);
    }
    tell();
  } catch (...) {
    errors::log_swallowed("text door: an insertion in several lines");
  }
}

void buffer_delete(GtkTextBuffer* buffer, GtkTextIter* start, GtkTextIter* end, gpointer) {
  if (rewriting) return;
  try {
    if (!bidi::may_reach_bound(slice(buffer, start, end))) return;
    const GtkTextIter first = line_start(*start), last = line_end(*end);
    const Fitted f =
        bidi::fit_edit(slice(buffer, &first, start), "", slice(buffer, end, &last), Paragraphs::by_line);
    if (f.way == Fitted::Way::as_is) return;
    g_signal_stop_emission_by_name(buffer, "delete-range");
    Rewriting own;
    // Both ends at the place of the deletion, as the signal leaves them.
    rewrite_lines(buffer, first, last, f, start);
    *end = *start;
    tell();
  } catch (...) {
    errors::log_swallowed("text door: a deletion in several lines");
  }
}

// ---- Labels: each line is a paragraph, unless the label keeps to one ----

void label_changed(GObject* object, GParamSpec*, gpointer) {
  try {
    GtkLabel* label = GTK_LABEL(object);
    const char* shown = gtk_label_get_text(label);
    if (!shown || !bidi::may_reach_bound(shown)) return;
    const Paragraphs paragraphs = gtk_label_get_single_line_mode(label) ? Paragraphs::whole : Paragraphs::by_line;
    const bidi::Bounded bounded = bidi::bounded(shown, paragraphs);
    if (bounded.dropped == 0) return;
    // The label as set, mnemonic and markup included, less the same marks;
    // marks that markup spells as character references go with the markup.
    const bidi::Bounded as_set = bidi::bounded(gtk_label_get_label(label), paragraphs);
    if (as_set.dropped == bounded.dropped) {
      gtk_label_set_label(label, as_set.text.c_str());
    } else {
      gtk_label_set_text(label, bounded.text.c_str());
    }
    tell();
  } catch (...) {
    errors::log_swallowed("text door: a label");
  }
}

// ---- Every one of them from its creation ----

GQuark watched_quark() {
  static const GQuark quark = g_quark_from_static_string("quorva-text-door");
  return quark;
}

// Connects the door's handlers to `object` once; they come before any a
// caller connects later.
void watch(GObject* object) {
  if (g_object_get_qdata(object, watched_quark())) return;
  g_object_set_qdata(object, watched_quark(), GINT_TO_POINTER(1));
  if (GTK_IS_ENTRY(object)) {
    g_signal_connect(object, "insert-text", G_CALLBACK(entry_insert), nullptr);
    g_signal_connect(object, "delete-text", G_CALLBACK(entry_delete), nullptr);
  } else if (GTK_IS_TEXT_BUFFER(object)) {
    g_signal_connect(object, "insert-text", G_CALLBACK(buffer_insert), nullptr);
    g_signal_connect(object, "delete-range", G_CALLBACK(buffer_delete), nullptr);
  } else if (GTK_IS_LABEL(object)) {
    g_signal_connect(object, "notify::label", G_CALLBACK(label_changed), nullptr);
    label_changed(object, nullptr, nullptr);
  }
}

// GTK has no hook where an object is made: the door takes the last step of
// making each of these classes, GObject's `constructed`, and chains to
// what GTK had there.
template <int N>
struct Made {
  static inline void (*gtk)(GObject*) = nullptr;
  static void constructed(GObject* object) {
    if (gtk) gtk(object);
    watch(object);
  }
};

// Subclasses made before copied what their parent had: each that still
// has GTK's step takes the door's.
void mend_subclasses(GType type, void (*gtk)(GObject*), void (*door)(GObject*)) {
  guint n = 0;
  GType* children = g_type_children(type, &n);
  for (guint i = 0; i < n; ++i) {
    if (auto* klass = static_cast<GObjectClass*>(g_type_class_peek(children[i]))) {
      if (klass->constructed == gtk) klass->constructed = door;
    }
    mend_subclasses(children[i], gtk, door);
  }
  g_free(children);
}

template <int N>
void take_making(GType type) {
  // The class stays referenced for the life of the process.
  auto* klass = static_cast<GObjectClass*>(g_type_class_ref(type));
  Made<N>::gtk = klass->constructed;
  klass->constructed = Made<N>::constructed;
  mend_subclasses(type, Made<N>::gtk, Made<N>::constructed);
}

}  // namespace

void install_text_door() {
  static bool done = false;
  if (done) return;
  done = true;
  take_making<0>(GTK_TYPE_ENTRY);
  take_making<1>(GTK_TYPE_TEXT_BUFFER);
  take_making<2>(GTK_TYPE_LABEL);
}

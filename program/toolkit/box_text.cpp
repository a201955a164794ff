/*
 * Mirrors a text widget's contents in a gap buffer addressed by characters, so that a read joins
 * two runs of bytes. The constructor settles where reads come from: a multi-line buffer with a
 * copy, a one-line entry's own buffer, or wx when neither is found. For the copy, each GTK edit
 * signal raises the version, repeats the edit and compares character counts. A mismatch marks the
 * copy stale; later edits then raise only the version, until the next text() loads the whole
 * buffer and following resumes.
 */
#include "program/toolkit/box_text.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>

#include "platform/common/log.h"

namespace {

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Counts the bytes that start a character: "é" is 0xC3 0xA9, one start and one continuation, so it
// counts 1.
std::size_t count_chars(std::string_view utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) { return !continuation(c); }));
}

std::string whole_text(GtkTextBuffer* buffer) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  // Hidden text included, as wxTextCtrl::GetValue reads it.
  gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, TRUE);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

}  // namespace

// ---- GapText

void GapText::assign(std::string_view utf8) {
  buf_.assign(utf8);
  gap_ = gap_end_ = buf_.size();
  gap_chars_ = chars_ = count_chars(utf8);
}

// Whole characters are carried across the gap until `at` of them lie before it. With "aéb" and the
// gap after "a", going to 2 steps over both bytes of "é": gap_ goes from 1 to 3, gap_end_ moves on
// by 2, and the gap keeps its size.
std::size_t GapText::gap_to(std::size_t at) {
  at = std::min(at, chars_);
  char* const b = buf_.data();
  if (at >= gap_chars_) {
    std::size_t p = gap_end_;
    for (std::size_t n = at - gap_chars_; n > 0; --n) {
      ++p;
      while (p < buf_.size() && continuation(b[p])) ++p;
    }
    const std::size_t moved = p - gap_end_;
    // The stretch moved can be longer than the gap, so source and target may overlap; memcpy would
    // not do here.
    std::memmove(b + gap_, b + gap_end_, moved);
    gap_ += moved;
    gap_end_ = p;
  } else {
    std::size_t p = gap_;
    for (std::size_t n = gap_chars_ - at; n > 0; --n) {
      --p;
      while (p > 0 && continuation(b[p])) --p;
    }
    const std::size_t moved = gap_ - p;
    std::memmove(b + gap_end_ - moved, b + p, moved);
    gap_ = p;
    gap_end_ -= moved;
  }
  gap_chars_ = at;
  return gap_;
}

void GapText::make_room(std::size_t n) {
  if (gap_end_ - gap_ >= n) return;
  // Room for this and as much again as the text holds, so that a long
  // paste or the program filling the box grows it a few times only.
  const std::size_t tail = buf_.size() - gap_end_;
  // Never less than n, so one growth is enough: 10 bytes into a text of 20,000 make a gap of
  // 10,010, into a short text 4096.
  const std::size_t room = std::max<std::size_t>(n + bytes() / 2, 4096);
  std::string grown(gap_ + room + tail, '\0');
  std::memcpy(grown.data(), buf_.data(), gap_);
  std::memcpy(grown.data() + gap_ + room, buf_.data() + gap_end_, tail);
  buf_.swap(grown);
  gap_end_ = gap_ + room;
}

// The gap is moved first, since make_room widens it where it stands and leaves gap_ as it was.
// Afterwards it lies just behind the new text, so the next typed character moves nothing.
void GapText::insert(std::size_t at, std::string_view utf8) {
  gap_to(at);
  make_room(utf8.size());
  std::memcpy(buf_.data() + gap_, utf8.data(), utf8.size());
  gap_ += utf8.size();
  const std::size_t n = count_chars(utf8);
  gap_chars_ += n;
  chars_ += n;
}

// Deletes by widening the gap over the characters behind it; no byte is moved for that, and
// gap_chars_ stays, as nothing before the gap went.
void GapText::erase(std::size_t from, std::size_t count) {
  gap_to(from);
  const char* const b = buf_.data();
  std::size_t p = gap_end_, gone = 0;
  for (; gone < count && p < buf_.size(); ++gone) {
    ++p;
    while (p < buf_.size() && continuation(b[p])) ++p;
  }
  gap_end_ = p;
  chars_ -= gone;
}

std::string GapText::text() const {
  std::string out;
  out.reserve(bytes());
  out.append(buf_.data(), gap_);
  out.append(buf_.data() + gap_end_, buf_.size() - gap_end_);
  return out;
}

// ---- box_cost

box_cost::Tally* box_cost::tally = nullptr;

void box_cost::Timed::start() { start_ = std::chrono::steady_clock::now(); }

// The tally was fixed when the scope began, so the time goes there even if the global pointer has
// changed since; that Tally must outlive the scope.
void box_cost::Timed::stop() {
  tally_->calls[part_].push_back(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_));
}

// ---- BoxText

struct BoxText::Signals {
  // After GTK's own step: `end` is where the text went in, which ends there.
  static void inserted(GtkTextBuffer* buffer, GtkTextIter* end, gchar* text, gint length, gpointer self) {
    const box_cost::Timed timed(box_cost::kHandler);
    auto* me = static_cast<BoxText*>(self);
    // Raised before the stale test, so that a caller comparing versions still sees edits the copy
    // no longer takes.
    ++me->version_;
    if (me->stale_) return;
    const std::string_view in(text, length < 0 ? std::strlen(text) : static_cast<std::size_t>(length));
    const std::size_t n = count_chars(in);
    // GTK gives only the end of the insertion: "abc" ending at offset 8 went in at 8 - 3 = 5. An
    // end smaller than the count would wrap the unsigned subtraction.
    const auto after = static_cast<std::size_t>(gtk_text_iter_get_offset(end));
    if (after < n) {
      me->lost_step();
      return;
    }
    me->copy_.insert(after - n, in);
    me->check(buffer);
  }
  // After GTK's own step, which leaves both ends where the text was and
  // keeps no trace of it: the buffer's count says how much went.
  static void deleted(GtkTextBuffer* buffer, GtkTextIter* start, GtkTextIter*, gpointer self) {
    const box_cost::Timed timed(box_cost::kHandler);
    auto* me = static_cast<BoxText*>(self);
    ++me->version_;
    if (me->stale_) return;
    // The copy still has the count from before the deletion: 10 characters there, 7 left in the
    // buffer and a start of 4 mean erase(4, 3).
    const auto left = static_cast<std::size_t>(gtk_text_buffer_get_char_count(buffer));
    if (left > me->copy_.chars()) {
      me->lost_step();
      return;
    }
    me->copy_.erase(static_cast<std::size_t>(gtk_text_iter_get_offset(start)), me->copy_.chars() - left);
    me->check(buffer);
  }
  // The entry's handlers keep no text, since text() reads the entry's buffer directly; they only
  // mark the change.
  static void entry_inserted(GtkEntryBuffer*, guint, gchar*, guint, gpointer self) {
    ++static_cast<BoxText*>(self)->version_;
  }
  static void entry_deleted(GtkEntryBuffer*, guint, guint, gpointer self) { ++static_cast<BoxText*>(self)->version_; }
};

BoxText::BoxText(wxTextCtrl* box) : box_(box) {
  if (!box) return;
  auto* outer = static_cast<GtkWidget*>(box->GetHandle());
  if (!outer) return;
  if (box->IsMultiLine()) {
    // A frozen box has lent its view a stand-in buffer: its own is not
    // to be found, so it is read whole.
    GtkWidget* view = GTK_IS_SCROLLED_WINDOW(outer) ? gtk_bin_get_child(GTK_BIN(outer)) : nullptr;
    if (box->IsFrozen() || !view || !GTK_IS_TEXT_VIEW(view)) return;
    buffer_ = GTK_TEXT_BUFFER(g_object_ref(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view))));
    copy_.assign(whole_text(buffer_));
    // Connected after the copy is filled, and to run after GTK's default handler, so the offsets
    // and counts read there already include the edit.
    handlers_[0] = g_signal_connect_after(buffer_, "insert-text", G_CALLBACK(Signals::inserted), this);
    handlers_[1] = g_signal_connect_after(buffer_, "delete-range", G_CALLBACK(Signals::deleted), this);
  } else if (GTK_IS_ENTRY(outer)) {
    entry_buffer_ = GTK_ENTRY_BUFFER(g_object_ref(gtk_entry_get_buffer(GTK_ENTRY(outer))));
    handlers_[0] = g_signal_connect(entry_buffer_, "inserted-text", G_CALLBACK(Signals::entry_inserted), this);
    handlers_[1] = g_signal_connect(entry_buffer_, "deleted-text", G_CALLBACK(Signals::entry_deleted), this);
  }
}

// The handlers carry `this`, and the buffer may live on in its widget, so they are disconnected
// before the reference is given up.
BoxText::~BoxText() {
  auto* object = buffer_ ? G_OBJECT(buffer_) : entry_buffer_ ? G_OBJECT(entry_buffer_) : nullptr;
  if (!object) return;
  for (unsigned long h : handlers_)
    if (h) g_signal_handler_disconnect(object, h);
  g_object_unref(object);
}

void BoxText::check(GtkTextBuffer* buffer) {
  if (copy_.chars() != static_cast<std::size_t>(gtk_text_buffer_get_char_count(buffer))) lost_step();
}

void BoxText::lost_step() {
  stale_ = true;
  static bool told = false;
  if (!told) logging::warn("a box's copy of its text lost step with the box; it is read whole");
  told = true;
}

std::uint64_t BoxText::version() const {
  if (!buffer_ && !entry_buffer_) ++version_;
  return version_;
}

std::string BoxText::text() const {
  if (buffer_) {
    if (stale_) {
      copy_.assign(whole_text(buffer_));
      stale_ = false;
    }
    return copy_.text();
  }
  if (entry_buffer_) {
    return std::string(gtk_entry_buffer_get_text(entry_buffer_), gtk_entry_buffer_get_bytes(entry_buffer_));
  }
  return box_ ? box_->GetValue().utf8_string() : std::string();
}

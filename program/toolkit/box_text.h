#pragma once
// What a box the user writes in holds, read at the cost of a copy. Asking
// GTK for the whole text of a large box walks its buffer and converts it
// twice (31 ms for a 512,000-byte wiki page): the journal asks every few
// seconds while the user types, and a key that comes meanwhile waits. So a
// box of several lines keeps a copy of its text here, brought up to date
// by each edit of its buffer as GTK makes it (typing, a paste, a drop, a
// deletion, the program filling it, the text door's own rewrites: what the
// buffer took, never what was offered), in time that follows the edit, not
// the box. A one-line box hands out its own text as it is.
//
//   BoxText copy(box);                 // follows the box from now on
//   std::string now = copy.text();     // exactly what the box holds, UTF-8
//   if (copy.version() != seen) ...    // changed since
//
// UI thread only, like the box.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <wx/textctrl.h>
#include <wx/weakref.h>

typedef struct _GtkTextBuffer GtkTextBuffer;
typedef struct _GtkEntryBuffer GtkEntryBuffer;

// A UTF-8 text edited at places counted in characters, as GTK counts them.
// The text lies in one buffer with a gap at the last edit, so an edit near
// the one before moves only what lies between them, and a character place
// is found by walking from there.
class GapText {
 public:
  GapText() = default;
  explicit GapText(std::string_view utf8) { assign(utf8); }

  void assign(std::string_view utf8);
  // `utf8` (valid UTF-8) goes in before the character at `at`; a place past
  // the end is the end.
  void insert(std::size_t at, std::string_view utf8);
  // `count` characters from the one at `from` go, as many as there are.
  void erase(std::size_t from, std::size_t count);

  std::string text() const;
  std::size_t chars() const { return chars_; }
  std::size_t bytes() const { return buf_.size() - (gap_end_ - gap_); }

 private:
  // The byte place of character `at` (clamped), the gap moved there.
  std::size_t gap_to(std::size_t at);
  void make_room(std::size_t n);

  std::string buf_;  // [0, gap_) text, [gap_, gap_end_) room, [gap_end_, size) text
  std::size_t gap_ = 0, gap_end_ = 0;
  std::size_t gap_chars_ = 0;  // characters before the gap
  std::size_t chars_ = 0;
};

class BoxText {
 public:
  explicit BoxText(wxTextCtrl* box);
  ~BoxText();
  BoxText(const BoxText&) = delete;
  BoxText& operator=(const BoxText&) = delete;

  // What the box holds now; after the box has gone, what it held last.
  std::string text() const;
  // Grows with every change of the text; a box read through wx (neither
  // buffer could be had) counts as changed at every ask.
  std::uint64_t version() const;
  // Whether the copy follows the box's edits (a box of several lines not
  // frozen when it was made); false when every read is the box's own.
  bool follows() const { return buffer_ != nullptr; }

 private:
  struct Signals;  // GTK's handlers
  friend struct Signals;
  // Whether the copy still has as many characters as the buffer; when it
  // has lost step, it is read whole at the next `text`.
  void check(GtkTextBuffer* buffer);
  void lost_step();

  GtkTextBuffer* buffer_ = nullptr;         // held: the last text outlives the box
  GtkEntryBuffer* entry_buffer_ = nullptr;  // held, for the same reason
  wxWeakRef<wxTextCtrl> box_;               // read through wx: neither of them
  unsigned long handlers_[2] = {0, 0};
  mutable GapText copy_;
  mutable bool stale_ = false;  // the copy lost step: read the buffer anew
  mutable std::uint64_t version_ = 0;
};

// What following boxes holds the UI thread, for the typing benchmark: the
// copy's handlers, the guard's note of a change and its reads of a box for
// the journal, each timed where it runs. Without a tally (the program's
// case) a timed part costs one test of a pointer. UI thread only.
namespace box_cost {

enum Part { kHandler, kTyping, kRead, kParts };

// Each call's time on the steady clock. (The thread's CPU clock is a
// system call of microseconds on some machines, longer than the parts.)
struct Tally {
  std::vector<std::chrono::nanoseconds> calls[kParts];
};

// Where the times go; null: nowhere.
extern Tally* tally;

class Timed {
 public:
  explicit Timed(Part part) : tally_(tally), part_(part) {
    if (tally_) start();
  }
  ~Timed() {
    if (tally_) stop();
  }
  Timed(const Timed&) = delete;
  Timed& operator=(const Timed&) = delete;

 private:
  void start();
  void stop();

  Tally* const tally_;
  const Part part_;
  std::chrono::steady_clock::time_point start_{};
};

}  // namespace box_cost

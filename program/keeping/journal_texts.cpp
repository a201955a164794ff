// The journal's memory of open texts: what boxes and sends tell it on the
// UI thread, what the end of the process takes from it, and the hand-over
// of every change to the writer (journal_writer.cpp).
#include "program/keeping/journal.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <set>
#include <thread>
#include <utility>

#include "program/keeping/journal_inner.h"

namespace journal {

using namespace inner;

namespace inner {

// Never destroyed: the end of the process may use it from any thread.
State& state() {
  static auto* s = new State;
  return *s;
}

std::atomic<bool> on{true};

}  // namespace inner

namespace {

std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// A change of an entry's text, handed to the writer. Lock held.
void changed(State& s, Id id, const Entry* e) {
  if (e && !e->typed.empty()) {
    s.pending[id] = Stored{e->account, e->typed, e->when};
  } else {
    s.pending[id] = std::nullopt;
  }
  ++s.changes;
  start_writer(s);
  s.wake.notify_one();
}

void set_text(State& s, Id id, Entry& e, const std::string& typed) {
  if (e.typed == typed) return;
  e.typed = typed;
  e.when = now();
  changed(s, id, &e);
}

// Ends an entry whole. Lock held.
void erase(State& s, std::map<Id, Entry>::iterator it) {
  bool held = !it->second.typed.empty();
  Id id = it->first;
  s.entries.erase(it);
  if (held) changed(s, id, nullptr);
}

// An ended text of a box: it keeps the box, holding nothing.
void end_entry(State& s, std::map<Id, Entry>::iterator it) {
  if (it->second.kind == Kind::box) {
    if (!it->second.typed.empty()) it->second.ended = it->second.typed;
    set_text(s, it->first, it->second, "");
  } else {
    erase(s, it);
  }
}

std::vector<Text> open_locked(const State& s) {
  return in_order(s.entries, [](const Entry& e) {
    return Text{e.account, e.typed, e.when, e.kind == Kind::send};
  });
}

Entry* find(State& s, Id id) {
  auto it = s.entries.find(id);
  return it == s.entries.end() ? nullptr : &it->second;
}

// A failed send's text kept while a box still holds it: the box's next
// version of it is the newest of the same text, so the kept one ends
// then. Lock held.
void link_boxes(State& s, Id kept) {
  const Entry& k = s.entries.at(kept);
  for (auto& [id, e] : s.entries)
    if (e.kind == Kind::box && e.account == k.account && e.typed == k.typed) e.kept = kept;
}

// The box's text changes from `before`: a kept text it held then has a
// newer version now, one text kept once. Lock held.
void supersede(State& s, Entry& box, const std::string& before, const std::string& typed) {
  const Id kept = std::exchange(box.kept, 0);
  if (kept == 0 || typed.empty() || before.empty() || typed == before) return;
  auto it = s.entries.find(kept);
  if (it != s.entries.end() && it->second.kind == Kind::kept && it->second.typed == before) erase(s, it);
}

// A box holds `typed` again, or a failed send's line put back into it: a
// kept entry of the same text is what the box's next version supersedes.
// Lock held.
void link_kept(const State& s, Entry& box) {
  for (const auto& [id, k] : s.entries)
    if (!box.typed.empty() && k.kind == Kind::kept && k.account == box.account && k.typed == box.typed) box.kept = id;
}

// The boxes a waiting send carries (send_started's `boxes`): each holds
// nothing of its own meanwhile, so that their text is open once, in the
// send. Beside the entries, under the same lock.
struct Carried {
  Id send;
  std::string typed;
  std::int64_t when;
};
struct Carrying {
  std::map<Id, Carried> boxes;
  std::set<Id> boxes_gone;  // sends a box of which closed while they waited
};
Carrying& carrying() {
  static auto* c = new Carrying;  // never destroyed, as the state is not
  return *c;
}

// The carried box `it` holds its text again, as last typed. Lock held.
void hold_again(State& s, std::map<Id, Carried>::iterator it) {
  Carried was = std::move(it->second);
  const Id id = it->first;
  carrying().boxes.erase(it);
  Entry* e = find(s, id);
  if (!e || e->kind != Kind::box || !e->typed.empty()) return;
  e->typed = std::move(was.typed);
  e->when = was.when;
  changed(s, id, e);
  link_kept(s, *e);
}

// Whether `box` is carried by a send; with `typed` the same as it carries,
// nothing changes. Otherwise it holds its text again first. Lock held.
bool carried_still(State& s, Id box, const std::string& typed) {
  auto it = carrying().boxes.find(box);
  if (it == carrying().boxes.end()) return false;
  if (it->second.typed == typed) return true;
  hold_again(s, it);
  return false;
}

// A send's answer, as send_answered tells it. Lock held.
void end_send(State& s, Id send, bool delivered, bool keep_text) {
  auto it = s.entries.find(send);
  if (it == s.entries.end() || it->second.kind != Kind::send) return;
  const std::string account = it->second.account;
  std::set<std::string> texts{it->second.typed};
  for (auto& [id, e] : s.entries)
    if (e.kind == Kind::claimed && e.claimed_by == send) texts.insert(e.typed);
  if (delivered) {
    for (auto at = s.entries.begin(); at != s.entries.end();) {
      auto here = at++;
      Entry& e = here->second;
      const bool claimed = e.kind == Kind::claimed && e.claimed_by == send;
      if (here->first == send || claimed || (e.account == account && texts.count(e.typed) > 0))
        end_entry(s, here);
    }
    return;
  }
  auto kept_already = [&](const std::string& typed, Id self) {
    return std::any_of(s.entries.begin(), s.entries.end(), [&](const auto& other) {
      return other.first != self && other.second.kind == Kind::kept && other.second.account == account &&
             other.second.typed == typed;
    });
  };
  for (auto at = s.entries.begin(); at != s.entries.end();) {
    auto here = at++;
    Entry& e = here->second;
    const bool own = here->first == send;
    if (!own && !(e.kind == Kind::claimed && e.claimed_by == send)) continue;
    if ((own && !keep_text) || kept_already(e.typed, here->first)) {
      erase(s, here);
    } else {
      e.kind = Kind::kept;
      e.claimed_by = 0;
    }
  }
  // A box that still holds one of them holds its newest version.
  for (const auto& [id, e] : s.entries)
    if (e.kind == Kind::kept && e.account == account && texts.count(e.typed) > 0) link_boxes(s, id);
}

}  // namespace

void set_account(const std::string& account) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.account = account;
}

Id open_box() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Id id = s.next++;
  s.entries[id] = Entry{Kind::box, s.account, "", 0, 0, ""};
  return id;
}

void record(Id box, const std::string& typed) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Entry* e = find(s, box);
  if (!e || e->kind != Kind::box) return;
  // The same text is the send's while it waits; news is the box's own.
  if (carried_still(s, box, typed)) return;
  if (!e->ended.empty() && typed == e->ended) {
    set_text(s, box, *e, "");
    return;
  }
  e->ended.clear();
  if (e->typed == typed) return;
  if (!typed.empty()) e->account = s.account;
  const std::string before = e->typed;
  set_text(s, box, *e, typed);
  supersede(s, *e, before, typed);
  // Put back into its box (a failed send's line): the box holds it now.
  link_kept(s, *e);
}

void discarded(Id box, const std::string& typed) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Entry* e = find(s, box);
  if (!e || e->kind != Kind::box) return;
  // What the send carried went with it: nothing to hold again.
  carrying().boxes.erase(box);
  e->ended = typed;
  set_text(s, box, *e, "");
}

void box_closed(Id box, const std::string& typed) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.entries.find(box);
  if (it == s.entries.end() || it->second.kind != Kind::box) return;
  Entry& e = it->second;
  if (auto carried = carrying().boxes.find(box); carried != carrying().boxes.end()) {
    if (typed.empty() || typed == carried->second.typed) {
      // It goes with the text its send holds: the send's is the one left.
      if (!typed.empty()) carrying().boxes_gone.insert(carried->second.send);
      carrying().boxes.erase(carried);
      erase(s, it);
      return;
    }
    hold_again(s, carried);
  }
  if (typed.empty() || typed == e.ended) {
    erase(s, it);
    return;
  }
  const std::string before = e.typed;
  if (before != typed) e.account = s.account;
  set_text(s, box, e, typed);
  if (before != typed) supersede(s, e, before, typed);
  e.kind = Kind::handed;
}

void end_unclaimed() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  for (auto it = s.entries.begin(); it != s.entries.end();) {
    auto here = it++;
    if (here->second.kind == Kind::handed) erase(s, here);
  }
}

Id send_started(const std::string& account, const std::string& typed, const std::vector<Id>& boxes) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Id id = s.next++;
  // Its text is theirs: they hold nothing of their own until its answer,
  // in the same write as the send's own text.
  for (Id box : boxes) {
    auto it = s.entries.find(box);
    if (typed.empty() || it == s.entries.end() || it->second.kind != Kind::box || it->second.typed.empty()) continue;
    if (auto before = carrying().boxes.find(box); before != carrying().boxes.end()) hold_again(s, before);
    Entry& e = it->second;
    carrying().boxes[box] = Carried{id, e.typed, e.when};
    e.kept = 0;
    set_text(s, box, e, "");
  }
  for (auto it = s.entries.begin(); it != s.entries.end();) {
    auto here = it++;
    Entry& e = here->second;
    if (e.kind != Kind::handed || e.account != account) continue;
    if (e.typed == typed) {
      // The send holds it now.
      erase(s, here);
    } else {
      e.kind = Kind::claimed;
      e.claimed_by = id;
    }
  }
  Entry& e = s.entries[id];
  e = Entry{Kind::send, account, "", 0, 0, ""};
  set_text(s, id, e, typed);
  return id;
}

void send_answered(Id send, bool delivered, bool keep_text) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Its own text is kept, where it carried boxes, only for boxes that went.
  Carrying& c = carrying();
  const bool went = c.boxes_gone.erase(send) > 0;
  const bool open =
      std::any_of(c.boxes.begin(), c.boxes.end(), [send](const auto& b) { return b.second.send == send; });
  if (went || open) keep_text = went;
  end_send(s, send, delivered, keep_text);
  // The boxes it carried hold their texts again, never ended by it: a
  // delivery their owner took lets them go itself (`discarded`).
  for (auto at = c.boxes.begin(); at != c.boxes.end();) {
    auto here = at++;
    if (here->second.send == send) hold_again(s, here);
  }
}

void keep(const std::string& account, const std::string& typed) {
  if (typed.empty()) return;
  State& s = state();
  std::lock_guard lock(s.mutex);
  for (const auto& [id, e] : s.entries)
    if (e.kind == Kind::kept && e.account == account && e.typed == typed) {
      link_boxes(s, id);
      return;
    }
  Id id = s.next++;
  Entry& e = s.entries[id];
  e = Entry{Kind::kept, account, "", 0, 0, ""};
  set_text(s, id, e, typed);
  link_boxes(s, id);
}

std::vector<Text> open_texts() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return open_locked(s);
}

std::vector<Text> in_flight() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  std::vector<Text> out;
  for (const auto& [id, e] : s.entries)
    if (e.kind == Kind::send && !e.typed.empty()) out.push_back({e.account, e.typed, e.when, true});
  return out;
}

std::vector<Text> kept() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  std::vector<Text> out;
  for (const auto& [id, e] : s.entries)
    if (e.kind == Kind::kept) out.push_back({e.account, e.typed, e.when, false});
  return out;
}

std::optional<Taken> take(std::chrono::milliseconds patience) {
  State& s = state();
  // Tried again and again rather than waited on with a time limit: the
  // thread sanitizer does not see a lock taken by a timed wait.
  std::unique_lock lock(s.mutex, std::try_to_lock);
  for (auto until = std::chrono::steady_clock::now() + patience; !lock.owns_lock() && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lock.try_lock();
  }
  if (!lock.owns_lock()) return std::nullopt;
  Taken taken;
  taken.texts = open_locked(s);
  for (const auto& [id, e] : s.entries)
    if (!e.typed.empty()) taken.entries.emplace_back(id, e.typed);
  return taken;
}

void moved(const Taken& taken, bool file_goes) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  for (const auto& [id, typed] : taken.entries) {
    auto it = s.entries.find(id);
    if (it != s.entries.end() && it->second.typed == typed) end_entry(s, it);
  }
  if (file_goes) {
    // Taken with the ends in the writer's one step: the ends are never
    // written, the file goes instead.
    s.file_goes = true;
    ++s.changes;
    start_writer(s);
    s.wake.notify_one();
  }
}

void tell_through(std::function<void(const std::vector<News>& news)> tell) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.tell = std::move(tell);
}

void set_enabled(bool enabled) { on = enabled; }
bool enabled() { return on.load(); }

void reset_for_tests() {
  State& s = state();
  std::unique_lock lock(s.mutex);
  s.entries.clear();
  carrying() = {};
  s.pending.clear();
  s.wipe = true;
  s.give_back = false;
  const std::uint64_t target = ++s.changes;
  start_writer(s);
  s.wake.notify_one();
  s.written.wait_for(lock, std::chrono::seconds(30), [&] { return s.done >= target || s.failed >= target; });
}

}  // namespace journal

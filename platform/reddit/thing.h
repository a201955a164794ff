#pragma once
// The base of Reddit's objects. Each holds the JSON Reddit gave for it and,
// when it is known only by a name, an id or a part of itself (a handle), it
// fetches itself once on the first read of a field it lacks (under its own
// lock, so two threads reading the same object cause one fetch). An item of
// a listing or of a comments answer is what Reddit said of it: a field it
// lacks is absent, never a reason to ask (a thread of thousands of comments
// would otherwise cost a request each); fetch() still asks when a caller
// wants it whole. Objects are held by shared_ptr and are safe to read from
// several threads.
//
// No read fetches on the UI thread: the program refuses requests there
// (netguard.h), and a read that would fetch finds the field absent instead
// (and the object unfetched, for a worker to fetch later).
//
// Reading a field that Reddit never gave, even after the fetch, throws
// MissingField, except where an accessor says otherwise: true/false fields
// read false, and fields Reddit sends as null (or may leave out) come back
// as an empty optional. A fetch that failed is remembered: every later read
// that would fetch throws the same error without asking again, until
// refresh().
//
// What every kind answers lives here (id, author, created_utc...); each kind
// has its own header, and behaviour several kinds share is a small mixin
// (mixins.h). A new kind reads its fields with the typed readers below:
//
//   std::string Wiki::content() const { return text("content_md"); }
//   std::optional<long long> Wiki::revision_date() const { return optional_integer("revision_date"); }

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "platform/reddit/fwd.h"
#include "platform/reddit/value.h"

namespace reddit {

// Who wrote or received an item: nobody (deleted, or a message from a
// subreddit's moderators), a bare name, a redditor or a subreddit.
class Author {
 public:
  Author() = default;
  static Author name_only(std::string name);
  static Author of(RedditorPtr redditor);
  static Author of(SubredditPtr subreddit);

  bool absent() const { return std::holds_alternative<std::monostate>(who_); }
  bool is_name() const { return std::holds_alternative<std::string>(who_); }
  bool is_redditor() const { return std::holds_alternative<RedditorPtr>(who_); }
  bool is_subreddit() const { return std::holds_alternative<SubredditPtr>(who_); }
  // The bare name ("" unless is_name).
  std::string name_text() const;
  RedditorPtr redditor() const;    // null unless is_redditor
  SubredditPtr subreddit() const;  // null unless is_subreddit

 private:
  std::variant<std::monostate, std::string, RedditorPtr, SubredditPtr> who_;
};

namespace detail {

// A lock of one word. Objects are held by the thousand (a listing's posts,
// a thread's comments), and a std::mutex would make each 36 bytes larger
// per lock. Waiters sleep in the kernel as with std::mutex.
class WordLock {
 public:
  void lock() noexcept {
    std::uint32_t seen = kFree;
    if (state_.compare_exchange_strong(seen, kHeld, std::memory_order_acquire)) return;
    if (seen != kWaited) seen = state_.exchange(kWaited, std::memory_order_acquire);
    while (seen != kFree) {
      state_.wait(kWaited, std::memory_order_relaxed);
      seen = state_.exchange(kWaited, std::memory_order_acquire);
    }
  }
  bool try_lock() noexcept {
    std::uint32_t seen = kFree;
    return state_.compare_exchange_strong(seen, kHeld, std::memory_order_acquire);
  }
  void unlock() noexcept {
    if (state_.exchange(kFree, std::memory_order_release) == kWaited) state_.notify_one();
  }

 private:
  static constexpr std::uint32_t kFree = 0, kHeld = 1, kWaited = 2;  // kWaited: held, and someone may sleep on it
  std::atomic<std::uint32_t> state_{kFree};
};

}  // namespace detail

class Thing : public std::enable_shared_from_this<Thing> {
 public:
  // What `data` is, which says what reading a field it lacks does.
  enum class Origin {
    handle,  // a part of the object: the first such read fetches it
    answer,  // an item of a listing or a comments answer: the field is absent
    whole,   // the whole object: nothing is ever fetched
  };
  // `data` is usually a part of a shared answer; anything but an object
  // reads as an object without fields.
  Thing(RedditPtr reddit, Value data, Origin origin);
  // `fetched`: whether `data` is already the whole object (Origin::whole),
  // or a handle.
  Thing(RedditPtr reddit, Value data, bool fetched);
  // An object known only by a few fields given here (a name, an id): the
  // rest comes with its fetch.
  using Fields = std::vector<std::pair<std::string, std::optional<Value>>>;
  Thing(RedditPtr reddit, Fields fields);
  virtual ~Thing();
  Thing(const Thing&) = delete;
  Thing& operator=(const Thing&) = delete;

  // The exact type, e.g. "Comment".
  virtual const char* type_name() const { return "Thing"; }
  // Reddit's kind prefix ("t1", "t3"...); "" for kinds without fullnames.
  virtual std::string prefix() const { return ""; }

  std::string id() const;
  // prefix + "_" + id, e.g. "t3_abc12".
  std::string fullname() const;

  // Who wrote the item. Posts, comments and messages name a redditor; other
  // items with an "author" field a bare name; kinds nobody writes (a
  // redditor, a subreddit) answer absent without a fetch.
  virtual Author author() const;
  // Seconds since 1970 (UTC) when the item was made.
  double created_utc() const;
  // "moderator", "admin"... when the item is marked so.
  std::optional<std::string> distinguished() const;

  // A copy of the fields held now; never fetches.
  Json json() const;
  // The field, fetching the object once when it is not held; null when
  // Reddit never gave it.
  Value field(std::string_view key) const;
  // Whether the field is held now; never fetches.
  bool has(const std::string& key) const;
  // Changes the held value only (nothing is sent).
  void set_field(const std::string& key, Value value);

  // Fetches the object unless it was fetched before; throws the error of an
  // earlier fetch that failed.
  void fetch() const;
  // Fetches it again, even after a failed fetch; the fields are replaced.
  void refresh();
  bool fetched() const;

  const RedditPtr& reddit() const { return reddit_; }

 protected:
  // The mixins read their item's held fields.
  friend class Votable;
  friend class InboxItem;

  // Fetches the object's JSON; empty when the kind cannot be fetched (the
  // object then keeps what it holds).
  virtual std::optional<Value> load() const;
  // What a fetch does with the JSON `load` gave; by default its fields
  // replace those held, and held fields it lacks stay.
  virtual void absorb(const Value& fresh) const;
  // Fields of the JSON a kind keeps elsewhere (a comment's replies), which
  // read as absent.
  virtual bool hidden(std::string_view key) const { return false; }

  // Typed reads (see the top of this file).
  std::string text(std::string_view key) const;  // null reads ""
  std::optional<std::string> optional_text(std::string_view key) const;
  bool flag(std::string_view key) const;
  std::optional<bool> optional_flag(std::string_view key) const;
  long long integer(std::string_view key) const;  // null reads 0
  std::optional<long long> optional_integer(std::string_view key) const;
  double number(std::string_view key) const;  // null reads 0
  std::optional<double> optional_number(std::string_view key) const;
  Value required(std::string_view key) const;  // MissingField when absent
  Value peek(std::string_view key) const;      // held value or null; never fetches
  std::string held_text(std::string_view key) const;  // MissingField unless held; never fetches

  // The "author" field as a redditor (with its id from "author_fullname"
  // when given); absent for a deleted author.
  Author redditor_author() const;

  RedditPtr reddit_;
  // The object as Reddit gave it, and the fields set or kept on top of it
  // (an empty value there hides a field of data_).
  mutable Value data_;
  mutable std::vector<std::pair<std::string, std::optional<Value>>> changes_;
  mutable std::exception_ptr failed_;  // the error of the last fetch, when it failed
  mutable detail::WordLock data_mutex_;   // guards data_, changes_ and fetched_ for one access
  mutable detail::WordLock fetch_mutex_;  // one fetch of this object at a time
  mutable bool fetched_;
  const bool reads_fetch_;  // a read of a field not held fetches (a handle)

  // Loads and absorbs the object; the caller holds fetch_mutex_. A failure
  // is kept in failed_ and thrown.
  void run_load() const;
  // Throws the error of an earlier fetch that failed, if any.
  void throw_if_failed() const;
  // Whether this thread is inside this object's load right now.
  bool loading_here() const { return loading_thread_.load() == std::this_thread::get_id(); }
  // A part of the object that comes with a fetch of its own (a post's
  // comments, a collection's posts): held once fetched; readers that arrive
  // during the fetch wait for it, and a read from inside the fetch gets none.
  // `read` gives the part when it is held; it runs under `part_mutex`.
  template <class T, class Lock, class Read>
  T fetched_part(Lock& part_mutex, Read read) const {
    auto held = [&]() -> std::optional<T> {
      std::lock_guard lock(part_mutex);
      return read();
    };
    if (auto p = held()) return *p;
    if (loading_here()) return T{};
    {
      std::lock_guard fetching(fetch_mutex_);
      if (auto p = held()) return *p;
      throw_if_failed();
      run_load();
    }
    return held().value_or(T{});
  }

 private:
  // The held field; empty when absent. The caller holds data_mutex_.
  std::optional<Value> lookup(std::string_view key) const;
  // The same without a reference of its own to the answer: for reads that
  // are done before data_mutex_ is let go.
  std::optional<Value> lookup_unowned(std::string_view key) const;
  // `f(value)` on the field, under data_mutex_, after one fetch when the
  // field is not held and the object is a handle; `f(nullptr)` when Reddit
  // never gave it.
  template <class F>
  auto read(std::string_view key, F&& f) const {
    {
      std::lock_guard lock(data_mutex_);
      std::optional<Value> v = lookup_unowned(key);
      if (v || fetched_ || !reads_fetch_) return f(v ? &*v : nullptr);
    }
    if (may_fetch_for(key)) fetch();
    std::lock_guard lock(data_mutex_);
    std::optional<Value> v = lookup_unowned(key);
    return f(v ? &*v : nullptr);
  }
  // Whether a read of `key` may fetch the object on this thread; a refusal
  // (the UI thread) leaves the field absent for this read.
  bool may_fetch_for(std::string_view key) const;
  [[noreturn]] void missing(std::string_view key) const;

  mutable std::atomic<std::thread::id> loading_thread_{};
};

}  // namespace reddit

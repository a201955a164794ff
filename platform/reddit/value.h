#pragma once
// A read-only view of one JSON value from Reddit. Each answer is parsed once
// into an immutable document; every Value taken from it (and every object
// made from it) shares that document, so copying a Value is cheap and the
// document lives until the last one goes. A Value can also hold a small
// nlohmann JSON value made locally (a handle's name, a field set by hand).
//
// Reads never throw for a wrong shape: a missing key, an index out of range
// or a read of the wrong type gives the null Value or the fallback.
//
//   reddit::Value body = session->get("/api/v1/me");
//   std::string name = body["name"].str();                  // "" when absent
//   long long karma = body["link_karma"].integer();         // 0 when absent
//   for (const reddit::Value& child : body["data"]["children"]) ...
//   for (auto [key, v] : body["features"].members()) ...
//   nlohmann::json copy = body.to_json();                   // for cold paths
//
// Integers beyond what a long long holds read saturated (as do floats read
// as integers); NaN reads as 0. An object that names a key twice holds its
// last value only, in every read: [], find, members, size and to_json.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/reddit/fwd.h"

namespace reddit {

class ValueIterator;
class ValueMemberIterator;
class ValueMembers;

class Value {
 public:
  enum class Type { null, boolean, integer, number, string, array, object };

  // The null value.
  Value() noexcept {}
  Value(std::nullptr_t) noexcept {}
  // Holds a copy of a locally made JSON value.
  Value(const Json& json);
  Value(Json&& json);

  // Parses `text` into a document of its own; BadJSON when it is not JSON
  // or nests deeper than kMaxDepth.
  static Value parse(std::string_view text);
  // The deepest nesting of arrays and objects an answer may have.
  static constexpr std::size_t kMaxDepth = 1024;
  // Bytes of the chunks that answers of ordinary size are held in, of the
  // few kept free for the next ones, and of the huge pages that answers of
  // a page's size arrive in, which the heap's own figures leave out.
  static std::size_t chunk_memory() noexcept;

  Type type() const noexcept;
  bool is_null() const noexcept { return type() == Type::null; }
  bool is_bool() const noexcept { return type() == Type::boolean; }
  bool is_number() const noexcept { return type() == Type::integer || type() == Type::number; }
  bool is_integer() const noexcept { return type() == Type::integer; }
  bool is_string() const noexcept { return type() == Type::string; }
  bool is_array() const noexcept { return type() == Type::array; }
  bool is_object() const noexcept { return type() == Type::object; }

  // ---- typed reads: the fallback unless the value has that type ----
  std::string str(std::string_view fallback = {}) const;
  // The string's bytes without a copy; valid while this Value (or any
  // Value of the same document) lives. Empty unless a string.
  std::string_view view() const noexcept;
  bool boolean(bool fallback = false) const noexcept;
  long long integer(long long fallback = 0) const noexcept;
  double number(double fallback = 0) const noexcept;
  std::optional<std::string> optional_str() const;
  std::optional<bool> optional_bool() const noexcept;
  std::optional<long long> optional_integer() const noexcept;
  std::optional<double> optional_number() const noexcept;

  // ---- arrays and objects ----
  // The member `key` of an object; null when absent or not an object.
  Value operator[](std::string_view key) const;
  Value operator[](const char* key) const { return (*this)[std::string_view(key)]; }
  Value operator[](const std::string& key) const { return (*this)[std::string_view(key)]; }
  bool contains(std::string_view key) const;
  // The member `key` even when it is null; empty when absent.
  std::optional<Value> find(std::string_view key) const;
  // The same, holding no reference of its own to the document: valid only
  // while this Value is held unchanged (an object's reads under its lock).
  std::optional<Value> find_unowned(std::string_view key) const;
  // The element `i` of an array; null when out of range or not an array.
  Value at(std::size_t i) const;
  // Elements of an array or members of an object; 0 for anything else.
  std::size_t size() const noexcept;
  bool empty() const noexcept { return size() == 0; }

  // Walks an array's elements (nothing for anything else).
  using iterator = ValueIterator;
  iterator begin() const;
  iterator end() const;
  // Walks an object's members in their order (nothing for anything else).
  ValueMembers members() const;

  // ---- whole values ----
  // Compact JSON text.
  std::string dump() const;
  // A nlohmann copy, for code that edits or stores it.
  Json to_json() const;

 private:
  friend class Document;
  friend class ValueIterator;
  friend class ValueMemberIterator;
  enum class Backing : std::uint8_t { none, document, json };

  // What keeps the bytes alive: a document or a nlohmann root.
  std::shared_ptr<const void> owner_;
  union Node {
    const Json* json;
    struct {
      const void* doc;  // the parsed document
      std::size_t index;  // the value's place in it
    } tape;
  } node_{};
  Backing backing_ = Backing::none;
};

class ValueIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  using pointer = const Value*;
  using reference = const Value&;
  ValueIterator() = default;
  reference operator*() const { return current_; }
  pointer operator->() const { return &current_; }
  ValueIterator& operator++();
  ValueIterator operator++(int) {
    ValueIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const ValueIterator& o) const { return pos_ == o.pos_; }

 private:
  friend class Value;
  ValueIterator(const Value& array, bool at_end);
  void load();
  Value array_;
  std::size_t pos_ = 0, end_ = 0;  // place in the document, or element number
  Value current_;
};

// One member of an object.
struct ValueMember {
  std::string_view key;  // valid while the object lives
  Value value;
};

class ValueMemberIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = ValueMember;
  using difference_type = std::ptrdiff_t;
  using pointer = const ValueMember*;
  using reference = const ValueMember&;
  ValueMemberIterator() = default;
  reference operator*() const { return current_; }
  pointer operator->() const { return &current_; }
  ValueMemberIterator& operator++();
  bool operator==(const ValueMemberIterator& o) const { return pos_ == o.pos_; }

 private:
  friend class ValueMembers;
  ValueMemberIterator(const Value& object, bool at_end);
  void load();
  void skip_hidden();
  Value object_;
  std::size_t pos_ = 0, end_ = 0;  // place in the document, or member number
  Json::const_iterator json_it_{};
  ValueMember current_;
};

// The members of one object; holds the object, so a temporary is safe to walk.
class ValueMembers {
 public:
  ValueMemberIterator begin() const { return ValueMemberIterator(object_, false); }
  ValueMemberIterator end() const { return ValueMemberIterator(object_, true); }

 private:
  friend class Value;
  explicit ValueMembers(Value object) : object_(std::move(object)) {}
  Value object_;
};

inline Value::iterator Value::begin() const { return ValueIterator(*this, false); }
inline Value::iterator Value::end() const { return ValueIterator(*this, true); }
inline ValueMembers Value::members() const { return ValueMembers(*this); }

}  // namespace reddit

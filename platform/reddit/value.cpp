/*
 * Reads one JSON value through one of two backings: a nlohmann tree, or a parsed document whose
 * values are 64-bit words carrying a tag, a member's key id and a payload or a place. Each
 * accessor switches on the backing, then on the nlohmann type or the word's tag, and falls through
 * to null or an empty optional when neither fits. The lookups and the two iterators build child
 * Values that point into the same storage and copy owner_, which keeps that storage alive. A null
 * child gets no backing and no owner, so callers see the same null Value whichever backing it came
 * from.
 */
#include "platform/reddit/value.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "platform/reddit/arena.h"
#include "platform/reddit/document.h"
#include "platform/reddit/parsed_document.h"

namespace reddit {

using namespace detail;

namespace {

long long saturate(double d) {
  if (std::isnan(d)) return 0;
  // 2^63 is exactly representable; anything at or past it saturates.
  if (d >= 9223372036854775808.0) return std::numeric_limits<long long>::max();
  // The comparison is strict because -2^63 itself fits a long long and may go on to the cast.
  if (d < -9223372036854775808.0) return std::numeric_limits<long long>::min();
  return static_cast<long long>(d);
}

// Rebuilds the value at word i as a nlohmann tree, calling itself for each child; the strings are
// copied, so the result does not depend on the document.
Json words_to_json(const void* doc, std::size_t i) {
  const ParsedDocument& d = doc_of(doc);
  std::uint64_t w = word_at(doc, i);
  switch (tag_of(w)) {
    case kTrue: return Json(true);
    case kFalse: return Json(false);
    // The integer is the low kKeyShift bits of the word. Shifting left drops the bits above them,
    // and the signed shift back copies the sign bit down, so a payload of all ones reads as -1.
    case kSmallInt: return Json(static_cast<std::int64_t>(w << (64 - kKeyShift)) >> (64 - kKeyShift));
    case kInt64: return Json(number_as<std::int64_t>(doc, i));
    case kUint64: return Json(number_as<std::uint64_t>(doc, i));
    case kDouble: return Json(number_as<double>(doc, i));
    case kString:
    case kLongString: return Json(std::string(string_at(doc, i)));
    case kArray: {
      // Nesting is bounded by the parser's depth limit.
      Json out = Json::array();
      for (std::size_t j = d.first_of(w), end = j + d.count_of(w); j < end; ++j) out.push_back(words_to_json(doc, j));
      return out;
    }
    case kObject: {
      Json out = Json::object();
      // A container's children are consecutive words, so a start and a count describe them all. A
      // member with key id 0 was overridden by a later one and is left out.
      for (std::size_t j = d.first_of(w), end = j + d.count_of(w); j < end; ++j)
        if (std::uint32_t key = key_of(word_at(doc, j))) out[std::string(d.key_text(key))] = words_to_json(doc, j);
      return out;
    }
    default: return Json(nullptr);
  }
}

}  // namespace

// ---- Value ----

Value::Value(const Json& json) : Value(Json(json)) {}

// A null leaves the Value without backing, as the default constructor does. Otherwise the JSON
// moves into a shared heap object, whose address stays the same however often the Value is copied
// or moved, so node_.json can be a plain pointer.
Value::Value(Json&& json) {
  if (json.is_null()) return;
  auto owned = std::make_shared<const Json>(std::move(json));
  node_.json = owned.get();
  owner_ = std::move(owned);
  backing_ = Backing::json;
}

Value Value::parse(std::string_view text) { return Document::parse(Body(text)); }

std::size_t Value::chunk_memory() noexcept { return arena_bytes(); }

// Signed, unsigned and small integers all report as integer. A number stored as a double reports
// as number even when it has no fraction, so callers wanting either should ask is_number().
Value::Type Value::type() const noexcept {
  switch (backing_) {
    case Backing::none: return Type::null;
    case Backing::json:
      switch (node_.json->type()) {
        case Json::value_t::boolean: return Type::boolean;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return Type::integer;
        case Json::value_t::number_float: return Type::number;
        case Json::value_t::string: return Type::string;
        case Json::value_t::array: return Type::array;
        case Json::value_t::object: return Type::object;
        default: return Type::null;
      }
    case Backing::document:
      switch (tag_of(word_at(node_.tape.doc, node_.tape.index))) {
        case kTrue:
        case kFalse: return Type::boolean;
        case kSmallInt:
        case kInt64:
        case kUint64: return Type::integer;
        case kDouble: return Type::number;
        case kString:
        case kLongString: return Type::string;
        case kArray: return Type::array;
        case kObject: return Type::object;
        default: return Type::null;
      }
  }
  return Type::null;
}

// An empty string and a value that is not a string both give an empty view; is_string() tells them
// apart.
std::string_view Value::view() const noexcept {
  if (backing_ == Backing::json)
    return node_.json->is_string() ? std::string_view(node_.json->get_ref<const std::string&>()) : std::string_view();
  if (backing_ == Backing::document && is_text(word_at(node_.tape.doc, node_.tape.index)))
    return string_at(node_.tape.doc, node_.tape.index);
  return {};
}

// The type is tested rather than the emptiness of view(), so a present but empty string is
// returned as it is and does not turn into the fallback.
std::string Value::str(std::string_view fallback) const {
  return is_string() ? std::string(view()) : std::string(fallback);
}

std::optional<std::string> Value::optional_str() const {
  if (!is_string()) return std::nullopt;
  return std::string(view());
}

// Only true and false count: the number 1 or the string "true" gives an empty optional, and
// boolean() then returns its fallback.
std::optional<bool> Value::optional_bool() const noexcept {
  if (backing_ == Backing::json) {
    if (node_.json->is_boolean()) return node_.json->get<bool>();
    return std::nullopt;
  }
  if (backing_ == Backing::document) {
    Tag t = tag_of(word_at(node_.tape.doc, node_.tape.index));
    if (t == kTrue) return true;
    if (t == kFalse) return false;
  }
  return std::nullopt;
}

bool Value::boolean(bool fallback) const noexcept { return optional_bool().value_or(fallback); }

std::optional<long long> Value::optional_integer() const noexcept {
  constexpr auto kMax = std::numeric_limits<long long>::max();
  if (backing_ == Backing::json) {
    const Json& j = *node_.json;
    // The unsigned test must come first, since nlohmann's is_number_integer() is also true for
    // unsigned numbers. Taken by the signed branch, 2^63 would wrap to a negative number; here it
    // becomes 2^63 - 1.
    if (j.is_number_unsigned()) {
      auto u = j.get<std::uint64_t>();
      return u > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<long long>(u);
    }
    if (j.is_number_integer()) return j.get<long long>();
    if (j.is_number_float()) return saturate(j.get<double>());
    return std::nullopt;
  }
  if (backing_ == Backing::document) {
    const void* d = node_.tape.doc;
    std::size_t i = node_.tape.index;
    std::uint64_t w = word_at(d, i);
    switch (tag_of(w)) {
      case kSmallInt: return static_cast<std::int64_t>(w << (64 - kKeyShift)) >> (64 - kKeyShift);
      case kInt64: return number_as<std::int64_t>(d, i);
      case kUint64: {
        auto u = number_as<std::uint64_t>(d, i);
        return u > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<long long>(u);
      }
      case kDouble: return saturate(number_as<double>(d, i));
      default: break;
    }
  }
  return std::nullopt;
}

long long Value::integer(long long fallback) const noexcept { return optional_integer().value_or(fallback); }

std::optional<double> Value::optional_number() const noexcept {
  if (backing_ == Backing::json) {
    if (node_.json->is_number()) return node_.json->get<double>();
    return std::nullopt;
  }
  if (backing_ == Backing::document) {
    const void* d = node_.tape.doc;
    std::size_t i = node_.tape.index;
    switch (tag_of(word_at(d, i))) {
      case kSmallInt:
      // The dereference cannot fail, because optional_integer() has a value for both of these
      // tags.
      case kInt64: return static_cast<double>(*optional_integer());
      // Read directly and not through optional_integer(), which would cap it: 2^64 - 1 would come
      // out as about half its size.
      case kUint64: return static_cast<double>(number_as<std::uint64_t>(d, i));
      case kDouble: return number_as<double>(d, i);
      default: break;
    }
  }
  return std::nullopt;
}

double Value::number(double fallback) const noexcept { return optional_number().value_or(fallback); }

// Adds the owner that find_unowned() leaves out, so the result may outlive this Value. A null
// result points at nothing and needs none.
std::optional<Value> Value::find(std::string_view key) const {
  std::optional<Value> v = find_unowned(key);
  if (v && v->backing_ != Backing::none) v->owner_ = owner_;
  return v;
}

// Has three outcomes: an empty optional when the key is absent or this is no object, a null Value
// when the member is there but null, and otherwise a Value pointing at the member without an
// owner.
std::optional<Value> Value::find_unowned(std::string_view key) const {
  Value out;
  if (backing_ == Backing::json) {
    const Json& j = *node_.json;
    if (!j.is_object()) return std::nullopt;
    auto it = j.find(key);
    if (it == j.end()) return std::nullopt;
    if (it->is_null()) return out;
    out.node_.json = &*it;
    out.backing_ = Backing::json;
    return out;
  }
  if (backing_ != Backing::document) return std::nullopt;
  const ParsedDocument& d = doc_of(node_.tape.doc);
  std::uint64_t w = d.words.data()[node_.tape.index];
  if (tag_of(w) != kObject) return std::nullopt;
  // Keys are compared by their id in the document, not by text. Id 0 means that the document has
  // no such key, so the object need not be searched; it also marks overridden members, which
  // therefore can never match here.
  std::uint32_t id = d.find_key(key);
  if (id == 0) return std::nullopt;
  const std::size_t first = d.first_of(w), count = d.count_of(w);
  const std::uint64_t* members = d.words.data() + first;
  // Where the key sat in the last object that held it, then outward from
  // there: objects of one kind that differ by a field or two hold it a
  // place or two apart.
  std::size_t j = std::min(static_cast<std::size_t>(d.tables.places[id]), count);
  // A remembered place past this object's end was clamped to count, which must be ruled out before
  // members[j] is read.
  if (j == count || key_of(members[j]) != id) {
    // Steps up and down in turn until both ends are reached. With five members and a start at 2
    // the order is 3, 1, 4, 0; with a clamped start of 5 it is 4, 3, 2, 1, 0. Each bound is tested
    // before its index moves, so no read leaves the object.
    std::size_t up = j, down = j;
    for (;;) {
      if (up + 1 < count && key_of(members[++up]) == id) {
        j = up;
        break;
      }
      if (down > 0 && key_of(members[--down]) == id) {
        j = down;
        break;
      }
      if (up + 1 >= count && down == 0) return std::nullopt;
    }
  }
  if (tag_of(members[j]) == kNull) return out;
  out.node_.tape = {node_.tape.doc, first + j};
  out.backing_ = Backing::document;
  return out;
}

// Folds an absent member and a null one into the same null Value; use find() or contains() where
// the difference matters.
Value Value::operator[](std::string_view key) const {
  std::optional<Value> v = find(key);
  return v ? std::move(*v) : Value();
}

bool Value::contains(std::string_view key) const { return find(key).has_value(); }

Value Value::at(std::size_t i) const {
  Value out;
  if (backing_ == Backing::json) {
    const Json& j = *node_.json;
    // The bounds test has to precede j[i], because nlohmann's const operator[] does not check the
    // index.
    if (!j.is_array() || i >= j.size() || j[i].is_null()) return out;
    out.owner_ = owner_;
    out.node_.json = &j[i];
    out.backing_ = Backing::json;
    return out;
  }
  if (backing_ != Backing::document) return out;
  const ParsedDocument& d = doc_of(node_.tape.doc);
  std::uint64_t w = d.words.data()[node_.tape.index];
  if (tag_of(w) != kArray || i >= d.count_of(w)) return out;
  // Elements lie side by side, so any index is reached in one step.
  std::size_t at = d.first_of(w) + i;
  if (tag_of(d.words.data()[at]) == kNull) return out;
  out.owner_ = owner_;
  out.node_.tape = {node_.tape.doc, at};
  out.backing_ = Backing::document;
  return out;
}

std::size_t Value::size() const noexcept {
  if (backing_ == Backing::json)
    return node_.json->is_array() || node_.json->is_object() ? node_.json->size() : 0;
  if (backing_ != Backing::document) return 0;
  const ParsedDocument& d = doc_of(node_.tape.doc);
  std::uint64_t w = d.words.data()[node_.tape.index];
  if (!is_container(w)) return 0;
  std::size_t count = d.count_of(w);
  // Overridden members still occupy words and are part of count. Only an object in a document
  // flagged hidden_members needs the walk below: {"a":1,"b":2,"a":3} has three words but a size of
  // 2.
  if (tag_of(w) == kArray || !d.hidden_members) return count;
  std::size_t n = 0;
  for (std::size_t j = d.first_of(w), end = j + count; j < end; ++j) n += key_of(d.words.data()[j]) != 0;
  return n;
}

std::string Value::dump() const { return to_json().dump(); }

Json Value::to_json() const {
  if (backing_ == Backing::json) return *node_.json;
  if (backing_ == Backing::document) return words_to_json(node_.tape.doc, node_.tape.index);
  return nullptr;
}

// ---- iteration ----

ValueIterator::ValueIterator(const Value& array, bool at_end) {
  // For anything but an array pos_ and end_ both stay 0, so begin equals end and a loop runs no
  // turns.
  if (array.backing_ == Value::Backing::json) {
    if (!array.node_.json->is_array()) return;
    array_ = array;
    end_ = array.node_.json->size();
    pos_ = at_end ? end_ : 0;
  } else if (array.backing_ == Value::Backing::document) {
    const ParsedDocument& d = doc_of(array.node_.tape.doc);
    std::uint64_t w = d.words.data()[array.node_.tape.index];
    if (tag_of(w) != kArray) return;
    array_ = array;
    // Here positions are word indexes in the whole document, while the JSON branch counts from 0.
    // Equality compares positions alone, so only iterators of the same array may be compared.
    end_ = d.first_of(w) + d.count_of(w);
    pos_ = at_end ? end_ : d.first_of(w);
  }
  load();
}

void ValueIterator::load() {
  // Cleared first, so that a null element, or the end position, shows the null Value and not the
  // element before it.
  current_ = Value();
  if (pos_ >= end_) return;
  if (array_.backing_ == Value::Backing::json) {
    const Json& e = (*array_.node_.json)[pos_];
    if (e.is_null()) return;
    current_.owner_ = array_.owner_;
    current_.node_.json = &e;
    current_.backing_ = Value::Backing::json;
  } else {
    if (tag_of(word_at(array_.node_.tape.doc, pos_)) == kNull) return;
    current_.owner_ = array_.owner_;
    current_.node_.tape = {array_.node_.tape.doc, pos_};
    current_.backing_ = Value::Backing::document;
  }
}

ValueIterator& ValueIterator::operator++() {
  if (pos_ < end_) {
    ++pos_;
    load();
  }
  return *this;
}

ValueMemberIterator::ValueMemberIterator(const Value& object, bool at_end) {
  if (object.backing_ == Value::Backing::json) {
    if (!object.node_.json->is_object()) return;
    object_ = object;
    end_ = object.node_.json->size();
    pos_ = at_end ? end_ : 0;
    // pos_ serves equality and the end test, while json_it_ reaches the member; the two must
    // advance together.
    json_it_ = at_end ? object.node_.json->end() : object.node_.json->begin();
  } else if (object.backing_ == Value::Backing::document) {
    const ParsedDocument& d = doc_of(object.node_.tape.doc);
    std::uint64_t w = d.words.data()[object.node_.tape.index];
    if (tag_of(w) != kObject) return;
    object_ = object;
    end_ = d.first_of(w) + d.count_of(w);
    pos_ = at_end ? end_ : d.first_of(w);
    // The first member may itself be overridden, so begin has to move to the first visible one.
    // The end position is not affected.
    skip_hidden();
  }
  load();
}

void ValueMemberIterator::skip_hidden() {
  // A member without a key was overridden by a later one of the same key.
  const void* d = object_.node_.tape.doc;
  while (pos_ < end_ && key_of(word_at(d, pos_)) == 0) ++pos_;
}

void ValueMemberIterator::load() {
  current_ = ValueMember{};
  if (pos_ >= end_) return;
  if (object_.backing_ == Value::Backing::json) {
    current_.key = json_it_.key();
    const Json& v = json_it_.value();
    // The key is already set by now, so a null member is still visited, with its name and a null
    // value.
    if (v.is_null()) return;
    current_.value.owner_ = object_.owner_;
    current_.value.node_.json = &v;
    current_.value.backing_ = Value::Backing::json;
  } else {
    const void* d = object_.node_.tape.doc;
    std::uint64_t m = word_at(d, pos_);
    current_.key = doc_of(d).key_text(key_of(m));
    if (tag_of(m) == kNull) return;
    current_.value.owner_ = object_.owner_;
    current_.value.node_.tape = {d, pos_};
    current_.value.backing_ = Value::Backing::document;
  }
}

// Stepping at the end does nothing. In a document, {"a":1,"b":2,"a":3} is walked as b, then the
// later a.
ValueMemberIterator& ValueMemberIterator::operator++() {
  if (pos_ < end_) {
    if (object_.backing_ == Value::Backing::json) {
      ++pos_;
      ++json_it_;
    } else {
      ++pos_;
      skip_hidden();
    }
    load();
  }
  return *this;
}

}  // namespace reddit

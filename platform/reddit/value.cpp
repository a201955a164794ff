#include "platform/reddit/value.h"

#include <simdjson.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "platform/reddit/document.h"
#include "platform/reddit/errors.h"

namespace reddit {

namespace {

namespace sj = simdjson;
using sj::internal::tape_ref;
using sj::internal::tape_type;

static_assert(Body::kPadding >= sj::SIMDJSON_PADDING);

// A parsed answer. Its buffers are trimmed to what the parse used.
struct ParsedDocument {
  sj::dom::document doc;
};

const sj::dom::document* doc_of(const void* p) { return static_cast<const sj::dom::document*>(p); }

tape_ref ref(const void* doc, std::size_t index) { return tape_ref(doc_of(doc), index); }

// A count the tape saturated is counted by walking.
std::size_t scope_size(const tape_ref& t) {
  std::size_t n = t.scope_count();
  if (n < sj::internal::JSON_COUNT_MASK) return n;
  bool object = t.tape_ref_type() == tape_type::START_OBJECT;
  n = 0;
  std::size_t end = t.matching_brace_index() - 1;
  for (std::size_t i = t.json_index + 1; i < end; ++n) {
    if (object) ++i;  // the key
    i = ref(t.doc, i).after_element();
  }
  return n;
}

long long saturate(double d) {
  if (std::isnan(d)) return 0;
  // 2^63 is exactly representable; anything at or past it saturates.
  if (d >= 9223372036854775808.0) return std::numeric_limits<long long>::max();
  if (d < -9223372036854775808.0) return std::numeric_limits<long long>::min();
  return static_cast<long long>(d);
}

Json tape_to_json(const void* doc, std::size_t index);

Json tape_to_json(const void* doc, std::size_t index) {
  tape_ref t = ref(doc, index);
  switch (t.tape_ref_type()) {
    case tape_type::STRING: return Json(std::string(t.get_string_view()));
    case tape_type::INT64: return Json(t.next_tape_value<int64_t>());
    case tape_type::UINT64: return Json(t.next_tape_value<uint64_t>());
    case tape_type::DOUBLE: return Json(t.next_tape_value<double>());
    case tape_type::TRUE_VALUE: return Json(true);
    case tape_type::FALSE_VALUE: return Json(false);
    case tape_type::START_ARRAY: {
      // Nesting is bounded by the parser's depth limit.
      Json out = Json::array();
      std::size_t end = t.matching_brace_index() - 1;
      for (std::size_t i = index + 1; i < end; i = ref(doc, i).after_element()) out.push_back(tape_to_json(doc, i));
      return out;
    }
    case tape_type::START_OBJECT: {
      Json out = Json::object();
      std::size_t end = t.matching_brace_index() - 1;
      for (std::size_t i = index + 1; i < end; i = ref(doc, i + 1).after_element())
        out[std::string(ref(doc, i).get_string_view())] = tape_to_json(doc, i + 1);
      return out;
    }
    default: return Json(nullptr);
  }
}

}  // namespace

// ---- Body ----

Body::Body(std::string_view text) {
  if (!append(text.data(), text.size())) throw std::bad_alloc();
}

Body::~Body() { std::free(data_); }

Body::Body(Body&& o) noexcept : data_(o.data_), size_(o.size_), capacity_(o.capacity_) {
  o.data_ = nullptr;
  o.size_ = o.capacity_ = 0;
}

Body& Body::operator=(Body&& o) noexcept {
  if (this != &o) {
    std::free(data_);
    data_ = o.data_;
    size_ = o.size_;
    capacity_ = o.capacity_;
    o.data_ = nullptr;
    o.size_ = o.capacity_ = 0;
  }
  return *this;
}

bool Body::grow_to(std::size_t capacity) {
  if (capacity > std::numeric_limits<std::size_t>::max() - kPadding) return false;
  char* p = static_cast<char*>(std::realloc(data_, capacity + kPadding));
  if (!p) return false;
  data_ = p;
  capacity_ = capacity;
  // The padding is read by the parser; keep it defined.
  std::memset(data_ + capacity_, 0, kPadding);
  return true;
}

bool Body::reserve(std::size_t n) { return n <= capacity_ || grow_to(n); }

bool Body::append(const char* data, std::size_t n) {
  if (n > capacity_ - size_) {
    std::size_t want = std::max(size_ + n, capacity_ < 4096 ? std::size_t(4096) : capacity_ * 2);
    if (want < size_ + n || !grow_to(want)) return false;
  }
  if (n) std::memcpy(data_ + size_, data, n);
  size_ += n;
  return true;
}

// ---- Document ----

Value Document::parse(const Body& body) {
  auto owned = std::make_shared<ParsedDocument>();
  {
    sj::dom::parser parser;
    // The parser counts the document itself as a level.
    if (parser.allocate(body.size(), Value::kMaxDepth + 1) != sj::SUCCESS)
      throw BadJSON("Reddit's answer was too large to read");
    auto root = parser.parse_into_document(owned->doc, body.data(), body.size(), false);
    if (root.error() != sj::SUCCESS) {
      std::string why = "Reddit's answer was not valid JSON";
      switch (root.error()) {
        case sj::DEPTH_ERROR: why += " (nested deeper than " + std::to_string(Value::kMaxDepth) + " levels)"; break;
        case sj::UTF8_ERROR: why += " (not UTF-8)"; break;
        case sj::NUMBER_ERROR: why += " (a number out of range)"; break;
        case sj::MEMALLOC: why = "Reddit's answer was too large to hold"; break;
        default: break;
      }
      throw BadJSON(why);
    }
  }
  Value v;
  v.node_.tape.doc = &owned->doc;
  v.node_.tape.index = 1;  // the root word comes first
  v.owner_ = std::move(owned);
  v.backing_ = Value::Backing::document;
  return v;
}

// ---- Value ----

Value::Value(const Json& json) : Value(Json(json)) {}

Value::Value(Json&& json) {
  if (json.is_null()) return;
  auto owned = std::make_shared<const Json>(std::move(json));
  node_.json = owned.get();
  owner_ = std::move(owned);
  backing_ = Backing::json;
}

Value Value::parse(std::string_view text) { return Document::parse(Body(text)); }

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
      switch (ref(node_.tape.doc, node_.tape.index).tape_ref_type()) {
        case tape_type::TRUE_VALUE:
        case tape_type::FALSE_VALUE: return Type::boolean;
        case tape_type::INT64:
        case tape_type::UINT64: return Type::integer;
        case tape_type::DOUBLE: return Type::number;
        case tape_type::STRING: return Type::string;
        case tape_type::START_ARRAY: return Type::array;
        case tape_type::START_OBJECT: return Type::object;
        default: return Type::null;
      }
  }
  return Type::null;
}

std::string_view Value::view() const noexcept {
  if (backing_ == Backing::json)
    return node_.json->is_string() ? std::string_view(node_.json->get_ref<const std::string&>()) : std::string_view();
  if (backing_ == Backing::document) {
    tape_ref t = ref(node_.tape.doc, node_.tape.index);
    if (t.tape_ref_type() == tape_type::STRING) return t.get_string_view();
  }
  return {};
}

std::string Value::str(std::string_view fallback) const {
  return is_string() ? std::string(view()) : std::string(fallback);
}

std::optional<std::string> Value::optional_str() const {
  if (!is_string()) return std::nullopt;
  return std::string(view());
}

std::optional<bool> Value::optional_bool() const noexcept {
  if (backing_ == Backing::json) {
    if (node_.json->is_boolean()) return node_.json->get<bool>();
    return std::nullopt;
  }
  if (backing_ == Backing::document) {
    tape_ref t = ref(node_.tape.doc, node_.tape.index);
    if (t.is_true()) return true;
    if (t.is_false()) return false;
  }
  return std::nullopt;
}

bool Value::boolean(bool fallback) const noexcept { return optional_bool().value_or(fallback); }

std::optional<long long> Value::optional_integer() const noexcept {
  constexpr auto kMax = std::numeric_limits<long long>::max();
  if (backing_ == Backing::json) {
    const Json& j = *node_.json;
    if (j.is_number_unsigned()) {
      auto u = j.get<std::uint64_t>();
      return u > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<long long>(u);
    }
    if (j.is_number_integer()) return j.get<long long>();
    if (j.is_number_float()) return saturate(j.get<double>());
    return std::nullopt;
  }
  if (backing_ == Backing::document) {
    tape_ref t = ref(node_.tape.doc, node_.tape.index);
    switch (t.tape_ref_type()) {
      case tape_type::INT64: return t.next_tape_value<int64_t>();
      case tape_type::UINT64: {
        auto u = t.next_tape_value<uint64_t>();
        return u > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<long long>(u);
      }
      case tape_type::DOUBLE: return saturate(t.next_tape_value<double>());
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
    tape_ref t = ref(node_.tape.doc, node_.tape.index);
    switch (t.tape_ref_type()) {
      case tape_type::INT64: return static_cast<double>(t.next_tape_value<int64_t>());
      case tape_type::UINT64: return static_cast<double>(t.next_tape_value<uint64_t>());
      case tape_type::DOUBLE: return t.next_tape_value<double>();
      default: break;
    }
  }
  return std::nullopt;
}

double Value::number(double fallback) const noexcept { return optional_number().value_or(fallback); }

std::optional<Value> Value::find(std::string_view key) const {
  Value out;
  if (backing_ == Backing::json) {
    const Json& j = *node_.json;
    if (!j.is_object()) return std::nullopt;
    auto it = j.find(key);
    if (it == j.end()) return std::nullopt;
    if (it->is_null()) return out;
    out.owner_ = owner_;
    out.node_.json = &*it;
    out.backing_ = Backing::json;
    return out;
  }
  if (backing_ != Backing::document) return std::nullopt;
  tape_ref t = ref(node_.tape.doc, node_.tape.index);
  if (t.tape_ref_type() != tape_type::START_OBJECT) return std::nullopt;
  std::size_t end = t.matching_brace_index() - 1;
  for (std::size_t i = node_.tape.index + 1; i < end;) {
    tape_ref k = ref(node_.tape.doc, i);
    if (k.get_string_length() == key.size() && std::memcmp(k.get_c_str(), key.data(), key.size()) == 0) {
      if (ref(node_.tape.doc, i + 1).is_null_on_tape()) return out;
      out.owner_ = owner_;
      out.node_.tape = {node_.tape.doc, i + 1};
      out.backing_ = Backing::document;
      return out;
    }
    i = ref(node_.tape.doc, i + 1).after_element();
  }
  return std::nullopt;
}

Value Value::operator[](std::string_view key) const {
  std::optional<Value> v = find(key);
  return v ? std::move(*v) : Value();
}

bool Value::contains(std::string_view key) const { return find(key).has_value(); }

Value Value::at(std::size_t i) const {
  Value out;
  if (backing_ == Backing::json) {
    const Json& j = *node_.json;
    if (!j.is_array() || i >= j.size() || j[i].is_null()) return out;
    out.owner_ = owner_;
    out.node_.json = &j[i];
    out.backing_ = Backing::json;
    return out;
  }
  std::size_t n = 0;
  for (auto it = begin(); it != end(); ++it, ++n)
    if (n == i) return *it;
  return out;
}

std::size_t Value::size() const noexcept {
  if (backing_ == Backing::json)
    return node_.json->is_array() || node_.json->is_object() ? node_.json->size() : 0;
  if (backing_ != Backing::document) return 0;
  tape_ref t = ref(node_.tape.doc, node_.tape.index);
  auto type = t.tape_ref_type();
  if (type != tape_type::START_ARRAY && type != tape_type::START_OBJECT) return 0;
  return scope_size(t);
}

std::string Value::dump() const { return to_json().dump(); }

Json Value::to_json() const {
  if (backing_ == Backing::json) return *node_.json;
  if (backing_ == Backing::document) return tape_to_json(node_.tape.doc, node_.tape.index);
  return nullptr;
}

// ---- iteration ----

ValueIterator::ValueIterator(const Value& array, bool at_end) {
  if (array.backing_ == Value::Backing::json) {
    if (!array.node_.json->is_array()) return;
    array_ = array;
    end_ = array.node_.json->size();
    pos_ = at_end ? end_ : 0;
  } else if (array.backing_ == Value::Backing::document) {
    tape_ref t = ref(array.node_.tape.doc, array.node_.tape.index);
    if (t.tape_ref_type() != tape_type::START_ARRAY) return;
    array_ = array;
    end_ = t.matching_brace_index() - 1;
    pos_ = at_end ? end_ : array.node_.tape.index + 1;
  }
  load();
}

void ValueIterator::load() {
  current_ = Value();
  if (pos_ >= end_) return;
  if (array_.backing_ == Value::Backing::json) {
    const Json& e = (*array_.node_.json)[pos_];
    if (e.is_null()) return;
    current_.owner_ = array_.owner_;
    current_.node_.json = &e;
    current_.backing_ = Value::Backing::json;
  } else {
    if (ref(array_.node_.tape.doc, pos_).is_null_on_tape()) return;
    current_.owner_ = array_.owner_;
    current_.node_.tape = {array_.node_.tape.doc, pos_};
    current_.backing_ = Value::Backing::document;
  }
}

ValueIterator& ValueIterator::operator++() {
  if (pos_ < end_) {
    pos_ = array_.backing_ == Value::Backing::json ? pos_ + 1 : ref(array_.node_.tape.doc, pos_).after_element();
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
    json_it_ = at_end ? object.node_.json->end() : object.node_.json->begin();
  } else if (object.backing_ == Value::Backing::document) {
    tape_ref t = ref(object.node_.tape.doc, object.node_.tape.index);
    if (t.tape_ref_type() != tape_type::START_OBJECT) return;
    object_ = object;
    end_ = t.matching_brace_index() - 1;
    pos_ = at_end ? end_ : object.node_.tape.index + 1;
  }
  load();
}

void ValueMemberIterator::load() {
  current_ = ValueMember{};
  if (pos_ >= end_) return;
  if (object_.backing_ == Value::Backing::json) {
    current_.key = json_it_.key();
    const Json& v = json_it_.value();
    if (v.is_null()) return;
    current_.value.owner_ = object_.owner_;
    current_.value.node_.json = &v;
    current_.value.backing_ = Value::Backing::json;
  } else {
    current_.key = ref(object_.node_.tape.doc, pos_).get_string_view();
    if (ref(object_.node_.tape.doc, pos_ + 1).is_null_on_tape()) return;
    current_.value.owner_ = object_.owner_;
    current_.value.node_.tape = {object_.node_.tape.doc, pos_ + 1};
    current_.value.backing_ = Value::Backing::document;
  }
}

ValueMemberIterator& ValueMemberIterator::operator++() {
  if (pos_ < end_) {
    if (object_.backing_ == Value::Backing::json) {
      ++pos_;
      ++json_it_;
    } else {
      pos_ = ref(object_.node_.tape.doc, pos_ + 1).after_element();
    }
    load();
  }
  return *this;
}

}  // namespace reddit

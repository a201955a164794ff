#pragma once
// A shared value that any thread may read or write. Every single access
// (read, write, append, removal, one update) takes the field's own lock for
// that access only; no lock is ever held across two accesses or while the
// caller does other work.

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace appglobals {

template <class T>
class Field {
 public:
  using value_type = T;

  Field() = default;
  explicit Field(T value) : value_(std::move(value)) {}
  Field(const Field&) = delete;
  Field& operator=(const Field&) = delete;

  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  Field& operator=(T value) {
    set(std::move(value));
    return *this;
  }
  // Swaps in a new value and hands back the old one, as one access.
  T exchange(T value) {
    std::lock_guard lock(mutex_);
    std::swap(value_, value);
    return value;
  }
  // One read-modify-write access. `f` runs under the lock, so it must be
  // short and must not touch other fields, the UI or the network.
  template <class F>
  auto update(F&& f) {
    std::lock_guard lock(mutex_);
    return f(value_);
  }
  template <class F>
  auto read(F&& f) const {
    std::lock_guard lock(mutex_);
    return f(static_cast<const T&>(value_));
  }

 protected:
  mutable std::mutex mutex_;
  T value_{};
};

// A value set once (or seldom) and read by many, such as a document read
// at start-up: every reader shares the one copy, which is never changed
// once set, instead of taking a copy of its own. Null until set.
template <class T>
class SharedField {
 public:
  using value_type = T;

  SharedField() = default;
  SharedField(const SharedField&) = delete;
  SharedField& operator=(const SharedField&) = delete;

  std::shared_ptr<const T> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(std::shared_ptr<const T> value) {
    {
      std::lock_guard lock(mutex_);
      std::swap(value_, value);
    }
    // The old value, when this was its last holder, goes here, outside the
    // lock.
  }
  void set(T value) { set(std::make_shared<const T>(std::move(value))); }
  void set(std::nullopt_t) { set(std::shared_ptr<const T>()); }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const T> value_;
};

template <class T>
class ListField : public Field<std::vector<T>> {
  using Base = Field<std::vector<T>>;

 public:
  using Base::Base;
  using Base::operator=;
  ListField(std::initializer_list<T> items) : Base(std::vector<T>(items)) {}

  void append(T item) {
    this->update([&](std::vector<T>& v) { v.push_back(std::move(item)); });
  }
  std::size_t size() const {
    return this->read([](const std::vector<T>& v) { return v.size(); });
  }
  bool empty() const { return size() == 0; }
  std::optional<T> at(std::size_t i) const {
    return this->read([&](const std::vector<T>& v) -> std::optional<T> {
      if (i < v.size()) return v[i];
      return std::nullopt;
    });
  }
  bool contains(const T& item) const {
    return this->read([&](const std::vector<T>& v) {
      return std::find(v.begin(), v.end(), item) != v.end();
    });
  }
  // Removes the first entry equal to `item`; false when there was none.
  bool remove_first(const T& item) {
    return this->update([&](std::vector<T>& v) {
      auto it = std::find(v.begin(), v.end(), item);
      if (it == v.end()) return false;
      v.erase(it);
      return true;
    });
  }
  template <class Pred>
  std::size_t remove_if(Pred pred) {
    return this->update([&](std::vector<T>& v) {
      auto it = std::remove_if(v.begin(), v.end(), pred);
      auto n = static_cast<std::size_t>(v.end() - it);
      v.erase(it, v.end());
      return n;
    });
  }
  void clear() { this->set({}); }
};

template <class K, class V>
class MapField : public Field<std::map<K, V>> {
  using Base = Field<std::map<K, V>>;

 public:
  using Base::Base;
  using Base::operator=;

  std::optional<V> find(const K& key) const {
    return this->read([&](const std::map<K, V>& m) -> std::optional<V> {
      auto it = m.find(key);
      if (it == m.end()) return std::nullopt;
      return it->second;
    });
  }
  void put(const K& key, V value) {
    this->update([&](std::map<K, V>& m) { m[key] = std::move(value); });
  }
  bool erase(const K& key) {
    return this->update([&](std::map<K, V>& m) { return m.erase(key) > 0; });
  }
  std::size_t size() const {
    return this->read([](const std::map<K, V>& m) { return m.size(); });
  }
  void clear() { this->set({}); }
};

}  // namespace appglobals

#include "platform/reddit/listing.h"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "platform/reddit/json_guard.h"
#include "platform/reddit/kinds_detail.h"
#include "platform/reddit/paths.h"
#include "platform/reddit/reddit.h"

namespace reddit {

namespace {
using detail::kPageMax;

bool one_of(const std::string& s, std::initializer_list<const char*> options) {
  for (const char* o : options)
    if (s == o) return true;
  return false;
}
}  // namespace

namespace detail {

bool NameSet::insert(std::string_view name) {
  if (name.size() >= 255 || text_.size() + 1 + name.size() >= UINT32_MAX) return long_.emplace(name).second;
  if ((count_ + 1) * 2 > slots_.size()) grow();
  std::size_t mask = slots_.size() - 1;
  std::size_t i = std::hash<std::string_view>{}(name) & mask;
  for (; slots_[i]; i = (i + 1) & mask)
    if (at(slots_[i]) == name) return false;
  text_ += static_cast<char>(name.size());
  slots_[i] = static_cast<std::uint32_t>(text_.size());
  text_ += name;
  ++count_;
  return true;
}

bool NameSet::contains(std::string_view name) const {
  // A name went to long_ when it was long or the text had no room left.
  if (!long_.empty() && long_.count(std::string(name))) return true;
  if (name.size() >= 255 || slots_.empty()) return false;
  std::size_t mask = slots_.size() - 1;
  for (std::size_t i = std::hash<std::string_view>{}(name) & mask; slots_[i]; i = (i + 1) & mask)
    if (at(slots_[i]) == name) return true;
  return false;
}

void NameSet::grow() {
  std::vector<std::uint32_t> bigger(std::max<std::size_t>(64, slots_.size() * 2), 0);
  std::size_t mask = bigger.size() - 1;
  for (std::uint32_t slot : slots_) {
    if (!slot) continue;
    std::size_t i = std::hash<std::string_view>{}(at(slot)) & mask;
    while (bigger[i]) i = (i + 1) & mask;
    bigger[i] = slot;
  }
  slots_.swap(bigger);
}

}  // namespace detail

Listing::Listing(RedditPtr reddit, std::string path, ListingParams params, Maker maker)
    : reddit_(std::move(reddit)), path_(std::move(path)), params_(std::move(params)), maker_(std::move(maker)) {
  if (params_.limit && *params_.limit < 0) params_.limit = 0;
}

void Listing::skip(const std::vector<ThingPtr>& shown) {
  std::lock_guard lock(mutex_);
  for (const ThingPtr& item : shown) {
    std::string name = item ? detail::listing_key(*item) : std::string();
    if (!name.empty()) yielded_names_.insert(name);
  }
}

std::optional<std::string> Listing::after() const {
  std::lock_guard lock(mutex_);
  return after_;
}

bool Listing::fetch_page() {
  if (done_) return false;
  if (started_ && (!after_ || !params_.limit)) {
    // No cursor left, or a walk without a limit: one page in Reddit's own
    // size and no more.
    done_ = true;
    return false;
  }
  if (params_.limit && yielded_ >= static_cast<std::size_t>(*params_.limit)) {
    done_ = true;
    return false;
  }
  Params query;
  for (const auto& kv : params_.params)
    if (!(started_ && kv.first == "after")) query.push_back(kv);
  if (started_) query.emplace_back("after", *after_);
  std::size_t asked = kPageMax;
  if (params_.limit) {
    asked = std::min(static_cast<std::size_t>(*params_.limit) - yielded_, kPageMax);
    query.emplace_back("limit", std::to_string(asked));
  }
  Value body = reddit_->get_page(path_, query, asked);
  bool first_page = !started_;
  started_ = true;
  Value data = body["data"];
  if (!data.is_object()) throw BadJSON("expected a listing");
  after_.reset();
  if (!data["after"].view().empty()) {
    // A cursor Reddit gave before would walk the same pages again.
    std::string cursor = data["after"].str();
    if (cursors_.insert(cursor).second) after_ = std::move(cursor);
  }
  page_.clear();
  pos_ = 0;
  Value children = data["children"];
  // Refused before anything is built when it is far more than was asked.
  // Reddit's cursor points past the last child it sent, so a page the walk
  // goes on from is kept whole: a child cut there would be skipped by the
  // next page. Past the first page the walk stops at its limit instead;
  // the next walk ("Load More.") starts after the last child yielded.
  std::size_t count = detail::page_items(children.size(), asked);
  std::size_t room = count;
  if (!first_page && params_.limit) room = std::min(room, static_cast<std::size_t>(*params_.limit) - yielded_);
  page_.reserve(room);
  std::vector<std::string> names;
  names.reserve(room);
  for (const Value& child : children) {
    if (page_.size() >= room) break;
    ThingPtr item = maker_ ? maker_(child) : reddit_->objectify(child);
    // An item without an id could be neither opened nor told apart.
    std::string name = detail::listing_key(*item);
    if (name.empty()) continue;
    // One an earlier page gave (the listing moved between two requests)
    // or the list holds already is left out; one this page gives twice
    // comes twice, as Reddit sent it.
    if (yielded_names_.contains(name)) continue;
    names.push_back(std::move(name));
    page_.push_back(std::move(item));
  }
  // Every item of the pages before was yielded before this page was asked
  // for, so the names are noted now, once.
  for (const std::string& name : names) yielded_names_.insert(name);
  if (page_.empty()) {
    done_ = true;
    return false;
  }
  return true;
}

ThingPtr Listing::next() {
  std::lock_guard lock(mutex_);
  for (;;) {
    if (pos_ < page_.size()) {
      ++yielded_;
      return std::move(page_[pos_++]);
    }
    if (!detail::json_guard([this] { return fetch_page(); })) return nullptr;
  }
}

ListingRange::iterator& ListingRange::iterator::operator++() {
  current_ = listing_->next();
  if (!current_) listing_ = nullptr;
  return *this;
}

std::vector<ThingPtr> Listing::all() {
  std::vector<ThingPtr> out;
  while (ThingPtr t = next()) out.push_back(std::move(t));
  return out;
}

ListingPtr ListingSource::sorted(const std::string& sort, ListingParams params) const {
  if (!one_of(sort, {"new", "hot", "rising", "top", "controversial"}))
    throw ClientException("no listing sorted by \"" + sort + "\"");
  bool timed = sort == "top" || sort == "controversial";
  if (timed) {
    std::string t = params.time_filter.value_or("all");
    if (!one_of(t, {"hour", "day", "week", "month", "year", "all"}))
      throw ClientException("no time filter \"" + t + "\"");
    // Reddit's own default for these is a day; no filter means all time.
    params.params.emplace_back("t", t);
  }
  params.time_filter.reset();
  return make_sorted(sort, std::move(params));
}

ListingPtr Front::make_sorted(const std::string& sort, ListingParams params) const {
  return std::make_shared<Listing>(reddit_, paths::front(sort), std::move(params));
}

PathListingSource::PathListingSource(RedditPtr reddit, std::string base, SortIn sort_in)
    : reddit_(std::move(reddit)), base_(std::move(base)), sort_in_(sort_in) {}

ListingPtr PathListingSource::make_sorted(const std::string& sort, ListingParams params) const {
  if (sort_in_ == SortIn::query) {
    params.params.emplace_back("sort", sort);
    return std::make_shared<Listing>(reddit_, base_, std::move(params));
  }
  return std::make_shared<Listing>(reddit_, base_ + path({sort}), std::move(params));
}

}  // namespace reddit

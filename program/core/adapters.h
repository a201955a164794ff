#pragma once
// Stand-ins that let a caller expecting one kind of object take another.

#include <functional>
#include <stdexcept>
#include <utility>

#include "platform/reddit/listing.h"

// Passing a page size or paging to a listing that cannot take them.
class ArgumentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Gives one plain listing operation (the user's saved or upvoted items,
// the user's comments) the five sorts of a listing source. Every sort
// lists the same items, fetched anew from the first one in Reddit's own
// page size. Only a time filter is accepted (and ignored): a page size or
// paging parameters fail with ArgumentError before anything is fetched.
class fake_reddit : public reddit::ListingSource {
 public:
  using Operation = std::function<reddit::ListingPtr()>;
  explicit fake_reddit(Operation fu) : fun(std::move(fu)) {}

  const Operation fun;

 protected:
  reddit::ListingPtr make_sorted(const std::string& sort, reddit::ListingParams params) const override;
};

#include "program/core/adapters.h"

reddit::ListingPtr fake_reddit::make_sorted(const std::string& sort, reddit::ListingParams params) const {
  // The listing source turns a time filter into the query parameter "t".
  bool paging = false;
  for (const auto& [name, value] : params.params) paging = paging || name != "t";
  if (params.limit || paging)
    throw ArgumentError("the " + sort + " listing of this source takes no page size or paging");
  return fun();
}

#pragma once
// Subreddit rows as the choosers list them: [subreddit, name shown].
//
//   Routes::SubredditRows rows = ...;
//   sort_by_name(rows);   // 2meirl, a_b, ab, abc, AskReddit, aww

#include "program/core/routes.h"

namespace choosers {

// Sorts by the name lower-cased, in character code order, so digits come
// before "_" and "_" before letters; rows with equal keys keep their order.
void sort_by_name(Routes::SubredditRows& rows);

// Whether two subreddit names are one subreddit (names ignore case).
bool same_subreddit(const std::string& a, const std::string& b);

}  // namespace choosers

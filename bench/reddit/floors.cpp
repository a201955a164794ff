/*
 * Turns a JSON comment thread or page of posts into Rows with simdjson, once through its on-demand
 * API and once through its DOM. The on-demand functions read forward through the text and take
 * each value as they pass it; the DOM functions build the whole tree first and then walk it. Both
 * append to the caller's Rows, so several pages can be gathered in one, and the page functions
 * return the cursor for the next request. Each API has one parser that lives as long as the
 * process, so a document must be finished with before the next is parsed. The body must be
 * followed by simdjson's padding.
 */
#include "bench/reddit/floors.h"

#include <simdjson.h>

#include <cstdint>
#include <stdexcept>
#include <utility>

namespace bench_floor {

namespace {

namespace od = simdjson::ondemand;

// Unwraps a simdjson result, or throws with simdjson's own message. It takes the result as an
// rvalue and moves out of it.
template <class T>
T ok(simdjson::simdjson_result<T>&& r) {
  T v;
  if (auto e = std::move(r).get(v)) throw std::runtime_error(std::string("floor: ") + simdjson::error_message(e));
  return v;
}

// Kept between calls so its working memory is reused; only a larger document makes it allocate
// again.
od::parser& od_parser() {
  static od::parser parser;
  return parser;
}

// Declared ahead because comments and their replies call each other.
void od_comments(od::array children, Rows& out);

// One comment's fields, in the order they come; its replies as they pass
// (rows are summed, so their order does not matter).
void od_comment(od::object data, Rows& out) {
  Row row;
  for (auto item : data) {
    od::field field = ok(std::move(item));
    // The key is compared as it stands in the text, without unescaping, which is enough for plain
    // names like these.
    od::raw_json_string key = field.key();
    od::value& v = field.value();
    if (key == "id") {
      row.id = ok(v.get_string());
    } else if (key == "author") {
      row.author = author_name(ok(v.get_string()));
    } else if (key == "body") {
      row.text = ok(v.get_string());
    } else if (key == "parent_id") {
      row.link = ok(v.get_string());
    } else if (key == "score") {
      row.score = ok(v.get_int64());
    } else if (key == "created_utc") {
      row.created = ok(v.get_double());
    } else if (key == "replies" && ok(v.type()) == od::json_type::object) {
      // Reddit sends an empty string instead of an object when a comment has no replies, hence the
      // type check. The recursion goes as deep as the thread.
      od_comments(ok(ok(v["data"])["children"].get_array()), out);
    }
  }
  // Added after the loop, so replies come before their parent: A with reply B gives B, A.
  out.rows.push_back(std::move(row));
}

void od_comments(od::array children, Rows& out) {
  for (auto child : children) {
    // Relies on "kind" coming before "data" in each child, as there is no going back to a value
    // already passed. Children other than "t1", such as Reddit's "more" entries, add no row.
    bool comment = false;
    for (auto item : ok(child.get_object())) {
      od::field field = ok(std::move(item));
      od::raw_json_string key = field.key();
      if (key == "kind") comment = ok(field.value().get_string()) == "t1";
      else if (key == "data" && comment) od_comment(ok(field.value().get_object()), out);
    }
  }
}

}  // namespace

// `capacity` is the buffer's full size with padding; simdjson reports an error if it is too small
// for the body.
void od_thread(std::string_view body, std::size_t capacity, Rows& out) {
  od::document doc = ok(od_parser().iterate(body.data(), body.size(), capacity));
  od::array pages = ok(doc.get_array());
  // A thread is an array of two listings, the post and then its comments; only the one at index 1
  // is read.
  int n = 0;
  for (auto page : pages)
    if (n++ == 1) od_comments(ok(ok(page["data"])["children"].get_array()), out);
}

// One page of posts; its cursor.
std::string od_page(std::string_view body, std::size_t capacity, Rows& out) {
  od::document doc = ok(od_parser().iterate(body.data(), body.size(), capacity));
  std::string after;
  // Choosing by key as the fields pass lets "after" stand on either side of "children".
  for (auto item : ok(ok(doc["data"]).get_object())) {
    od::field field = ok(std::move(item));
    od::raw_json_string key = field.key();
    od::value& v = field.value();
    if (key == "after") {
      // A null cursor leaves `after` empty, which tells the caller this was the last page.
      if (!ok(v.is_null())) after = ok(v.get_string());
    } else if (key == "children") {
      for (auto child : ok(v.get_array())) {
        Row row;
        for (auto member : ok(ok(child["data"]).get_object())) {
          od::field f = ok(std::move(member));
          od::raw_json_string k = f.key();
          od::value& fv = f.value();
          if (k == "id") row.id = ok(fv.get_string());
          else if (k == "author") row.author = author_name(ok(fv.get_string()));
          else if (k == "title") row.text = ok(fv.get_string());
          else if (k == "permalink") row.link = ok(fv.get_string());
          else if (k == "score") row.score = ok(fv.get_int64());
          else if (k == "created_utc") row.created = ok(fv.get_double());
        }
        out.rows.push_back(std::move(row));
      }
    }
  }
  return after;
}

namespace {

// Each parse replaces the tree of the one before, so no element may be used after the next call.
simdjson::dom::parser& dom_parser() {
  static simdjson::dom::parser parser;
  return parser;
}

// Tries a double, then an integer; anything else gives 0.
double dom_number(simdjson::dom::element e) {
  double d = 0;
  if (e.get_double().get(d)) {
    std::int64_t i = 0;
    if (!e.get_int64().get(i)) d = static_cast<double>(i);
  }
  return d;
}

// Depth first over a list of its own, in the order the tree view fills.
void dom_comments(simdjson::dom::array top, Rows& out) {
  std::vector<simdjson::dom::array> todo{top};
  std::vector<std::pair<simdjson::dom::array::iterator, simdjson::dom::array::iterator>> at{{top.begin(), top.end()}};
  // `at` holds one pair per open level, the next comment and the end of its list, in place of
  // recursion. A finished level is popped and its parent's list goes on.
  while (!at.empty()) {
    auto& [it, end] = at.back();
    if (it == end) {
      at.pop_back();
      continue;
    }
    simdjson::dom::element child = *it;
    // Stepped on before the replies are pushed: emplace_back may move the vector's contents, after
    // which `it` and `end` would dangle.
    ++it;
    if (child["kind"].get_string().value_unsafe() != "t1") continue;
    simdjson::dom::object data = ok(child["data"].get_object());
    Row row;
    simdjson::dom::array replies;
    bool has_replies = false;
    for (auto [key, v] : data) {
      if (key == "id") row.id = v.get_string().value_unsafe();
      else if (key == "author") row.author = author_name(v.get_string().value_unsafe());
      else if (key == "body") row.text = v.get_string().value_unsafe();
      else if (key == "parent_id") row.link = v.get_string().value_unsafe();
      else if (key == "score") row.score = v.get_int64().value_unsafe();
      else if (key == "created_utc") row.created = dom_number(v);
      else if (key == "replies" && v.is_object()) has_replies = !v["data"]["children"].get_array().get(replies);
    }
    // The parent goes in before its replies are opened: A with reply B, then C, gives A, B, C.
    out.rows.push_back(std::move(row));
    if (has_replies) at.emplace_back(replies.begin(), replies.end());
  }
}

}  // namespace

void dom_thread(std::string_view body, std::size_t, Rows& out) {
  // The false tells simdjson not to copy the body for padding, so the caller's buffer must have it
  // already; that is why the capacity goes unused.
  simdjson::dom::element doc = ok(dom_parser().parse(body.data(), body.size(), false));
  dom_comments(ok(doc.at(1)["data"]["children"].get_array()), out);
}

std::string dom_page(std::string_view body, std::size_t, Rows& out) {
  simdjson::dom::element doc = ok(dom_parser().parse(body.data(), body.size(), false));
  std::string after;
  simdjson::dom::object data = ok(doc["data"].get_object());
  for (auto [key, v] : data) {
    if (key == "after") {
      // Leaf values are taken unchecked here, so the answer must have the expected types.
      if (!v.is_null()) after = v.get_string().value_unsafe();
    } else if (key == "children") {
      for (simdjson::dom::element child : ok(v.get_array())) {
        Row row;
        for (auto [k, fv] : ok(child["data"].get_object())) {
          if (k == "id") row.id = fv.get_string().value_unsafe();
          else if (k == "author") row.author = author_name(fv.get_string().value_unsafe());
          else if (k == "title") row.text = fv.get_string().value_unsafe();
          else if (k == "permalink") row.link = fv.get_string().value_unsafe();
          else if (k == "score") row.score = fv.get_int64().value_unsafe();
          else if (k == "created_utc") row.created = dom_number(fv);
        }
        out.rows.push_back(std::move(row));
      }
    }
  }
  return after;
}


bool supported() {
#if defined(__x86_64__) && defined(__AVX2__)
  // A build with AVX2 asks the processor for it at run time; other builds have nothing to ask.
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("pclmul");
#else
  return true;
#endif
}

}  // namespace bench_floor

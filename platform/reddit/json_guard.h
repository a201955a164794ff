#pragma once
// Inside the Reddit layer: an answer of an unexpected shape surfaces as
// BadJSON, never as the JSON library's own exception.

#include <utility>

#include <nlohmann/json.hpp>

#include "platform/reddit/errors.h"

namespace reddit::detail {

template <class F>
decltype(auto) json_guard(F&& f) {
  try {
    return std::forward<F>(f)();
  } catch (const nlohmann::json::exception& e) {
    throw BadJSON(std::string("Reddit's answer had an unexpected shape (") + e.what() + ")");
  }
}

}  // namespace reddit::detail

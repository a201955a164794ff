#pragma once
// A list kept as texts, for model tests that need no window.

#include <string>
#include <utility>
#include <vector>

#include "program/core/list_rows.h"

namespace testing_support {

class VectorRows : public ListRows {
 public:
  VectorRows() = default;
  explicit VectorRows(std::vector<std::string> start) : texts(std::move(start)) {}
  long count() const override { return static_cast<long>(texts.size()); }
  std::string text(long row) const override { return texts.at(static_cast<std::size_t>(row)); }
  void insert(long row, const std::string& text) override { texts.insert(texts.begin() + row, text); }
  void remove(long row) override { texts.erase(texts.begin() + row); }
  void set_text(long row, const std::string& text) override { texts.at(static_cast<std::size_t>(row)) = text; }
  void clear() override { texts.clear(); }
  long focused() const override { return cursor; }
  void focus(long row) override { cursor = row; }
  std::vector<std::string> texts;
  long cursor = -1;
};

}  // namespace testing_support

#pragma once
// A list kept as texts, for model tests that need no window.

#include <string>
#include <utility>
#include <vector>

#include "program/toolkit/list_rows.h"

namespace testing_support {

class VectorRows : public ListRows {
 public:
  VectorRows() = default;
  explicit VectorRows(std::vector<std::string> start) : texts(std::move(start)) {}
  long count() const override { return static_cast<long>(texts.size()); }
  std::string text(long row) const override { return texts.at(static_cast<std::size_t>(row)); }
  // The cursor stays on its row as rows come and go around it, as on a
  // native list.
  void insert(long row, const std::string& text) override {
    texts.insert(texts.begin() + row, text);
    if (cursor >= row) ++cursor;
  }
  void remove(long row) override {
    texts.erase(texts.begin() + row);
    if (cursor == row) cursor = row < count() ? row : row - 1;
    else if (cursor > row) --cursor;
  }
  void set_text(long row, const std::string& text) override { texts.at(static_cast<std::size_t>(row)) = text; }
  void clear() override {
    texts.clear();
    cursor = -1;
  }
  long focused() const override { return cursor; }
  void focus(long row) override {
    cursor = row;
    ++focus_moves;
  }
  std::vector<std::string> texts;
  long cursor = -1;
  int focus_moves = 0;
};

}  // namespace testing_support

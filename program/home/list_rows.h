#pragma once
// The rows of a list as the home models see them, so their tests can hand
// them a vector instead of a control.

#include <string>

class ListView;

namespace home {

class ListRows {
 public:
  virtual ~ListRows() = default;
  virtual int count() const = 0;
  // Inserts a row at `index`; `index` == count() appends.
  virtual void insert(int index, const std::string& text) = 0;
};

// The rows of a real list control.
class ControlRows : public ListRows {
 public:
  explicit ControlRows(ListView& list) : list_(list) {}
  int count() const override;
  void insert(int index, const std::string& text) override;

 private:
  ListView& list_;
};

}  // namespace home

#pragma once
// The rows of a list as a model sees them, so a model's tests can hand it a
// vector instead of a control. Every list model of the program (the post
// list, the moderation items, the home stream and drafts) works through it.
//
//   ControlRows rows(list);                  // a screen's list control
//   rows.insert(rows.count(), "Back.");      // `row` == count() appends

#include <string>
#include <vector>

class ListView;

class ListRows {
 public:
  virtual ~ListRows() = default;
  virtual long count() const = 0;
  virtual std::string text(long row) const = 0;
  // Inserts at `row`; `row` == count() appends.
  virtual void insert(long row, const std::string& text) = 0;
  // Several rows at once, starting at `row`, in order.
  virtual void insert_many(long row, const std::vector<std::string>& texts);
  virtual void remove(long row) = 0;
  virtual void set_text(long row, const std::string& text) = 0;
  virtual void clear() = 0;
  // The row with the cursor; -1 for none.
  virtual long focused() const = 0;
  // Puts the cursor on `row` and selects it.
  virtual void focus(long row) = 0;
};

// The rows of a list control. A screen that makes its list after its model
// attaches the list once it is made.
class ControlRows : public ListRows {
 public:
  explicit ControlRows(ListView* list = nullptr) : list_(list) {}
  explicit ControlRows(ListView& list) : list_(&list) {}
  void attach(ListView* list) { list_ = list; }

  long count() const override;
  std::string text(long row) const override;
  void insert(long row, const std::string& text) override;
  // One repaint for the lot.
  void insert_many(long row, const std::vector<std::string>& texts) override;
  void remove(long row) override;
  void set_text(long row, const std::string& text) override;
  void clear() override;
  long focused() const override;
  void focus(long row) override;

 private:
  ListView* list_;
};

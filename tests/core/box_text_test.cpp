// The copy a box keeps of its text: edits at places counted in characters,
// as GTK counts them, give the same UTF-8 as the same edits made on the
// text's characters, whatever their width in bytes and wherever the edit
// before them was.

#include "program/toolkit/box_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/common/utf8.h"

namespace {

struct Edit {
  bool insert = true;
  std::size_t at = 0;
  std::u32string text;   // inserted
  std::size_t count{0};  // erased
};

Edit put(std::size_t at, std::u32string text) { return {true, at, std::move(text)}; }
Edit cut(std::size_t at, std::size_t count) { return {false, at, U"", count}; }

// The same edit made on the characters themselves, clamped as GTK clamps.
void edit(std::u32string& model, const Edit& e) {
  const std::size_t at = std::min(e.at, model.size());
  if (e.insert) {
    model.insert(at, e.text);
  } else {
    model.erase(at, std::min(e.count, model.size() - at));
  }
}

void edit(GapText& copy, const Edit& e) {
  if (e.insert) {
    copy.insert(e.at, utf8::to_utf8(e.text));
  } else {
    copy.erase(e.at, e.count);
  }
}

TEST(GapText, EditsGiveTheTextTheSameEditsOfItsCharactersGive) {
  struct Case {
    const char* what;
    std::u32string start;
    std::vector<Edit> edits;
  };
  std::u32string large(10000, U'\u65e5');
  large += U'\n';
  large.append(5000, U'a');
  const Case cases[] = {
      {"typing at the end of an empty text", U"", {put(0, U"a"), put(1, U"b"), put(2, U"c")}},
      {"typing in the middle, then before it", U"caf\u00e9 na\u00efve", {put(4, U"s"), put(2, U"x"), put(0, U"\u65e5")}},
      {"a place past the end is the end", U"ab", {put(99, U"\U0001F642"), put(99, U"z")}},
      {"a deletion across the place of the edit before",
       U"\u0420\u0443\u0441\u0441\u043a\u0438\u0439 \U0001F642 text",
       {put(3, U"--"), cut(1, 6)}},
      {"Backspace after typing, over a character of four bytes", U"x\U0001F642y", {put(2, U"ab"), cut(3, 1), cut(1, 2)}},
      {"a line joined: the line break goes", U"first line\nsecond \u00e9", {cut(10, 1), put(10, U" ")}},
      {"a deletion past the end takes what there is", U"\u00e9\u00e9\u00e9", {cut(1, 50)}},
      {"a deletion of nothing, and at the end", U"abc", {cut(1, 0), cut(3, 2)}},
      {"everything goes, then a paste larger than the room", U"old \u00e9",
       {cut(0, 5), put(0, large)}},
      {"a combining mark on its own, as GTK counts it", U"e\u0301t\u00e9", {cut(1, 1), put(1, U"\u0300")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::u32string model = c.start;
    GapText copy(utf8::to_utf8(c.start));
    for (const Edit& e : c.edits) {
      edit(model, e);
      edit(copy, e);
      ASSERT_EQ(copy.text(), utf8::to_utf8(model));
      EXPECT_EQ(copy.chars(), model.size());
      EXPECT_EQ(copy.bytes(), utf8::to_utf8(model).size());
    }
  }
}

// Many edits at random places, near the one before as typing is and far
// from it as a click is, of characters of every width, each checked.
TEST(GapText, ThousandsOfEditsAtRandomPlacesKeepTheTextExact) {
  const std::u32string letters = U"aZ \n\u00e9\u00ef\u2014\u65e5\u672c\U0001F642\U00010348\u0301";
  std::mt19937 random(69);
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n)(random); };
  std::u32string model = U"Start \u00e9 of the page \U0001F642\n";
  GapText copy(utf8::to_utf8(model));
  std::size_t last = 0;
  for (int i = 0; i < 5000; ++i) {
    // Mostly next to the last edit, sometimes anywhere, sometimes past the end.
    const std::size_t roll = pick(9);
    std::size_t at = roll < 6 ? std::min(last + pick(2), model.size()) : roll < 8 ? pick(model.size()) : model.size() + 3;
    Edit e;
    if (pick(2) < 2 || model.empty()) {
      std::u32string text;
      for (std::size_t n = 1 + pick(roll == 0 ? 300 : 2); n > 0; --n) text += letters[pick(letters.size() - 1)];
      e = put(at, text);
      last = std::min(at, model.size()) + text.size();
    } else {
      e = cut(at, pick(roll == 1 ? 200 : 2));
      last = std::min(at, model.size());
    }
    edit(model, e);
    edit(copy, e);
    ASSERT_EQ(copy.chars(), model.size()) << "after edit " << i;
    if (i % 100 == 0) {
      ASSERT_EQ(copy.text(), utf8::to_utf8(model)) << "after edit " << i;
    }
  }
  EXPECT_EQ(copy.text(), utf8::to_utf8(model));
  EXPECT_EQ(copy.bytes(), utf8::to_utf8(model).size());
}

}  // namespace

// The rows and checks of the wiki screens, as pure functions.

#include <gtest/gtest.h>

#include "platform/reddit/errors.h"
#include "platform/reddit/wiki_page.h"
#include "program/wiki/wiki_model.h"
#include "tests/core/reddit_fixture.h"

namespace {

using nlohmann::json;
using Rows = std::vector<std::string>;

// The two action rows follow the page names in the order given, and they are there even for an
// empty wiki, so the screen has a row to choose in both cases.
TEST(WikiModel, ThePageListEndsWithNewPageAndBack) {
  EXPECT_EQ(wiki::page_rows({}), (Rows{"New Page.", "Back."}));
  EXPECT_EQ(wiki::page_rows({"index", "config/sidebar"}), (Rows{"index", "config/sidebar", "New Page.", "Back."}));
}

TEST(WikiModel, TheListSaysHowManyPagesItLeftOut) {
  // Zero gives no sentence at all rather than "0 pages", so a caller can skip the message by
  // testing the optional. One and twelve cover the singular and plural wording.
  EXPECT_EQ(wiki::left_out_sentence(0), std::nullopt);
  EXPECT_EQ(wiki::left_out_sentence(1), "1 page of this wiki is not listed: its name is not a wiki page name.");
  EXPECT_EQ(wiki::left_out_sentence(12), "12 pages of this wiki are not listed: their names are not wiki page names.");
}

TEST(WikiModel, ARevisionsRowStartsWithItsReasonOrOriginal) {
  // The row spells out a local time, so the zone has to be fixed before any row is built;
  // otherwise the expected 04:26:40 would depend on the machine.
  use_test_time_zone();
  struct Case {
    std::optional<std::string> reason;
    std::string row;
  };
  // A missing reason and an empty one differ: nullopt becomes "Original." while "" is kept as it
  // is, which leaves the row starting with the joining space.
  for (const Case& c : {Case{std::nullopt, "Original. Created on June 9, 2021 at 04:26:40 by amy"},
                        Case{"", " Created on June 9, 2021 at 04:26:40 by amy"},
                        Case{"Fixed a typo", "Fixed a typo Created on June 9, 2021 at 04:26:40 by amy"}})
    EXPECT_EQ(wiki::revision_row(c.reason, kJune9, "amy"), c.row) << c.reason.value_or("(none)");
}

TEST(WikiModel, ARevisionFromTheListingNamesItsAuthorOrDeleted) {
  use_test_time_zone();
  auto revision = [](json data) { return reddit::WikiRevision(nullptr, reddit::Value(data), nullptr); };
  json by_amy = {{"id", "a-1"}, {"reason", "Tidy"}, {"timestamp", kJune9},
                 {"author", {{"kind", "t2"}, {"data", {{"name", "amy"}}}}}};
  EXPECT_EQ(wiki::revision_row(revision(by_amy)), "Tidy Created on June 9, 2021 at 04:26:40 by amy");
  json by_nobody = {{"id", "a-2"}, {"reason", nullptr}, {"timestamp", kJune9}, {"author", nullptr}};
  EXPECT_EQ(wiki::revision_row(revision(by_nobody)), "Original. Created on June 9, 2021 at 04:26:40 by Deleted.");
  // Without a timestamp the row is refused with MissingField instead of showing a made-up date. A
  // null author or reason, by contrast, has wording of its own.
  json undated = {{"id", "a-3"}, {"reason", "x"}, {"author", nullptr}};
  EXPECT_THROW(wiki::revision_row(revision(undated)), reddit::MissingField);
}

TEST(WikiModel, EditorRowsKeepTheNamesReadBeforeABrokenEntry) {
  auto entry = [](json data) { return reddit::Value(json{{"kind", "t2"}, {"data", data}}); };
  wiki::EditorRows none = wiki::editor_rows({});
  EXPECT_EQ(none.rows, (Rows{"Add.", "Back."}));
  EXPECT_FALSE(none.failure);

  wiki::EditorRows two = wiki::editor_rows({entry({{"name", "amy"}}), entry({{"name", "Bob_2"}})});
  EXPECT_EQ(two.rows, (Rows{"amy", "Bob_2", "Add.", "Back."}));
  EXPECT_FALSE(two.failure);

  // Reading stops at the first entry without a name, so carl is not listed even though his entry
  // is sound. The rows gathered so far still get their two closing actions, and failure is set
  // beside them.
  wiki::EditorRows broken =
      wiki::editor_rows({entry({{"name", "amy"}}), entry({{"id", "x"}}), entry({{"name", "carl"}})});
  EXPECT_EQ(broken.rows, (Rows{"amy", "Add.", "Back."}));
  EXPECT_TRUE(broken.failure);

  // When the editors could not be fetched at all, the exception is carried in failure and only the
  // action rows remain.
  wiki::EditorRows failed = wiki::editor_rows_after(std::make_exception_ptr(reddit::NotFound("gone")));
  EXPECT_EQ(failed.rows, (Rows{"Add.", "Back."}));
  EXPECT_TRUE(failed.failure);
}

TEST(WikiModel, TheMenusListingItemSaysWhatItWillDo) {
  // The argument is the page's present state and the label is the opposite action: a listed page
  // offers removal.
  EXPECT_EQ(wiki::listing_item(true), "Remove from public listing.");
  EXPECT_EQ(wiki::listing_item(false), "Add to public listing.");
}

TEST(WikiModel, ANewPageNeedsABodyThenATitleAndHasAReason) {
  struct Case {
    std::string title, body;
    std::optional<std::string> refusal;
  };
  // The body is checked first, so two empty fields report the body. Only emptiness counts: single
  // spaces in both fields pass.
  for (const Case& c : {Case{"", "", "Body is required to create the page"},
                        Case{"Rules", "", "Body is required to create the page"},
                        Case{"", "Text", "Title is required to create the page"},
                        Case{" ", " ", std::nullopt}, Case{"Rules", "Text", std::nullopt}})
    EXPECT_EQ(wiki::new_page_refusal(c.title, c.body), c.refusal) << "[" << c.title << "][" << c.body << "]";
  // Only an empty reason is replaced by the default; two spaces are sent on untouched.
  EXPECT_EQ(wiki::creation_reason(""), "Original Creation");
  EXPECT_EQ(wiki::creation_reason("  "), "  ");
  EXPECT_EQ(wiki::creation_reason("First draft"), "First draft");
}

}  // namespace

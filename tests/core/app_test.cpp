// The application object's answers that wxWidgets would otherwise give.
#include <gtest/gtest.h>

#include <wx/init.h>
#include <wx/uilocale.h>

#include <cstdlib>

#include "program/frame/app.h"

namespace {

// The application and wxWidgets' own lookup, asked in the same locale: the
// shortcut for the C locale must never give another direction, and any
// other locale is looked up as wxWidgets does.
TEST(App, LayoutDirectionIsTheLocalesOwn) {
  wxInitializer init;
  ASSERT_TRUE(init.IsOk());
  App app;
  ASSERT_EQ(wxUILocale::GetCurrent().GetLocaleId().GetTag(), "C");
  EXPECT_EQ(app.GetLayoutDirection(), wxLayout_LeftToRight);
  EXPECT_EQ(app.GetLayoutDirection(), wxUILocale::GetCurrent().GetLayoutDirection());

  setenv("LC_ALL", "C.UTF-8", 1);
  ASSERT_TRUE(wxUILocale::UseDefault());
  ASSERT_NE(wxUILocale::GetCurrent().GetLocaleId().GetTag(), "C");
  EXPECT_EQ(app.GetLayoutDirection(), wxUILocale::GetCurrent().GetLayoutDirection());
}

}  // namespace

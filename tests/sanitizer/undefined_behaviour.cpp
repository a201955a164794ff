// Tests that pass but for one undefined operation each. Built only with
// AddressSanitizer and its undefined-behaviour checks; a case passes when
// the check names the operation and the test run ends there with a failure,
// so no such error can go by in a test that otherwise passes.
//
//   undefined_behaviour CASE     (CASE: one of the tests below)

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// Read through volatile, so the compiler cannot see the values.
volatile int big = INT_MAX;
volatile double huge = 1e30;
volatile int shift = 40;

TEST(UndefinedBehaviour, SignedOverflow) {
  int n = big;
  int sum = n + 1;
  EXPECT_NE(sum, 0);
}

TEST(UndefinedBehaviour, FloatCastOverflow) {
  double d = huge;
  long n = static_cast<long>(d);
  EXPECT_NE(n, 1);
}

TEST(UndefinedBehaviour, ShiftOutOfRange) {
  int s = shift;
  int n = 1 << s;
  EXPECT_NE(n, 3);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc < 2) return 2;
  testing::GTEST_FLAG(filter) = std::string("UndefinedBehaviour.") + argv[1];
  return RUN_ALL_TESTS();
}

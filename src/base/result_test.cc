// Tests of Result and the AW_TRY macros.
#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace aw {
namespace {

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') {
    return fail(ErrorKind::kInvalidInput, std::string("not a digit: ") + c, "offset 0");
  }
  return c - '0';
}

Result<int> sum_digits(const char* s) {
  int total = 0;
  for (; *s != '\0'; ++s) {
    // The macro expands to several statements and declares d in the enclosing scope, so it needs
    // the loop's braces around it.
    AW_TRY(int d, parse_digit(*s));
    total += d;
  }
  return total;
}

Status check_all(const char* s) {
  // The one-argument form drops the sum and rewraps just the error, so a Result<int> failure can
  // leave as a Status.
  AW_TRY(sum_digits(s));
  return ok();
}

TEST(Result, ValuesAndErrorsPassThroughTry) {
  EXPECT_EQ(*sum_digits("123"), 6);
  auto bad = sum_digits("1x");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, "not a digit: x");
  EXPECT_EQ(bad.error().text(), "not a digit: x (offset 0)");
  EXPECT_TRUE(check_all("9").has_value());
  EXPECT_EQ(check_all("a").error().kind, ErrorKind::kInvalidInput);
}

TEST(Result, HoldsMoveOnlyValues) {
  Result<std::unique_ptr<int>> r = std::make_unique<int>(4);
  ASSERT_TRUE(r);
  // std::move selects the rvalue overload of value(); without it this would copy a unique_ptr and
  // not compile.
  std::unique_ptr<int> p = std::move(r).value();
  EXPECT_EQ(*p, 4);
}

}  // namespace
}  // namespace aw

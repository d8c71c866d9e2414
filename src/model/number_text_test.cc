// Golden texts of the three double layouts: the JSON number rule, JavaScript's toString and the
// float of reader messages.
#include "model/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace aw::model {
namespace {

// Checks each layout against a table of doubles and their exact texts, with most rows placed at
// the edges where a layout changes form. Every test walks its own table, compares whole strings
// and puts the wanted text in the trace, so a failure shows which row broke. The JSON functions
// append to their argument, so those loops start each row with an empty string.
struct Case {
  double in;
  std::string_view want;
};

// The rows 9007199254740991 and 9007199254740992.0 sit on either side of the integer rule: past
// 2^53 - 1 a whole value keeps its point. Likewise 0.00001 and 1e-6 straddle the lower edge of
// positional form, and 1e16 is the first power of ten with an exponent.
TEST(NumberText, JsonDoubleField) {
  const Case cases[] = {
      {1.0, "1"},
      {-0.0, "0"},
      {0.0, "0"},
      {-3.0, "-3"},
      {0.5, "0.5"},
      {1.0 / 3, "0.3333333333333333"},
      {100.25, "100.25"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {0.00000015, "1.5e-7"},
      {9007199254740991.0, "9007199254740991"},
      {9007199254740992.0, "9007199254740992.0"},
      {1e15 + 0.5, "1000000000000000.5"},
      {1e16, "1e+16"},
      {1.2345678901234567e20, "1.2345678901234567e+20"},
      {-2.5e-300, "-2.5e-300"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    std::string out;
    append_json_double_field(out, c.in);
    EXPECT_EQ(out, c.want);
  }
}

// Here 2.0 and -0.0 keep the point and sign that the field rule above drops.
TEST(NumberText, JsonFloatKeepsItsPoint) {
  const Case cases[] = {
      {2.0, "2.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.5, "0.5"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1e-5, "0.00001"},
      {1e-6, "1e-6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    std::string out;
    append_json_float(out, c.in);
    EXPECT_EQ(out, c.want);
  }
}

// The literal 9007199254740993.0 has no double of its own and rounds to the even neighbour, so the
// text ends in 2.
TEST(NumberText, JavaScript) {
  const Case cases[] = {
      {1e21, "1e+21"},
      {999999999999999900000.0, "999999999999999900000"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e20, "100000000000000000000"},
      {0.000001, "0.000001"},
      {0.0000001, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {100, "100"},
      {1.5, "1.5"},
      {-2.5, "-2.5"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {-0.0, "0"},
      {9007199254740993.0, "9007199254740992"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(js_number_to_string(c.in), c.want);
  }
}

// Same edges as the JSON float, but a positive exponent has no plus: 1e16, not 1e+16.
TEST(NumberText, MessageFloat) {
  const Case cases[] = {
      {5.0, "5.0"},
      {-0.0, "-0.0"},
      {1.5, "1.5"},
      {1e3, "1000.0"},
      {18446744073709551616.0, "1.8446744073709552e19"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {-123.456, "-123.456"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(float_message_text(c.in), c.want);
  }
}

}  // namespace
}  // namespace aw::model

// Exact decimal arithmetic on the binary value of a double, without a bound on its size: the
// digits of a whole double and the rounded hundredfold behind percentages.
#pragma once

#include <string>

namespace aw::report {

// The decimal digits of a finite, whole, non-negative double (every digit exact).
std::string exact_whole_digits(double value);

// The digits of |value| x 100 rounded half away from zero on its exact value, taken as
// "|value| to 40 places, then the first two fraction digits and a rounding third". Finite only.
std::string rounded_hundredfold_digits(double value);

}  // namespace aw::report

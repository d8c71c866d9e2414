// A small unsigned big integer (32-bit limbs, least significant first) serves both operations.
#include "report/big_decimal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace aw::report {
namespace {

// Turns the exact binary value of a double into decimal digits without any floating-point rounding
// on the way. Both entry points split the double into an integer mantissa and a power of two, load
// the mantissa into a BigUint, apply the power as a bit shift and read the digits out by repeated
// division. The rule shared by the operations is that the top limb is not zero, so an empty limb
// vector means zero; to_decimal relies on that test to stop.
class BigUint {
 public:
  explicit BigUint(std::uint64_t v = 0) {
    while (v != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(v));
      v >>= 32;
    }
  }
  bool is_zero() const { return limbs_.empty(); }
  // `m` must be non-zero, because the result is not trimmed. The 64-bit step cannot overflow:
  // (2^32 - 1) x (2^32 - 1) plus a carry below 2^32 stays under 2^64.
  void multiply_small(std::uint32_t m) {
    std::uint64_t carry = 0;
    for (auto& limb : limbs_) {
      std::uint64_t x = static_cast<std::uint64_t>(limb) * m + carry;
      limb = static_cast<std::uint32_t>(x);
      carry = x >> 32;
    }
    if (carry != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(carry));
    }
  }
  void add_small(std::uint32_t a) {
    std::uint64_t carry = a;
    for (std::size_t i = 0; carry != 0; ++i) {
      // The carry can run past the top limb, and zero has no limb at all, so a new one is made on
      // demand: 0xFFFFFFFF plus 1 becomes the limbs 0 and 1.
      if (i == limbs_.size()) {
        limbs_.push_back(0);
      }
      std::uint64_t x = static_cast<std::uint64_t>(limbs_[i]) + carry;
      limbs_[i] = static_cast<std::uint32_t>(x);
      carry = x >> 32;
    }
  }
  void shift_left(unsigned bits) {
    // Zero must stay empty; the insert at the end would give it zero limbs and is_zero would turn
    // false.
    if (is_zero()) {
      return;
    }
    unsigned words = bits / 32;
    unsigned rest = bits % 32;
    // Shifting a 32-bit limb by 32 is undefined, so a shift by whole limbs skips this loop. A
    // shift by 40 moves the bits by 8 here and then inserts one zero limb.
    if (rest != 0) {
      std::uint32_t carry = 0;
      for (auto& limb : limbs_) {
        std::uint32_t next = limb >> (32 - rest);
        limb = (limb << rest) | carry;
        carry = next;
      }
      if (carry != 0) {
        limbs_.push_back(carry);
      }
    }
    limbs_.insert(limbs_.begin(), words, 0);
  }
  void shift_right(unsigned bits) {
    unsigned words = bits / 32;
    unsigned rest = bits % 32;
    if (words >= limbs_.size()) {
      limbs_.clear();
      return;
    }
    limbs_.erase(limbs_.begin(), limbs_.begin() + words);
    if (rest != 0) {
      // Going upwards, each limb takes its high bits from a neighbour that has not been shifted
      // yet.
      for (std::size_t i = 0; i < limbs_.size(); ++i) {
        std::uint32_t hi = i + 1 < limbs_.size() ? limbs_[i + 1] : 0;
        limbs_[i] = (limbs_[i] >> rest) | (hi << (32 - rest));
      }
    }
    trim();
  }
  // Adds 2^bit.
  void add_power_of_two(unsigned bit) {
    BigUint one(1);
    one.shift_left(bit);
    std::uint64_t carry = 0;
    limbs_.resize(std::max(limbs_.size(), one.limbs_.size()), 0);
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      std::uint64_t x = static_cast<std::uint64_t>(limbs_[i]) + carry +
                        (i < one.limbs_.size() ? one.limbs_[i] : 0);
      limbs_[i] = static_cast<std::uint32_t>(x);
      carry = x >> 32;
    }
    if (carry != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(carry));
    }
  }
  // Divides in place and returns the remainder.
  std::uint32_t divide_small(std::uint32_t d) {
    std::uint64_t rem = 0;
    // Long division from the top limb down. `rem` is below `d`, so each quotient fits in 32 bits.
    for (std::size_t i = limbs_.size(); i-- > 0;) {
      std::uint64_t x = (rem << 32) | limbs_[i];
      limbs_[i] = static_cast<std::uint32_t>(x / d);
      rem = x % d;
    }
    trim();
    return static_cast<std::uint32_t>(rem);
  }
  std::string to_decimal() const {
    if (is_zero()) {
      return "0";
    }
    BigUint copy = *this;
    std::string out;
    while (!copy.is_zero()) {
      std::uint32_t chunk = copy.divide_small(1000000000);
      // A chunk with more digits above it must give all nine, zeros included. For 1000000007 the
      // first chunk is 7 and yields 7 and eight zeros; the second is 1 and stops after one digit.
      for (int i = 0; i < 9; ++i) {
        out += static_cast<char>('0' + chunk % 10);
        chunk /= 10;
        if (copy.is_zero() && chunk == 0) {
          break;
        }
      }
    }
    while (out.size() > 1 && out.back() == '0') {
      out.pop_back();
    }
    std::reverse(out.begin(), out.end());
    return out;
  }

 private:
  void trim() {
    while (!limbs_.empty() && limbs_.back() == 0) {
      limbs_.pop_back();
    }
  }
  std::vector<std::uint32_t> limbs_;
};

// |value| = mantissa x 2^exponent with an integer mantissa.
void split_double(double value, std::uint64_t& mantissa, int& exponent) {
  int e = 0;
  double m = std::frexp(std::fabs(value), &e);  // m in [0.5, 1)
  mantissa = static_cast<std::uint64_t>(std::ldexp(m, 53));
  exponent = e - 53;
  // 6.0 arrives as 0.75 x 2^3 and leaves as mantissa 3, exponent 1. Zero has no set bit to stop
  // at, hence the first test.
  while (mantissa != 0 && (mantissa & 1) == 0) {
    mantissa >>= 1;
    ++exponent;
  }
}

}  // namespace

std::string exact_whole_digits(double value) {
  std::uint64_t mantissa = 0;
  int exponent = 0;
  split_double(value, mantissa, exponent);
  BigUint n(mantissa);
  // With its trailing zero bits stripped, a non-zero whole double has an exponent of at least 0,
  // so the right shift loses no digits of a valid input.
  if (exponent >= 0) {
    n.shift_left(static_cast<unsigned>(exponent));
  } else {
    n.shift_right(static_cast<unsigned>(-exponent));
  }
  return n.to_decimal();
}

// 0.125 becomes 125 x 10^37; dropping 37 places leaves 125, the third digit 5 rounds 12 up, and
// the result is "13". The double nearest 1.005 lies just below it, so its digits are 1004 and the
// result is "100".
std::string rounded_hundredfold_digits(double value) {
  std::uint64_t mantissa = 0;
  int exponent = 0;
  split_double(value, mantissa, exponent);
  // t = |value| x 10^40 rounded to a whole number (the 40-place text without its point).
  BigUint t(mantissa);
  for (int i = 0; i < 40; ++i) {
    t.multiply_small(10);
  }
  if (exponent >= 0) {
    t.shift_left(static_cast<unsigned>(exponent));
  } else {
    unsigned k = static_cast<unsigned>(-exponent);
    // Adding half of 2^k before dropping k bits rounds to nearest instead of down. `k` is at least
    // 1 in this branch, so k - 1 cannot wrap.
    t.add_power_of_two(k - 1);
    t.shift_right(k);
  }
  // Drop 37 places: the integer digits, two fraction digits and the rounding third.
  for (int i = 0; i < 37; ++i) {
    t.divide_small(10);
  }
  std::uint32_t third = t.divide_small(10);
  if (third >= 5) {
    t.add_small(1);
  }
  return t.to_decimal();
}

}  // namespace aw::report

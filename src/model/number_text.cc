// Shortest-digit layouts of doubles; the digits come from std::to_chars, which is correctly
// rounded and picks the nearest of the shortest candidates.
#include "model/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/result.h"

namespace aw::model {
namespace {

// A fixed buffer with the two appends the layouts use; 32 bytes hold every layout.
struct FixedText {
  // The caller's buffer, not owned here. No terminating NUL is written, so size is the only mark
  // of where the text ends.
  char* data;
  std::size_t size = 0;
  FixedText& operator+=(char c) {
    data[size++] = c;
    return *this;
  }
  FixedText& operator+=(const char* s) { return append(s, std::strlen(s)); }
  FixedText& append(const char* s, std::size_t n) {
    std::memcpy(data + size, s, n);
    size += n;
    return *this;
  }
  FixedText& append(std::size_t n, char c) {
    std::memset(data + size, c, n);
    size += n;
    return *this;
  }
};

// Out is std::string or FixedText: the layouts use only the += and append forms that both offer.
// The range is half open, and its length is passed because digits has no terminator.
template <class Out>
void append_digits(Out& out, const ShortestDigits& d, int from, int to) {
  out.append(d.digits + from, static_cast<std::size_t>(to - from));
}

// Writes the exponent without padding, so -7 gives e-7 where the scientific form of std::to_chars
// gives e-07. The plus flag picks between e+16, used for JSON and JavaScript, and e16, used in
// messages.
template <class Out>
void append_exponent(Out& out, int e, bool plus) {
  out += 'e';
  if (e < 0) {
    out += '-';
    e = -e;
  } else if (plus) {
    out += '+';
  }
  char buf[8];
  auto r = std::to_chars(buf, buf + sizeof buf, e);
  out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

template <class Out>
void append_zeros(Out& out, int count) {
  if (count > 0) {
    out.append(static_cast<std::size_t>(count), '0');
  }
}

// d1 then "." and the rest when there is a rest, then the exponent.
template <class Out>
void append_exponential(Out& out, const ShortestDigits& d, int e, bool plus) {
  out += d.digits[0];
  if (d.count > 1) {
    out += '.';
    append_digits(out, d, 1, d.count);
  }
  append_exponent(out, e, plus);
}

}  // namespace

// Takes apart the text that std::to_chars writes: -1.0025e+02 for -100.25 becomes digits 10025,
// exponent 2 and negative set. Callers must have dealt with zero, NaN and infinity before this.
ShortestDigits shortest_digits(double value) {
  ShortestDigits d;
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  AW_CHECK(r.ec == std::errc());
  const char* p = buf;
  if (*p == '-') {
    d.negative = true;
    ++p;
  }
  for (; p < r.ptr && *p != 'e'; ++p) {
    if (*p != '.') {
      d.digits[d.count++] = *p;
    }
  }
  // The layouts compare count with the exponent to place the point, so a spare zero would matter:
  // digits 20 with exponent 0 would make js_number_to_string give 2.0 instead of 2. The first
  // digit is never dropped.
  while (d.count > 1 && d.digits[d.count - 1] == '0') {
    --d.count;
  }
  AW_CHECK(p < r.ptr);
  ++p;  // 'e'
  // The exponent carries a sign even when it is positive, so one character is skipped in both
  // cases; std::from_chars would refuse a leading plus.
  bool neg = *p == '-';
  ++p;
  int e = 0;
  std::from_chars(p, r.ptr, e);
  d.exponent = neg ? -e : e;
  return d;
}

std::string js_number_to_string(double value) {
  if (std::isnan(value)) {
    return "NaN";
  }
  // Zero has to leave before shortest_digits. The comparison is true for -0.0 as well, which is
  // how its sign gets lost.
  if (value == 0) {
    return "0";
  }
  if (std::isinf(value)) {
    return value > 0 ? "Infinity" : "-Infinity";
  }
  ShortestDigits d = shortest_digits(value);
  std::string out;
  if (d.negative) {
    out += '-';
  }
  const int k = d.count;
  // The number of digits before the point. 100.25 has digits 10025 and n = 3, so it splits into
  // 100 and 25; 123456789012345680000 has k = 17 and n = 21, so four zeros are added; 1e21 has n =
  // 22 and takes the exponent.
  const int n = d.exponent + 1;
  if (k <= n && n <= 21) {
    append_digits(out, d, 0, k);
    append_zeros(out, n - k);
  } else if (0 < n && n <= 21) {
    append_digits(out, d, 0, n);
    out += '.';
    append_digits(out, d, n, k);
  } else if (-6 < n && n <= 0) {
    // 0.000001 has n = -5, so five zeros follow the point. 1e-7 has n = -6 and falls through to
    // the exponent form.
    out += "0.";
    append_zeros(out, -n);
    append_digits(out, d, 0, k);
  } else {
    append_exponential(out, d, n - 1, true);
  }
  return out;
}

std::string float_message_text(double value) {
  if (std::isnan(value)) {
    return "NaN";
  }
  if (std::isinf(value)) {
    return value > 0 ? "inf" : "-inf";
  }
  if (value == 0) {
    return std::signbit(value) ? "-0.0" : "0.0";
  }
  ShortestDigits d = shortest_digits(value);
  std::string out;
  if (d.negative) {
    out += '-';
  }
  const int length = d.count;
  const int kk = d.exponent + 1;  // 10^(kk-1) <= |value| < 10^kk
  const int k = kk - length;      // exponent of the last digit
  // A whole value: 1e15 has kk = 16 and k = 15, giving 1, fifteen zeros and the .0 that marks it
  // as a float. 1e16 has kk = 17 and becomes 1e16.
  if (0 <= k && kk <= 16) {
    append_digits(out, d, 0, length);
    append_zeros(out, kk - length);
    out += ".0";
  } else if (0 < kk && kk <= 16) {
    append_digits(out, d, 0, kk);
    out += '.';
    append_digits(out, d, kk, length);
  } else if (-5 < kk && kk <= 0) {
    out += "0.";
    append_zeros(out, -kk);
    append_digits(out, d, 0, length);
  } else {
    append_exponential(out, d, kk - 1, false);
  }
  return out;
}

// The bound keeps the std::int64_t cast in json_double_field in range. It stops short of 2^53
// because 2^53 + 1 rounds to that same double.
bool is_safe_integral(double value) {
  return std::isfinite(value) && std::trunc(value) == value &&
         std::fabs(value) <= 9007199254740991.0;
}

namespace {
template <class Out>
void json_float(Out& out, double value) {
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  ShortestDigits d = shortest_digits(value);
  if (d.negative) {
    out += '-';
  }
  const int n = d.count;
  const int e = d.exponent;
  // With e = -5, 0.00001 gets four zeros after the point; 100.25 has n = 5 and e = 2, so three
  // digits precede it; 2.0 has n = 1 and e = 0, so no zeros are added, only the .0.
  if (-5 <= e && e <= 15) {
    if (e < 0) {
      out += "0.";
      append_zeros(out, -e - 1);
      append_digits(out, d, 0, n);
    } else if (e < n - 1) {
      append_digits(out, d, 0, e + 1);
      out += '.';
      append_digits(out, d, e + 1, n);
    } else {
      append_digits(out, d, 0, n);
      append_zeros(out, e - n + 1);
      out += ".0";
    }
  } else {
    append_exponential(out, d, e, true);
  }
}

template <class Out>
void json_double_field(Out& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Whole values leave here as integers, and the cast turns -0.0 into 0. The signed zero of
  // json_float is therefore reached only through the two float functions.
  if (is_safe_integral(value)) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(value));
    out.append(buf, static_cast<std::size_t>(r.ptr - buf));
    return;
  }
  json_float(out, value);
}

}  // namespace

void append_json_float(std::string& out, double value) {
  json_float(out, value);
}

void append_json_double_field(std::string& out, double value) {
  json_double_field(out, value);
}

// The longest texts, such as -1.2345678901234567e-300, take 24 bytes, which fits the buffer size
// asked of the caller.
std::size_t format_json_float(char* out, double value) {
  FixedText t{out};
  json_float(t, value);
  return t.size;
}

std::size_t format_json_double_field(char* out, double value) {
  FixedText t{out};
  json_double_field(t, value);
  return t.size;
}

}  // namespace aw::model

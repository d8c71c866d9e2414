// Parsing and ordering of version texts.
#include "config/version.h"

#include <charconv>

namespace aw::config {

namespace {

// Plain ASCII ranges keep the answer independent of the locale, and no byte of a multi-byte UTF-8
// character counts as a digit.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
// True for an empty text as well, so callers rule that out first.
bool all_digits(std::string_view s) {
  for (char c : s) {
    if (!is_ascii_digit(c)) {
      return false;
    }
  }
  return true;
}

std::optional<std::uint64_t> to_u64(std::string_view digits) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars stops at the first character it cannot use, so the end check demands that the whole
  // text was read; ec catches overflow, as with 18446744073709551616.
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return value;
}

// Hands f each piece between dots and stops at its first refusal. Empty pieces are passed on too:
// "a..b" gives "a", "", "b", and an empty text gives one empty piece, so refusing them is up to f.
template <class F>
bool for_each_piece(std::string_view text, F&& f) {
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view piece =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!f(piece)) {
      return false;
    }
    if (dot == std::string_view::npos) {
      return true;
    }
    start = dot + 1;
  }
}

// The characters compare as unsigned bytes, so non-ASCII UTF-8 text sorts after ASCII.
Order bytes(std::string_view a, std::string_view b) {
  const int c = a.compare(b);
  return c < 0 ? Order::kLess : c > 0 ? Order::kGreater : Order::kEqual;
}

template <class T>
Order numbers(T a, T b) {
  return a < b ? Order::kLess : a > b ? Order::kGreater : Order::kEqual;
}

}  // namespace

std::optional<VersionIdentifier> parse_version_identifier(std::string_view piece) {
  if (piece.empty()) {
    return std::nullopt;
  }
  for (char c : piece) {
    if (!is_identifier_char(c)) {
      return std::nullopt;
    }
  }
  // Leading zeros vanish here, "007" becoming 7. Digits too large for 64 bits fall through and
  // stay text, so the identifier is kept rather than refused.
  if (all_digits(piece)) {
    if (auto value = to_u64(piece)) {
      return VersionIdentifier(*value);
    }
  }
  return VersionIdentifier(std::string(piece));
}

std::optional<ParsedVersion> parse_version(std::string_view text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) {
    text.remove_prefix(1);
  }
  // The build part goes first because it may itself contain a dash: "1.0.0+a-b" must not be cut at
  // that dash. It is checked but not stored, so versions differing only in build parse as equal.
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    const bool build_ok = for_each_piece(text.substr(plus + 1), [](std::string_view piece) {
      return parse_version_identifier(piece).has_value();
    });
    if (!build_ok) {
      return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  ParsedVersion version;
  // Only the first dash separates; later ones belong to the identifiers, so "1.0.0-alpha-1" has
  // the single identifier "alpha-1".
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    const bool pre_ok = for_each_piece(text.substr(dash + 1), [&](std::string_view piece) {
      auto id = parse_version_identifier(piece);
      if (!id) {
        return false;
      }
      version.pre_release.push_back(std::move(*id));
      return true;
    });
    if (!pre_ok) {
      return std::nullopt;
    }
    text = text.substr(0, dash);
  }
  std::uint64_t parts[3] = {0, 0, 0};
  std::size_t count = 0;
  const bool core_ok = for_each_piece(text, [&](std::string_view piece) {
    // The count test refuses a fourth piece before it could be written past the end of parts.
    if (count == 3 || piece.empty() || !all_digits(piece)) {
      return false;
    }
    auto value = to_u64(piece);
    if (!value) {
      return false;
    }
    parts[count++] = *value;
    return true;
  });
  if (!core_ok || count != 3) {
    return std::nullopt;
  }
  version.major = parts[0];
  version.minor = parts[1];
  version.patch = parts[2];
  return version;
}

std::vector<DigitRun> split_digit_runs(std::string_view text) {
  std::vector<DigitRun> runs;
  std::size_t i = 0;
  while (i < text.size()) {
    const bool digits = is_ascii_digit(text[i]);
    // Starting one past i gives each run at least one byte, so the outer loop always advances.
    std::size_t j = i + 1;
    while (j < text.size() && is_ascii_digit(text[j]) == digits) {
      ++j;
    }
    runs.push_back({digits, text.substr(i, j - i)});
    i = j;
  }
  return runs;
}

Order natural_order(std::string_view a, std::string_view b) {
  const auto ra = split_digit_runs(a);
  const auto rb = split_digit_runs(b);
  const std::size_t common = std::min(ra.size(), rb.size());
  for (std::size_t k = 0; k < common; ++k) {
    const DigitRun& x = ra[k];
    const DigitRun& y = rb[k];
    Order o = Order::kEqual;
    if (x.digits != y.digits) {
      o = x.digits ? Order::kLess : Order::kGreater;
    } else if (!x.digits) {
      o = bytes(x.text, y.text);
    } else {
      // Without leading zeros, the longer run is the larger number, and runs of equal length
      // compare bytewise as they would numerically, so no length can overflow. For an all-zero run
      // the search returns npos, which min turns into the size, leaving an empty text.
      std::string_view dx = x.text.substr(std::min(x.text.find_first_not_of('0'), x.text.size()));
      std::string_view dy = y.text.substr(std::min(y.text.find_first_not_of('0'), y.text.size()));
      o = dx.size() != dy.size() ? numbers(dx.size(), dy.size()) : bytes(dx, dy);
    }
    if (o != Order::kEqual) {
      return o;
    }
  }
  // When all shared runs are equal, the text with fewer runs comes first: "build" before "build9".
  return numbers(ra.size(), rb.size());
}

Order compare_versions(std::string_view a, std::string_view b) {
  const auto va = parse_version(a);
  const auto vb = parse_version(b);
  if (!va || !vb) {
    return natural_order(a, b);
  }
  for (auto [x, y] : {std::pair{va->major, vb->major}, std::pair{va->minor, vb->minor},
                      std::pair{va->patch, vb->patch}}) {
    if (x != y) {
      return numbers(x, y);
    }
  }
  const auto& pa = va->pre_release;
  const auto& pb = vb->pre_release;
  // A version without a pre-release comes after the same version with one: "1.0.0-rc.1" before
  // "1.0.0".
  if (pa.empty() || pb.empty()) {
    return pa.empty() == pb.empty() ? Order::kEqual : (pa.empty() ? Order::kGreater : Order::kLess);
  }
  const std::size_t common = std::min(pa.size(), pb.size());
  for (std::size_t k = 0; k < common; ++k) {
    const auto* na = std::get_if<std::uint64_t>(&pa[k]);
    const auto* nb = std::get_if<std::uint64_t>(&pb[k]);
    Order o = Order::kEqual;
    if (na && nb) {
      o = numbers(*na, *nb);
    } else if (na || nb) {
      // A number sorts before a text. Digits beyond 64 bits were stored as text, so they too land
      // after every stored number.
      o = na ? Order::kLess : Order::kGreater;
    } else {
      o = bytes(std::get<std::string>(pa[k]), std::get<std::string>(pb[k]));
    }
    if (o != Order::kEqual) {
      return o;
    }
  }
  return numbers(pa.size(), pb.size());
}

Order compare_versions_total(std::string_view a, std::string_view b) {
  const Order o = compare_versions(a, b);
  // Ties such as "1.0.0" and "v1.0.0" are settled by their bytes.
  return o != Order::kEqual ? o : bytes(a, b);
}

}  // namespace aw::config

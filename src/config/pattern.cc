// Translation of the JavaScript pattern dialect for RE2, compilation, and the match operations.
#include "config/pattern.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <limits>

#include "base/message_text.h"
#include "base/utf8.h"
#include "config/internal/pattern_tree.h"

namespace aw::config {

namespace {

constexpr char32_t kMaxScalar = 0x10FFFF;
// A noncharacter that no pattern of the dialect can spell (the dialect has no astral escapes):
// the backreference stage marks a position of the subject with it.
constexpr char32_t kMarker = 0x10FFFE;

using Ranges = std::vector<std::pair<char32_t, char32_t>>;

// The shared sets here and in the next two functions are kept sorted and disjoint, because
// complement() walks them once from left to right. The translator spells classes out from these
// sets instead of passing `\d`, `\w` or `\s` on to RE2.
const Ranges& digit_ranges() {
  static const Ranges r{{'0', '9'}};
  return r;
}
const Ranges& word_ranges() {
  static const Ranges r{{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};
  return r;
}
// RE2's own `\s` covers ASCII blanks only, so the wider JavaScript set, with the no-break space,
// the line and paragraph separators and U+FEFF, has to be listed here.
const Ranges& space_ranges() {
  static const Ranges r{{0x09, 0x0D},     {0x20, 0x20},     {0xA0, 0xA0},     {0x1680, 0x1680},
                        {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F},
                        {0x3000, 0x3000}, {0xFEFF, 0xFEFF}};
  return r;
}

// Expects sorted, disjoint ranges and returns the gaps between them up to kMaxScalar. For the
// digits, the first pass emits 0 to 0x2F and moves `next` to 0x3A, and the tail check adds 0x3A to
// 0x10FFFF. A set ending at kMaxScalar leaves `next` one past it, so no tail is added.
Ranges complement(const Ranges& set) {
  Ranges out;
  char32_t next = 0;
  for (const auto& [lo, hi] : set) {
    if (lo > next) {
      out.emplace_back(next, lo - 1);
    }
    next = hi + 1;
  }
  if (next <= kMaxScalar) {
    out.emplace_back(next, kMaxScalar);
  }
  return out;
}

// Braces are doubled for fmt, so U+2028 comes out as `\x{2028}`. The braced form has no fixed
// width, which keeps a digit that follows in the pattern from being read as part of the number.
void append_hex(std::string& out, char32_t c) {
  fmt::format_to(std::back_inserter(out), "\\x{{{:X}}}", static_cast<std::uint32_t>(c));
}

// Writes the inside of a class, without brackets. Alphanumeric ends and a lone `_` stay readable,
// so the word set becomes `0-9A-Z_a-z`; other ends are written in hex, which avoids escaping
// characters such as `]`, `^` or `-`.
void append_ranges(std::string& out, const Ranges& set) {
  for (const auto& [lo, hi] : set) {
    if (lo < 0x80 && std::isalnum(static_cast<unsigned char>(lo)) && hi < 0x80 &&
        std::isalnum(static_cast<unsigned char>(hi))) {
      out += static_cast<char>(lo);
      if (hi != lo) {
        out += '-';
        out += static_cast<char>(hi);
      }
      continue;
    }
    if (lo == '_' && hi == '_') {
      out += '_';
      continue;
    }
    append_hex(out, lo);
    if (hi != lo) {
      out += '-';
      append_hex(out, hi);
    }
  }
}

bool is_hex(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Valid only for a character that is_hex() accepts; anything else gives a meaningless number.
unsigned hex_value(char32_t c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return c - 'A' + 10;
}
bool is_digit(char32_t c) {
  return c >= '0' && c <= '9';
}
bool is_ascii_letter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The punctuation that an escape keeps as written.
bool is_kept_escape(char32_t c) {
  // `/` is absent, so `\/` loses its backslash in translate() and becomes a plain `/`.
  constexpr std::string_view kKept = "#$&()*+-.?[\\]^{|}~";
  return c < 0x80 && kKept.find(static_cast<char>(c)) != std::string_view::npos;
}

// Whether chars[i] (a `{`) starts a bound: digits, optionally `,` and digits, then `}`. Gives the
// position after the `}`.
std::optional<std::size_t> bound_end(const std::u32string& chars, std::size_t i) {
  std::size_t j = i + 1;
  std::size_t digits = 0;
  while (j < chars.size() && is_digit(chars[j])) {
    ++j;
    ++digits;
  }
  // `{,3}` fails here because a bound needs a lower count. The caller then escapes the brace and
  // the text is matched literally, as JavaScript does, while `{3,}` and `{2,5}` pass.
  if (digits == 0) {
    return std::nullopt;
  }
  if (j < chars.size() && chars[j] == ',') {
    ++j;
    while (j < chars.size() && is_digit(chars[j])) {
      ++j;
    }
  }
  if (j < chars.size() && chars[j] == '}') {
    return j + 1;
  }
  return std::nullopt;
}

PatternError unsupported(std::string_view pattern, std::string_view feature) {
  return PatternError{PatternError::Kind::kUnsupported, std::string(pattern), std::string(feature)};
}
PatternError invalid(std::string_view pattern, std::string_view message) {
  return PatternError{PatternError::Kind::kInvalid, std::string(pattern), std::string(message)};
}

enum class MarkerMode : std::uint8_t { kNone, kExclude };

// The translation proper. With kExclude every construct that matches "any character but ..." also
// leaves out the marker, so that only an explicit marker in the pattern can consume it.
PatternOr<std::string> translate(std::string_view text, MarkerMode marker) {
  // Work is done on code points, not bytes, so that a multi-byte character is one class item and
  // one escape target.
  const std::u32string chars = base::decode_utf8_lossy(text);
  std::string out;
  out.reserve(text.size() + 16);
  const bool exclude = marker == MarkerMode::kExclude;
  auto negated_extra = [&](std::string& o) {
    if (exclude) {
      append_hex(o, kMarker);
    }
  };

  bool in_class = false;
  bool class_negated = false;
  // Tracked as a flag because the output cannot tell: with kExclude a negated class already holds
  // the marker before its first item is read.
  bool class_empty = false;
  // Offset in `out` of the opening bracket, so that an empty class can be cut off again and
  // replaced as a whole.
  std::size_t class_out_start = 0;
  std::optional<char32_t> prev_in_class;
  bool prev_was_set = false;  // the last class item was \d, \w, \s or a negation of one
  // Offset in `out` of a `-` written unescaped as the latest class item, or npos. It lets a
  // following `-` go back and escape the earlier one.
  std::size_t plain_dash_at = std::string::npos;

  auto class_item_written = [&] { class_empty = false; };

  const std::size_t n = chars.size();
  std::size_t i = 0;
  while (i < n) {
    const char32_t c = chars[i];
    if (!in_class) {
      switch (c) {
        case '.':
          // RE2's own `.` leaves out just `\n`, while JavaScript's also leaves out `\r`, U+2028
          // and U+2029, hence the explicit class.
          out += "[^\\n\\r\\x{2028}\\x{2029}";
          negated_extra(out);
          out += ']';
          ++i;
          continue;
        case '[':
          in_class = true;
          class_empty = true;
          class_out_start = out.size();
          prev_in_class.reset();
          prev_was_set = false;
          plain_dash_at = std::string::npos;
          if (i + 1 < n && chars[i + 1] == '^') {
            class_negated = true;
            out += "[^";
            if (exclude) {
              append_hex(out, kMarker);
            }
            i += 2;
          } else {
            class_negated = false;
            out += '[';
            ++i;
          }
          continue;
        case ']':
          // RE2 gets stray closing brackets and braces in escaped form, since outside a class the
          // dialect takes them as ordinary characters.
          out += "\\]";
          ++i;
          continue;
        case '}':
          out += "\\}";
          ++i;
          continue;
        case '{': {
          // A real bound is copied through its `}` in one go; otherwise the branch for a stray `}`
          // would escape the closing brace. The cast is lossless, as bound_end() admits just
          // digits, a comma and braces.
          if (auto end = bound_end(chars, i)) {
            for (std::size_t k = i; k < *end; ++k) {
              out += static_cast<char>(chars[k]);
            }
            i = *end;
          } else {
            out += "\\{";
            ++i;
          }
          continue;
        }
        case '(':
          if (i + 1 < n && chars[i + 1] == '?') {
            if (i + 2 < n && chars[i + 2] == ':') {
              out += "(?:";
              i += 3;
              continue;
            }
            if (i + 2 < n && chars[i + 2] == '=') {
              return unsupported(text, "(?=...) lookahead");
            }
            if (i + 2 < n && chars[i + 2] == '!') {
              return unsupported(text, "(?!...) lookahead");
            }
            if (i + 2 < n && chars[i + 2] == '<') {
              if (i + 3 < n && chars[i + 3] == '=') {
                return unsupported(text, "(?<=...) lookbehind");
              }
              if (i + 3 < n && chars[i + 3] == '!') {
                return unsupported(text, "(?<!...) lookbehind");
              }
              // Only the opener changes, from `(?<` to `(?P<`. The name and its `>` then pass
              // through the loop as ordinary characters.
              out += "(?P<";
              i += 3;
              continue;
            }
            // Other `(?` forms, inline flags such as `(?i)` among them, stop here, so RE2's own
            // extensions cannot be reached from a pattern.
            return invalid(text, "invalid group");
          }
          out += '(';
          ++i;
          continue;
        case '\\':
          // Leaves the switch for the escape handling below the if/else, which serves both
          // contexts; a backslash inside a class reaches it by falling through.
          break;
        default:
          base::append_utf8(out, c);
          ++i;
          continue;
      }
    } else {
      // Inside a class.
      if (c == ']') {
        if (class_empty) {
          // RE2 takes a `]` directly after `[` or `[^` as a literal, so an empty class must be
          // replaced. `[]` matches nothing and becomes the negation of the full range; `[^]`
          // matches any character, line breaks included, or any but the marker with kExclude.
          out.resize(class_out_start);
          if (class_negated) {
            if (exclude) {
              out += "[^";
              append_hex(out, kMarker);
              out += ']';
            } else {
              out += "(?s:.)";
            }
          } else {
            out += "[^\\x{0}-\\x{10FFFF}]";
          }
        } else {
          out += ']';
        }
        in_class = false;
        ++i;
        continue;
      }
      if (c != '\\') {
        std::size_t dash_here = std::string::npos;
        // Left bare, `[:` could be read by RE2 as the start of a POSIX class name such as
        // `[:alpha:]`, whereas here `[` is an ordinary class member.
        if (c == '[') {
          out += "\\[";
        } else if (c == '&') {
          out += "\\&";
        } else if (c == '~') {
          out += "\\~";
        } else if (c == '-' && prev_in_class == U'-') {
          // A doubled `-` is two literal dashes, never a range that ends in `-`.
          if (plain_dash_at != std::string::npos && plain_dash_at + 1 == out.size()) {
            // The offset test holds while the earlier dash is still the last byte written, so the
            // backslash lands right before it. `[a--z]` has reached `[a-` at this point and ends
            // as `[a\-\-z]`.
            out.insert(plain_dash_at, "\\");
          }
          out += "\\-";
        } else if (c == '-' && !class_empty &&
                   (prev_was_set || (i + 2 < n && chars[i + 1] == '\\' &&
                                     std::u32string_view(U"dDwWsS").find(chars[i + 2]) !=
                                         std::u32string_view::npos))) {
          // A `-` beside a class escape is a literal, as JavaScript reads it.
          out += "\\-";
        } else {
          if (c == '-') {
            // Remembered before the write, so the offset is that of the dash itself. Whether this
            // dash is a range operator depends on what follows.
            dash_here = out.size();
          }
          base::append_utf8(out, c);
        }
        plain_dash_at = dash_here;
        // Both plain and escaped items update this state; an escaped `\-` also counts as a
        // previous dash but leaves plain_dash_at at npos, so it is not escaped twice.
        prev_in_class = c;
        prev_was_set = false;
        class_item_written();
        ++i;
        continue;
      }
    }

    // An escape, in or out of a class.
    if (i + 1 >= n) {
      return invalid(text, "\\ at end of pattern");
    }
    const char32_t e = chars[i + 1];
    // The default is a two-character escape. Branches that read more characters move `next`, and
    // it is applied once at the end of the loop.
    std::size_t next = i + 2;
    char32_t literal_char = e;  // what prev_in_class becomes
    bool set_item = false;
    switch (e) {
      case 'd':
      case 'D':
      case 'w':
      case 'W':
      case 's':
      case 'S': {
        const Ranges& base_set = (e == 'd' || e == 'D')   ? digit_ranges()
                                 : (e == 'w' || e == 'W') ? word_ranges()
                                                          : space_ranges();
        const bool neg = e == 'D' || e == 'W' || e == 'S';
        if (in_class) {
          if (neg) {
            // A class cannot hold another class, so a negated set inside one is written as its
            // complement: `[\D]` becomes `[\x{0}-\x{2F}\x{3A}-\x{10FFFF}]`.
            Ranges comp = complement(base_set);
            // In a class that is not negated, the complement would bring the marker in, so the
            // range around it is split: for `\W`, 0x7B to 0x10FFFF turns into 0x7B to 0x10FFFD
            // plus 0x10FFFF alone. A negated class already lists the marker, so it needs no cut.
            if (exclude && !class_negated) {
              Ranges cut;
              for (auto [lo, hi] : comp) {
                if (lo <= kMarker && kMarker <= hi) {
                  if (lo < kMarker) {
                    cut.emplace_back(lo, kMarker - 1);
                  }
                  if (kMarker < hi) {
                    cut.emplace_back(kMarker + 1, hi);
                  }
                } else {
                  cut.emplace_back(lo, hi);
                }
              }
              comp = std::move(cut);
            }
            append_ranges(out, comp);
          } else {
            append_ranges(out, base_set);
          }
        } else {
          out += neg ? "[^" : "[";
          append_ranges(out, base_set);
          if (neg) {
            negated_extra(out);
          }
          out += ']';
        }
        set_item = true;
        break;
      }
      case 'b':
        // In a class `\b` is the backspace character, not a word boundary.
        out += in_class ? "\\x08" : "\\b";
        literal_char = 0x08;
        break;
      case 'B':
        out += in_class ? "B" : "\\B";
        break;
      case 't':
        out += "\\t";
        literal_char = '\t';
        break;
      case 'n':
        out += "\\n";
        literal_char = '\n';
        break;
      case 'r':
        out += "\\r";
        literal_char = '\r';
        break;
      case 'v':
        out += "\\x0B";
        literal_char = 0x0B;
        break;
      case 'f':
        out += "\\x0C";
        literal_char = 0x0C;
        break;
      case 'c':
        if (i + 2 < n && is_ascii_letter(chars[i + 2])) {
          // Taking the letter modulo 32 gives the control code for both cases: `J` is 74 and `j`
          // is 106, and both give 10, written `\x0A`.
          const unsigned v = chars[i + 2] % 32;
          fmt::format_to(std::back_inserter(out), "\\x{:02X}", v);
          literal_char = v;
          next = i + 3;
        } else {
          // Without a letter after it, `\c` stands for a literal backslash and a `c`. `next` stays
          // at its default, so the character that follows is translated normally.
          out += "\\\\c";
          literal_char = 'c';
        }
        break;
      case 'x':
      case 'u': {
        const std::size_t count = e == 'x' ? 2 : 4;
        if (auto v = read_hex_escape_digits(chars, i + 2, count)) {
          append_hex(out, *v);
          literal_char = *v;
          next = i + 2 + count;
        } else {
          // With too few hex digits the escape is just its letter: `\xZ` matches `xZ`.
          out += static_cast<char>(e);
        }
        break;
      }
      case 'k':
        if (!in_class && i + 2 < n && chars[i + 2] == '<') {
          return unsupported(text, "\\k<name> backreferences");
        }
        out += 'k';
        break;
      default:
        // NUL applies just when no digit follows; with one, `\0` starts an octal number in the
        // next branch.
        if (e == '0' && !(i + 2 < n && is_digit(chars[i + 2]))) {
          out += "\\x00";
          literal_char = 0;
        } else if (e == '0' || (in_class && e >= '1' && e <= '7')) {
          unsigned value = e - '0';
          std::size_t j = i + 2;
          // The bound stops before the value can pass 255. In a class, `\101` goes 1, 8, 65 and
          // gives `A`, while `\400` stops at 32 because 32 * 8 is 256, and the last `0` is left as
          // a character of its own.
          while (j < n && chars[j] >= '0' && chars[j] <= '7' && value * 8 <= 255) {
            value = value * 8 + (chars[j] - '0');
            ++j;
          }
          append_hex(out, value);
          literal_char = value;
          next = j;
        } else if (is_digit(e)) {
          if (!in_class) {
            // compile_pattern() swaps references for other text before it translates, so this
            // error concerns direct callers of the translation and references inside a referenced
            // group's own body.
            return unsupported(text, "\\1 to \\9 backreferences");
          }
          out += static_cast<char>(e);  // \8 and \9 in a class
        } else if (is_kept_escape(e)) {
          out += '\\';
          out += static_cast<char>(e);
        } else {
          // Dropping the backslash matters for letters: RE2 gives `\A`, `\z`, `\Q` and `\p`
          // meanings of its own, where this dialect sees the letter alone.
          base::append_utf8(out, e);  // a letter or any other character alone
        }
        break;
    }
    // Bookkeeping that keeps later dashes right: after `\w` prev_was_set makes a following `-`
    // literal, and the reset of plain_dash_at stops a later dash from escaping a stale offset.
    if (in_class) {
      prev_in_class = literal_char;
      prev_was_set = set_item;
      plain_dash_at = std::string::npos;
      class_item_written();
    }
    i = next;
  }
  if (in_class) {
    return invalid(text, "unterminated character class");
  }
  // Unbalanced parentheses and misplaced quantifiers are not checked here; they surface as RE2
  // errors in build_engine().
  return out;
}

// RE2 with the fixed settings. RE2 spends max_mem on the program (about two thirds) and on its
// lazy DFAs; the budget is chosen so that the program may take the size limit.
PatternOr<EngineRegex> build_engine(std::string_view pattern_text, const std::string& translated) {
  // The engine counts nesting of its own; RE2 has no such limit, so it is checked here.
  const TreeFacts facts = measure_pattern_tree(translated);
  // A tree that did not parse is let through, so that RE2 produces the error message for it.
  if (facts.parsed && facts.nest_depth > kPatternNestLimit) {
    return invalid(pattern_text, fmt::format("the pattern nests deeper than the limit of {} levels",
                                             kPatternNestLimit));
  }
  RE2::Options options;
  // Failures are returned as PatternError, so RE2 must not also write them to its log.
  options.set_log_errors(false);
  options.set_encoding(RE2::Options::EncodingUTF8);
  options.set_case_sensitive(true);
  // With a size limit of L, two thirds of 3L/2 is L, which is the share RE2 gives to the program.
  // The DFA allowance comes on top. The cast comes first so that the multiplication is done in 64
  // bits.
  options.set_max_mem(static_cast<std::int64_t>(kPatternSizeLimit) * 3 / 2 +
                      static_cast<std::int64_t>(kPatternDfaLimit));
  auto regex = std::make_shared<const RE2>(translated, options);
  if (regex->ok()) {
    return EngineRegex(std::move(regex));
  }
  // Errors quote pattern_text, the pattern as it was before translation, while the message itself
  // may come from RE2 and speak of the translated form.
  switch (regex->error_code()) {
    case RE2::ErrorPatternTooLarge:
      return invalid(pattern_text, fmt::format("Compiled regex exceeds size limit of {} bytes.",
                                               kPatternSizeLimit));
    case RE2::ErrorRepeatSize:
      return invalid(pattern_text,
                     fmt::format("a repetition count above {} (alone, or multiplied by the counts "
                                 "around it) is more than the linear-time engine takes; {}",
                                 kPatternRepeatLimit, regex->error()));
    default:
      return invalid(pattern_text, regex->error());
  }
}

// The referenced group's body with its groups made non-capturing.
std::string group_body(std::string_view text, const PatternGroup& g) {
  // Requires a closed group, since for an open one `end` lies before `body_start` and the
  // subtraction would wrap. Removing captures keeps group numbers stable when the body is pasted
  // elsewhere: `(a(b))\1(c)` becomes `(a(b))(?:a(?:b))(c)`, and `c` is still group 3.
  return make_groups_non_capturing(text.substr(g.body_start, g.end - g.body_start));
}

// A half-open byte span, `end` excluded, and the text that takes its place.
struct Replacement {
  std::size_t start;
  std::size_t end;
  std::string with;
};

// Applies non-overlapping replacements from the highest start to the lowest.
std::string apply_replacements(std::string_view text, std::vector<Replacement> reps) {
  // Going from the back keeps the remaining offsets valid, because an edit moves just the text
  // behind it.
  std::sort(reps.begin(), reps.end(),
            [](const Replacement& a, const Replacement& b) { return a.start > b.start; });
  std::string out(text);
  for (const Replacement& r : reps) {
    out.replace(r.start, r.end - r.start, r.with);
  }
  return out;
}

std::string marker_text() {
  std::string m;
  base::append_utf8(m, kMarker);
  return m;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

struct CompiledPattern::Backrefs {
  // Offsets here refer to source_, not to the rewritten main pattern. Entry k is group number k +
  // 1, in the order of the opening parentheses.
  std::vector<PatternGroup> groups;
  std::vector<PatternBackreference> backreferences;
  // One entry per distinct referenced group, in ascending group order. The two probe vectors and
  // the texts of a concrete_cache key use the same index, so they must stay parallel.
  std::vector<GroupRegex> group_regexes;
  // Per entry of group_regexes: the main regex with an optional marker where the group opens
  // and where it closes; null when the pattern has word-boundary assertions (a marker between
  // two letters would change them) or the marked regex did not build.
  std::vector<EngineRegex> start_probes;
  std::vector<EngineRegex> end_probes;

  // The order of the texts affects the hash, as it must, since position decides which group a text
  // belongs to.
  struct KeyHash {
    std::size_t operator()(const std::vector<std::string>& key) const noexcept {
      std::size_t h = 1469598103934665603ULL;
      for (const std::string& s : key) {
        h ^= std::hash<std::string>{}(s) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
      }
      return h;
    }
  };
  // Guards concrete_cache; the other members are filled by compile_pattern() and just read during
  // matching.
  std::mutex lock;
  // Maps one text per referenced group to the regex with those texts put in. A null value records
  // a combination whose regex did not build, so it is not tried again.
  std::unordered_map<std::vector<std::string>, EngineRegex, KeyHash> concrete_cache;
};

// Written by hand because atomics cannot be moved; their values are copied instead. The move as a
// whole is not atomic, so no other thread may be using either object. The mutex stays put, since
// it lives in Backrefs behind the pointer.
CompiledPattern::CompiledPattern(CompiledPattern&& other) noexcept
    : regex_(std::move(other.regex_)),
      source_(std::move(other.source_)),
      backrefs_(std::move(other.backrefs_)),
      cap_reached_(other.cap_reached_.load()),
      cap_warned_(other.cap_warned_.load()) {}
CompiledPattern& CompiledPattern::operator=(CompiledPattern&& other) noexcept {
  regex_ = std::move(other.regex_);
  source_ = std::move(other.source_);
  backrefs_ = std::move(other.backrefs_);
  cap_reached_ = other.cap_reached_.load();
  cap_warned_ = other.cap_warned_.load();
  return *this;
}
CompiledPattern::~CompiledPattern() = default;

// Group data is kept just for patterns with backreferences: for `(a)` this list is empty although
// the pattern has a group. The static empty vector lets the accessor return a reference in both
// cases.
const std::vector<PatternGroup>& CompiledPattern::groups() const {
  static const std::vector<PatternGroup> kNone;
  return backrefs_ ? backrefs_->groups : kNone;
}
const std::vector<PatternBackreference>& CompiledPattern::backreferences() const {
  static const std::vector<PatternBackreference> kNone;
  return backrefs_ ? backrefs_->backreferences : kNone;
}
const std::vector<GroupRegex>& CompiledPattern::group_regexes() const {
  static const std::vector<GroupRegex> kNone;
  return backrefs_ ? backrefs_->group_regexes : kNone;
}
// The order of the operands matters: the flag is taken only once the cap has been reached.
// exchange() returns the old value, so among concurrent callers a single one gets true.
bool CompiledPattern::claim_cap_warning() const {
  return reached_combination_cap() && !cap_warned_.exchange(true);
}

// Details of the unsupported kind built here are fixed phrases and are inserted directly; those of
// the invalid kind can carry RE2's message, which may quote the pattern, so they go through
// echoed_input() too.
std::string PatternError::text() const {
  if (kind == Kind::kUnsupported) {
    return fmt::format(
        "pattern `{}` uses {}, which has no linear-time equivalent; rewrite it without lookaround "
        "or backreferences",
        base::echoed_input(pattern), detail);
  }
  return fmt::format("pattern `{}` is not a valid regular expression: {}",
                     base::echoed_input(pattern), base::echoed_input(detail));
}

PatternOr<std::string> translate_pattern(std::string_view text) {
  return translate(text, MarkerMode::kNone);
}

PatternOr<EngineRegex> build_translated_regex(std::string_view text) {
  auto translated = translate(text, MarkerMode::kNone);
  if (!translated) {
    return translated.error();
  }
  return build_engine(text, *translated);
}

std::optional<char32_t> read_hex_escape_digits(std::u32string_view chars,
                                               std::size_t position,
                                               std::size_t count) {
  // Testing `position` first keeps the unsigned subtraction from wrapping.
  if (position > chars.size() || chars.size() - position < count) {
    return std::nullopt;
  }
  char32_t value = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const char32_t c = chars[position + k];
    if (!is_hex(c)) {
      return std::nullopt;
    }
    // For the digits `41` the value goes 4, then 4 * 16 + 1 = 65. Eight digits are the most that
    // fit; the translator asks for two or four.
    value = value * 16 + hex_value(c);
  }
  return value;
}

// Scans bytes rather than code points, which works because the characters it looks for are ASCII
// and UTF-8 uses no ASCII bytes inside longer characters. It reports structure without judging it:
// unclosed groups and stray `)` raise no error, and the offsets index `text` directly.
PatternScan scan_pattern_groups(std::string_view text) {
  PatternScan scan;
  // Groups that do not capture are stacked too, so that their `)` is not taken for the end of a
  // capturing group around them.
  struct Open {
    bool capturing;
    std::size_t group;
  };
  std::vector<Open> stack;
  bool in_class = false;
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (in_class) {
      // Skipping the escaped byte keeps `\]` from ending the class. References are not recorded in
      // a class, where `\1` is an octal escape.
      if (c == '\\') {
        i += 2;
        continue;
      }
      if (c == ']') {
        in_class = false;
      }
      ++i;
      continue;
    }
    switch (c) {
      case '[':
        in_class = true;
        ++i;
        break;
      case '(': {
        if (i + 1 < n && text[i + 1] == '?') {
          // `(?<=` and `(?<!` are lookbehinds, not names. Like a name without its `>`, they go on
          // the stack as non-capturing.
          const bool named_open = i + 2 < n && text[i + 2] == '<' &&
                                  !(i + 3 < n && (text[i + 3] == '=' || text[i + 3] == '!'));
          const std::size_t close = named_open ? text.find('>', i + 3) : std::string_view::npos;
          if (named_open && close != std::string_view::npos) {
            PatternGroup g;
            g.name = std::string(text.substr(i + 3, close - (i + 3)));
            g.start = i;
            g.body_start = close + 1;
            // Until its `)` is found, a group ends where it starts, which is before body_start.
            // compile_pattern() recognizes an unclosed group by that.
            g.end = i;
            stack.push_back({true, scan.groups.size()});
            scan.groups.push_back(std::move(g));
            i = close + 1;
          } else {
            stack.push_back({false, 0});
            i += 2;
          }
        } else {
          PatternGroup g;
          g.start = i;
          g.body_start = i + 1;
          g.end = i;
          stack.push_back({true, scan.groups.size()});
          scan.groups.push_back(std::move(g));
          ++i;
        }
        break;
      }
      case ')':
        if (!stack.empty()) {
          if (stack.back().capturing) {
            scan.groups[stack.back().group].end = i;
          }
          stack.pop_back();
        }
        ++i;
        break;
      case '\\': {
        // One digit is read, so `\10` is a reference to group 1 followed by a literal `0`.
        if (i + 1 < n && text[i + 1] >= '1' && text[i + 1] <= '9') {
          PatternBackreference b;
          b.start = i;
          b.end = i + 2;
          // The target is held as written, a number or a name; compile_pattern() resolves it and
          // fills in `group`.
          b.target = static_cast<std::size_t>(text[i + 1] - '0');
          scan.backreferences.push_back(std::move(b));
        } else if (i + 2 < n && text[i + 1] == 'k' && text[i + 2] == '<') {
          const std::size_t close = text.find('>', i + 3);
          if (close != std::string_view::npos) {
            PatternBackreference b;
            b.start = i;
            b.end = close + 1;
            b.target = std::string(text.substr(i + 3, close - (i + 3)));
            scan.backreferences.push_back(std::move(b));
          }
        }
        i += 2;
        break;
      }
      default:
        ++i;
        break;
    }
  }
  return scan;
}

std::string make_groups_non_capturing(std::string_view text) {
  const PatternScan scan = scan_pattern_groups(text);
  std::string out(text);
  // Back to front, so that earlier offsets stay valid, nested groups included. `(a(?<n>b))`
  // becomes `(?:a(?:b))`.
  for (auto it = scan.groups.rbegin(); it != scan.groups.rend(); ++it) {
    out.replace(it->start, it->body_start - it->start, "(?:");
  }
  return out;
}

// The result is meant for use outside a class and still has to go through the translation, which
// turns `\/` back into `/`. `a.b` becomes `a\.b`.
std::string escape_pattern_text(std::string_view text) {
  constexpr std::string_view kSpecial = "$()*+./?[\\]^{|}";
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (kSpecial.find(c) != std::string_view::npos) {
      out += '\\';
    }
    out += c;
  }
  return out;
}

// Judges repetition alone. A pattern that does not translate, does not parse or nests too deep
// gets kAccepted, so that verdict does not mean it will compile. When both repetition rules are
// broken, nesting is the one reported, and a count equal to `limit` still passes.
PatternVerdict unsafe_pattern_verdict(std::string_view text, std::size_t limit) {
  auto translated = translate_pattern(text);
  if (!translated) {
    return PatternVerdict::kAccepted;
  }
  const TreeFacts facts = measure_pattern_tree(*translated);
  if (!facts.parsed || facts.nest_depth > kPatternNestLimit) {
    return PatternVerdict::kAccepted;
  }
  if (facts.repetition_height >= 2) {
    return PatternVerdict::kNestedQuantifier;
  }
  if (facts.repetition_count > limit) {
    return PatternVerdict::kTooManyRepetitions;
  }
  return PatternVerdict::kAccepted;
}

// Without backreferences this is a single build and backrefs_ stays empty. With them, the main
// regex swaps each reference for its group's body, a looser test: `(\w)\1` becomes `(\w)(?:\w)`,
// which also accepts `ab`. The data stored beside it lets match_with_backreferences() check that
// the texts are equal.
PatternOr<CompiledPattern> compile_pattern(std::string_view text) {
  PatternScan scan = scan_pattern_groups(text);
  CompiledPattern compiled;
  compiled.source_ = std::string(text);
  if (scan.backreferences.empty()) {
    auto regex = build_translated_regex(text);
    if (!regex) {
      return regex.error();
    }
    compiled.regex_ = std::move(*regex);
    return compiled;
  }
  // Has to come before the group_body() calls, which subtract these offsets. Without
  // backreferences, an unclosed parenthesis is left for RE2 to report.
  for (const PatternGroup& g : scan.groups) {
    if (g.end < g.body_start) {
      return invalid(text, "a group is opened with `(` and never closed");
    }
  }
  std::vector<std::size_t> referenced;
  for (PatternBackreference& b : scan.backreferences) {
    std::optional<std::size_t> position;
    if (const auto* number = std::get_if<std::size_t>(&b.target)) {
      // Group numbers start at 1 and vector positions at 0. A number beyond the last group leaves
      // `position` empty and ends in the error below.
      if (*number >= 1 && *number <= scan.groups.size()) {
        position = *number - 1;
      }
    } else {
      const std::string& name = std::get<std::string>(b.target);
      for (std::size_t k = 0; k < scan.groups.size(); ++k) {
        if (scan.groups[k].name == name) {
          position = k;
          break;
        }
      }
    }
    if (position) {
      const PatternGroup& g = scan.groups[*position];
      // A reference inside the group it names cannot be replaced by that group's body, since the
      // body contains the reference itself.
      if (g.start < b.start && b.start < g.end) {
        position.reset();
      }
    }
    if (!position) {
      return unsupported(text,
                         "\\1 to \\9, \\k<name> backreferences to a missing or enclosing group");
    }
    b.group = *position;
    referenced.push_back(*position);
  }
  // A group referenced several times needs one regex: for `(a)(b)\2\1\2` the positions 1, 0, 1
  // reduce to 0, 1.
  std::sort(referenced.begin(), referenced.end());
  referenced.erase(std::unique(referenced.begin(), referenced.end()), referenced.end());

  std::vector<Replacement> reps;
  for (const PatternBackreference& b : scan.backreferences) {
    reps.push_back({b.start, b.end, "(?:" + group_body(text, scan.groups[b.group]) + ")"});
  }
  const std::string rewritten = apply_replacements(text, reps);

  auto data = std::make_unique<CompiledPattern::Backrefs>();
  for (std::size_t position : referenced) {
    // The inner `(?:` and `)` make the anchors hold for a whole alternation; `^a|b$` would tie
    // each anchor to one branch. A referenced group whose body has a backreference of its own
    // fails in this build, so such patterns are refused.
    const std::string anchored = "^(?:" + group_body(text, scan.groups[position]) + ")$";
    auto regex = build_translated_regex(anchored);
    if (!regex) {
      return regex.error();
    }
    data->group_regexes.push_back({position, std::move(*regex)});
  }
  auto main = build_translated_regex(rewritten);
  if (!main) {
    return main.error();
  }

  // Probes that tell where a referenced group can open and close in some match of the main
  // regex: an optional marker at the place, and a subject with one marker inserted.
  const auto has_word_boundary = [](std::string_view t) {
    for (std::size_t k = 0; k + 1 < t.size(); ++k) {
      if (t[k] == '\\') {
        if (t[k + 1] == 'b' || t[k + 1] == 'B') {
          return true;
        }
        // Steps over the escaped character, so that in `\\b`, a literal backslash before a `b`,
        // the second backslash does not start an escape.
        ++k;
      }
    }
    return false;
  };
  const bool probe = !has_word_boundary(rewritten);
  // A second scan is needed because the replacements move offsets: in `(a)\1(b)\2` the second
  // group starts at 5, in the rewritten text at 8. Group positions agree in both, as the inserted
  // bodies do not capture.
  const PatternScan rewritten_scan = scan_pattern_groups(rewritten);
  const std::string optional_marker = "(?:" + marker_text() + ")?";
  for (const GroupRegex& gr : data->group_regexes) {
    EngineRegex start_probe;
    EngineRegex end_probe;
    if (probe && gr.group < rewritten_scan.groups.size()) {
      const PatternGroup& g = rewritten_scan.groups[gr.group];
      for (int side = 0; side < 2; ++side) {
        std::string marked = rewritten;
        marked.insert(side == 0 ? g.body_start : g.end, optional_marker);
        auto translated = translate(marked, MarkerMode::kExclude);
        if (translated) {
          auto built = build_engine(marked, *translated);
          if (built) {
            (side == 0 ? start_probe : end_probe) = std::move(*built);
          }
        }
      }
    }
    // Probes are kept in pairs, because match_with_backreferences() tests just the start probe
    // before it dereferences both. A probe that does not build is no error; that group is then
    // tried at every span.
    if (!start_probe || !end_probe) {
      start_probe.reset();
      end_probe.reset();
    }
    data->start_probes.push_back(std::move(start_probe));
    data->end_probes.push_back(std::move(end_probe));
  }

  // The scan is moved out last, as the steps above still read it.
  data->groups = std::move(scan.groups);
  data->backreferences = std::move(scan.backreferences);
  compiled.regex_ = std::move(*main);
  compiled.backrefs_ = std::move(data);
  return compiled;
}

namespace {

// The character boundaries of a subject.
void boundaries(std::string_view subject, std::vector<std::size_t>& out) {
  // The list starts with 0 and gains the offset after each character, so an empty subject gives
  // one entry and `éa` gives 0, 2, 3. Spans cut at these offsets do not split a character.
  out.clear();
  std::size_t i = 0;
  out.push_back(0);
  while (i < subject.size()) {
    i += base::decode_utf8_step(subject, i).length;
    out.push_back(i);
  }
}

// Positions p (of `positions`) at which the probe matches the subject with a marker at p.
std::vector<bool> probe_positions(const RE2& probe,
                                  std::string_view subject,
                                  const std::vector<std::size_t>& positions) {
  static const std::string kMark = marker_text();
  std::vector<bool> ok(positions.size(), false);
  std::string marked;
  marked.reserve(subject.size() + kMark.size());
  for (std::size_t k = 0; k < positions.size(); ++k) {
    marked.assign(subject.substr(0, positions[k]));
    marked += kMark;
    marked.append(subject.substr(positions[k]));
    // The marker is optional in the probe and the search is not anchored, so a match that lies
    // wholly beside the marker counts as well. A true entry therefore does not prove that the
    // group opens or closes there. The cost is one search per position.
    ok[k] = RE2::PartialMatch(marked, probe);
  }
  return ok;
}

}  // namespace

// Returns a regex in which the referenced groups and their references are literal texts, or null.
// For `(\w)\1` on `abb` the candidates are `a` and `b`; `(a)(?:a)` finds nothing, `(b)(?:b)`
// matches and is returned. Null covers a pattern without references, a group without candidates,
// no fitting combination, and too many combinations; just the last sets cap_reached_.
EngineRegex match_with_backreferences(const CompiledPattern& pattern, std::string_view subject) {
  if (!pattern.backrefs_) {
    return nullptr;
  }
  CompiledPattern::Backrefs& data = *pattern.backrefs_;
  std::vector<std::size_t> positions;
  boundaries(subject, positions);

  // Candidates per referenced group: the texts its anchored regex matches, limited to the spans
  // at which the group can open and close in some match of the main regex, ordered by where
  // each text first occurs in the subject.
  std::vector<std::vector<std::string>> candidates(data.group_regexes.size());
  for (std::size_t r = 0; r < data.group_regexes.size(); ++r) {
    const RE2& group_regex = *data.group_regexes[r].regex;
    // Without probes every boundary stays allowed, which gives the same search over more spans.
    std::vector<bool> starts(positions.size(), true);
    std::vector<bool> ends(positions.size(), true);
    if (data.start_probes[r]) {
      starts = probe_positions(*data.start_probes[r], subject, positions);
      ends = probe_positions(*data.end_probes[r], subject, positions);
    }
    std::vector<std::pair<std::size_t, std::string_view>> found;  // (first offset, text)
    for (std::size_t a = 0; a < positions.size(); ++a) {
      if (!starts[a]) {
        continue;
      }
      // Starting at `a` itself includes the empty text, which a body such as `x*` can match. Work
      // grows with the square of the length: `abb` has 4 boundaries and 10 spans.
      for (std::size_t b = a; b < positions.size(); ++b) {
        if (!ends[b]) {
          continue;
        }
        std::string_view t = subject.substr(positions[a], positions[b] - positions[a]);
        if (RE2::FullMatch(t, group_regex)) {
          // The offset stored is that of the text's first occurrence, not of this span, so equal
          // texts get equal offsets.
          found.emplace_back(subject.find(t), t);
        }
      }
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& x, const auto& y) {
      return x.first != y.first ? x.first < y.first : x.second.size() < y.second.size();
    });
    std::vector<std::string>& list = candidates[r];
    for (const auto& [offset, t] : found) {
      // Comparing with the last entry is enough to drop duplicates: first offset and length
      // together determine the text, so equal texts are neighbours after the sort.
      if (list.empty() || list.back() != t) {
        list.emplace_back(t);
      }
    }
  }

  std::size_t product = 1;
  for (const auto& list : candidates) {
    if (list.empty()) {
      return nullptr;
    }
    // Dividing the cap instead of multiplying first avoids overflow. The test is exact for
    // integers: product > cap / size holds just when product * size > cap. Empty lists have
    // returned above, so the divisor is not zero.
    if (product > kBackreferenceCombinationCap / list.size()) {
      product = kBackreferenceCombinationCap + 1;
      break;
    }
    product *= list.size();
  }
  if (product > kBackreferenceCombinationCap) {
    // Callers get the same null as for no match, so this flag is what tells them apart. Relaxed
    // order is enough because no other data is published through it.
    pattern.cap_reached_.store(true, std::memory_order_relaxed);
    return nullptr;
  }

  const std::string& source = pattern.source_;
  // Works as a counter with one wheel per referenced group, each entry choosing a text from that
  // group's list.
  std::vector<std::size_t> index(candidates.size(), 0);
  std::vector<std::string> key(candidates.size());
  while (true) {
    for (std::size_t r = 0; r < candidates.size(); ++r) {
      key[r] = candidates[r][index[r]];
    }
    EngineRegex regex;
    {
      // Held for the lookup and the build, so threads do not build the same combination twice. The
      // search below runs after it is released, on a shared pointer copied out of the cache.
      std::lock_guard<std::mutex> guard(data.lock);
      auto it = data.concrete_cache.find(key);
      if (it == data.concrete_cache.end()) {
        std::vector<Replacement> reps;
        std::vector<std::pair<std::size_t, std::size_t>> replaced;  // group spans already taken
        for (std::size_t r = 0; r < data.group_regexes.size(); ++r) {
          const PatternGroup& g = data.groups[data.group_regexes[r].group];
          bool nested = false;
          for (std::size_t o = 0; o < data.group_regexes.size(); ++o) {
            const PatternGroup& outer = data.groups[data.group_regexes[o].group];
            // For `((a)b)\1\2` with the texts `ab` and `a`, the second group is skipped here, and
            // the result is `(ab())(?:ab)(?:a)`.
            if (o != r && outer.start < g.start && g.end < outer.end) {
              nested = true;  // the outer group's literal text already covers this one
            }
          }
          if (nested) {
            continue;
          }
          std::string with = escape_pattern_text(key[r]);
          for (const PatternGroup& inner : data.groups) {
            if (inner.start > g.start && inner.end < g.end) {
              // An empty group stands in for each capture lost with the replaced body, so that
              // later groups keep their numbers. It captures an empty text.
              with += "()";
            }
          }
          reps.push_back({g.body_start, g.end, std::move(with)});
          replaced.emplace_back(g.start, g.end);
        }
        for (const PatternBackreference& b : data.backreferences) {
          std::size_t r = 0;
          // Needs no bounds check: compile_pattern() added the group of every stored reference to
          // group_regexes.
          while (data.group_regexes[r].group != b.group) {
            ++r;
          }
          bool covered = false;
          for (auto [s, e] : replaced) {
            if (s < b.start && b.start < e) {
              covered = true;
            }
          }
          if (!covered) {
            // The wrapping makes a following quantifier apply to the whole text: `\1+` with `ab`
            // becomes `(?:ab)+`, not `ab+`.
            reps.push_back({b.start, b.end, "(?:" + escape_pattern_text(key[r]) + ")"});
          }
        }
        auto built = build_translated_regex(apply_replacements(source, std::move(reps)));
        // A failed build is kept as null, and the combination then counts as one that does not
        // match.
        EngineRegex value = built ? std::move(*built) : nullptr;
        it = data.concrete_cache.emplace(key, std::move(value)).first;
      }
      regex = it->second;
    }
    // The first fitting combination wins, in the order set by the candidate lists, so another one
    // might match further left in the subject.
    if (regex && RE2::PartialMatch(subject, *regex)) {
      return regex;
    }
    // Moves to the next combination, the first group changing fastest. With lists of 2 and 3 texts
    // the order is (0,0), (1,0), (0,1), (1,1), (0,2), (1,2); when the carry runs past the last
    // group, the combinations are used up.
    std::size_t r = 0;
    while (r < index.size()) {
      if (++index[r] < candidates[r].size()) {
        break;
      }
      index[r] = 0;
      ++r;
    }
    if (r == index.size()) {
      return nullptr;
    }
  }
}

std::vector<std::string> collect_capture_texts(const re2::RE2& regex, std::string_view subject) {
  // RE2 marks a group that took no part by a null pointer, so the subject must have a real one.
  if (subject.data() == nullptr) {
    subject = std::string_view("", 0);
  }
  const int groups = regex.NumberOfCapturingGroups();
  std::array<re2::StringPiece, 16> small;
  std::vector<re2::StringPiece> large;
  re2::StringPiece* parts = small.data();
  // The fixed array serves up to 15 groups plus the whole match without a heap allocation.
  if (groups + 1 > static_cast<int>(small.size())) {
    large.resize(groups + 1);
    parts = large.data();
  }
  std::vector<std::string> out;
  // An empty result means no match, since a match yields at least its whole text as the first
  // element.
  if (!regex.Match(subject, 0, subject.size(), RE2::UNANCHORED, parts, groups + 1)) {
    return out;
  }
  for (int k = 0; k <= groups; ++k) {
    // Groups that took no part are left out, so positions are not always group numbers: `(a)|(b)`
    // on `b` gives `b` and `b`, the second from group 2. A group that matched an empty text is
    // kept.
    if (parts[k].data() != nullptr) {
      out.emplace_back(parts[k].data(), parts[k].size());
    }
  }
  return out;
}

// Reads one digit after `$`, so `$12` is capture 1 followed by `2`. An index beyond the list
// leaves the text as written. Captures are escaped to match literally and are not scanned again:
// with `a.b` as capture 1, `$1` becomes `a\.b`.
std::string substitute_capture_references(std::string_view text,
                                          const std::vector<std::string>& captures) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '$' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9' &&
        static_cast<std::size_t>(text[i + 1] - '0') < captures.size()) {
      out += escape_pattern_text(captures[text[i + 1] - '0']);
      ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

bool is_pattern_match(const CompiledPattern& pattern, std::string_view subject) {
  // The looser main regex runs first as a cheap filter, because the backreference search tries
  // many spans and may build new regexes.
  if (!RE2::PartialMatch(subject, pattern.regex())) {
    return false;
  }
  return !pattern.has_backreferences() || match_with_backreferences(pattern, subject) != nullptr;
}

// The returned view points into the subject's memory, so it is valid no longer than that memory.
std::optional<std::string_view> first_pattern_match(const CompiledPattern& pattern,
                                                    std::string_view subject) {
  if (subject.data() == nullptr) {
    subject = std::string_view("", 0);
  }
  const RE2* regex = &pattern.regex();
  re2::StringPiece whole;
  if (!regex->Match(subject, 0, subject.size(), RE2::UNANCHORED, &whole, 1)) {
    return std::nullopt;
  }
  // The span from the main regex cannot be used, because it ignores whether the texts are equal:
  // for `(\w)\1` on `abb` it is `ab`, while the concrete regex gives `bb`. `whole` is overwritten
  // with the latter.
  if (pattern.has_backreferences()) {
    EngineRegex concrete = match_with_backreferences(pattern, subject);
    if (!concrete || !concrete->Match(subject, 0, subject.size(), RE2::UNANCHORED, &whole, 1)) {
      return std::nullopt;
    }
  }
  return std::string_view(whole.data(), whole.size());
}

std::vector<std::string> pattern_captures(const CompiledPattern& pattern,
                                          std::string_view subject) {
  if (!pattern.has_backreferences()) {
    return collect_capture_texts(pattern.regex(), subject);
  }
  if (!RE2::PartialMatch(subject, pattern.regex())) {
    return {};
  }
  // Captures are read from the concrete regex, whose group numbers agree with the source pattern.
  // Reaching the combination cap gives an empty list, as a failed match does.
  EngineRegex concrete = match_with_backreferences(pattern, subject);
  if (!concrete) {
    return {};
  }
  return collect_capture_texts(*concrete, subject);
}

// Needed because a subject that exceeds the cap is reported as not matching; the text tells the
// reader that such a subject was in fact not tested.
std::string combination_cap_warning(std::string_view rule_name, std::string_view pattern) {
  return fmt::format(
      "rule `{}`: pattern `{}` has backreferences whose groups leave more than {} combinations "
      "of texts for some paths; those paths were not checked against it, so the rule may miss "
      "them; make the referenced groups narrower",
      rule_name, pattern, kBackreferenceCombinationCap);
}

}  // namespace aw::config

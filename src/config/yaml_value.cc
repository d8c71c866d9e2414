// YAML events to JSON values.
#include "config/yaml_value.h"

#include <yaml.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fmt/format.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/json_reader.h"

namespace aw::config {
namespace {

using model::JsonArray;
using model::JsonObject;
using model::JsonValue;

constexpr std::string_view kCoreTag = "tag:yaml.org,2002:";

enum class EventType : std::uint8_t { kScalar, kSequenceStart, kSequenceEnd, kMappingStart, kMappingEnd, kAlias };

struct Event {
  EventType type = EventType::kScalar;
  bool plain = false;  // a plain scalar
  std::string text;    // a scalar's value
  std::string tag;     // as libyaml resolved it
  std::size_t end = 0;     // a start event: the index of its matching end; a scalar: itself
  std::size_t target = 0;  // an alias: the index of the anchored node's first event
  std::size_t line = 0, column = 0;  // one-based
};

std::string at(std::string message, std::size_t line, std::size_t column) {
  return fmt::format("{} at line {} column {}", message, line, column);
}

std::string parser_message(const yaml_parser_t& parser) {
  std::string out = parser.problem != nullptr ? parser.problem : "unknown YAML error";
  if (parser.problem_mark.line != 0 || parser.problem_mark.column != 0) {
    out = at(std::move(out), parser.problem_mark.line + 1, parser.problem_mark.column + 1);
  }
  if (parser.context != nullptr) {
    out += fmt::format(", {}", parser.context);
    if (parser.context_mark.line != 0 || parser.context_mark.column != 0) {
      out = at(std::move(out), parser.context_mark.line + 1, parser.context_mark.column + 1);
    }
  }
  return out;
}

struct Parsed {
  std::vector<Event> events;  // the first document's node events
  std::size_t documents = 0;
  std::size_t total_events = 0;
};

// Reads every event of the stream; keeps the first document's nodes.
Result<Parsed> parse_events(std::string_view text) {
  yaml_parser_t parser;
  if (yaml_parser_initialize(&parser) == 0) {
    return fail("cannot start the YAML reader");
  }
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()),
                               text.size());
  Parsed out;
  std::map<std::string, std::size_t, std::less<>> anchors;
  std::vector<std::size_t> open;
  std::size_t depth = 0;
  std::optional<std::string> error;
  bool done = false;
  while (!done) {
    yaml_event_t ev;
    if (yaml_parser_parse(&parser, &ev) == 0) {
      error = parser_message(parser);
      break;
    }
    ++out.total_events;
    const std::size_t line = ev.start_mark.line + 1, column = ev.start_mark.column + 1;
    const bool keep = out.documents == 1;
    auto push = [&](EventType type, const unsigned char* anchor, const unsigned char* tag) {
      Event e;
      e.type = type;
      e.line = line;
      e.column = column;
      if (tag != nullptr) {
        e.tag = reinterpret_cast<const char*>(tag);
      }
      const std::size_t index = out.events.size();
      e.end = index;
      out.events.push_back(std::move(e));
      if (anchor != nullptr) {
        anchors[reinterpret_cast<const char*>(anchor)] = index;
      }
      return index;
    };
    switch (ev.type) {
      case YAML_STREAM_END_EVENT:
        done = true;
        break;
      case YAML_DOCUMENT_START_EVENT:
        ++out.documents;
        break;
      case YAML_SCALAR_EVENT:
        if (keep) {
          const std::size_t i = push(EventType::kScalar, ev.data.scalar.anchor, ev.data.scalar.tag);
          out.events[i].plain = ev.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
          out.events[i].text.assign(reinterpret_cast<const char*>(ev.data.scalar.value),
                                    ev.data.scalar.length);
        }
        break;
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT:
        // Stop reading at once: deep nesting is refused anyway, and the reader slows with depth.
        if (++depth > kYamlDepthLimit) {
          error = at(std::string(model::json_text::kRecursionLimit), line, column);
        } else if (keep) {
          const bool seq = ev.type == YAML_SEQUENCE_START_EVENT;
          open.push_back(push(seq ? EventType::kSequenceStart : EventType::kMappingStart,
                              seq ? ev.data.sequence_start.anchor : ev.data.mapping_start.anchor,
                              seq ? ev.data.sequence_start.tag : ev.data.mapping_start.tag));
        }
        break;
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        --depth;
        if (keep) {
          const std::size_t i = push(ev.type == YAML_SEQUENCE_END_EVENT ? EventType::kSequenceEnd
                                                                      : EventType::kMappingEnd,
                                     nullptr, nullptr);
          out.events[open.back()].end = i;
          open.pop_back();
        }
        break;
      case YAML_ALIAS_EVENT:
        if (keep) {
          const auto found = anchors.find(reinterpret_cast<const char*>(ev.data.alias.anchor));
          if (found == anchors.end()) {
            error = at("unknown anchor", line, column);
          } else {
            const std::size_t i = push(EventType::kAlias, nullptr, nullptr);
            out.events[i].target = found->second;
          }
        }
        break;
      default:
        break;
    }
    yaml_event_delete(&ev);
    if (error.has_value()) {
      break;
    }
  }
  yaml_parser_delete(&parser);
  if (error.has_value()) {
    return fail(std::move(*error));
  }
  return out;
}

bool is_null_word(std::string_view s) {
  return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

std::optional<bool> bool_word(std::string_view s) {
  if (s == "true" || s == "True" || s == "TRUE") {
    return true;
  }
  if (s == "false" || s == "False" || s == "FALSE") {
    return false;
  }
  return std::nullopt;
}

// An optional sign, "0", then more decimal digits only.
bool leading_zero_digits(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    s.remove_prefix(1);
  }
  if (s.size() < 2 || s[0] != '0') {
    return false;
  }
  for (char c : s) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

__extension__ typedef unsigned __int128 U128;

// Digits of a radix into 128 bits; none on a bad digit, an empty text or overflow.
std::optional<U128> digits128(std::string_view s, unsigned radix) {
  if (s.empty()) {
    return std::nullopt;
  }
  U128 v = 0;
  const U128 max = ~U128(0);
  for (char c : s) {
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    if (d >= radix || v > (max - d) / radix) {
      return std::nullopt;
    }
    v = v * radix + d;
  }
  return v;
}

// The magnitude of an unsigned integer text (after the sign), or none.
std::optional<U128> magnitude(std::string_view s) {
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'o' || s[1] == 'b')) {
    return digits128(s.substr(2), s[1] == 'x' ? 16 : s[1] == 'o' ? 8 : 2);
  }
  if (s.size() >= 2 && s[0] == '0') {
    return std::nullopt;
  }
  return digits128(s, 10);
}

struct IntegerOutcome {
  bool matched = false;
  bool out_of_range = false;  // fits 128 bits but not 64
  JsonValue value;
};

IntegerOutcome parse_integer(std::string_view s) {
  IntegerOutcome out;
  if (s.empty()) {
    return out;
  }
  const bool negative = s[0] == '-';
  if (s[0] == '+' || s[0] == '-') {
    s.remove_prefix(1);
  }
  const std::optional<U128> m = magnitude(s);
  if (!m.has_value()) {
    return out;
  }
  const U128 kI128Limit = U128(1) << 127;
  if (!negative) {
    if (*m <= U128(UINT64_MAX)) {
      out.matched = true;
      out.value = JsonValue(static_cast<std::uint64_t>(*m));
    } else {
      // Beyond 64 bits but inside the unsigned 128-bit range.
      out.matched = true;
      out.out_of_range = true;
    }
    return out;
  }
  if (*m <= (U128(1) << 63)) {
    out.matched = true;
    out.value = *m == (U128(1) << 63) ? JsonValue(INT64_MIN)
                                      : JsonValue(-static_cast<std::int64_t>(*m));
    return out;
  }
  if (*m <= kI128Limit) {
    out.matched = true;
    out.out_of_range = true;
  }
  return out;
}

// A decimal floating-point text, a signed infinity or a nan; none when it is none of these.
std::optional<double> parse_float(std::string_view s) {
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body == ".inf" || body == ".Inf" || body == ".INF") {
    return negative ? -INFINITY : INFINITY;
  }
  if (s == ".nan" || s == ".NaN" || s == ".NAN") {
    return NAN;
  }
  // digits [. digits*] | . digits, then an optional exponent.
  std::size_t i = 0, int_digits = 0, frac_digits = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') {
    ++i;
    ++int_digits;
  }
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') {
      ++i;
      ++frac_digits;
    }
  }
  if (int_digits + frac_digits == 0) {
    return std::nullopt;
  }
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) {
      ++i;
    }
    std::size_t exp_digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') {
      ++i;
      ++exp_digits;
    }
    if (exp_digits == 0) {
      return std::nullopt;
    }
  }
  if (i != body.size()) {
    return std::nullopt;
  }
  const std::string copy(s);
  errno = 0;
  const double d = std::strtod(copy.c_str(), nullptr);
  if (std::isinf(d)) {
    return std::nullopt;  // an overflowing decimal text stays a string
  }
  return d;
}

std::string string_found(std::string_view text) { return model::found_string_text(text); }

// Converts one scalar event.
Result<JsonValue> scalar_value(const Event& e) {
  if (!e.tag.empty() && e.tag[0] == '!') {
    return fail(at(model::invalid_type_message("enum", "any valid JSON value"), e.line, e.column));
  }
  if (e.tag.rfind(kCoreTag, 0) == 0) {
    const std::string_view name = std::string_view(e.tag).substr(kCoreTag.size());
    auto refuse = [&](std::string_view expected) -> Failure {
      return fail(at(model::invalid_value_message(string_found(e.text), expected), e.line, e.column));
    };
    if (name == "bool") {
      const std::optional<bool> b = bool_word(e.text);
      if (!b.has_value()) {
        return refuse("a boolean");
      }
      return JsonValue(*b);
    }
    if (name == "int") {
      const IntegerOutcome i = parse_integer(e.text);
      if (i.out_of_range) {
        return fail(at("JSON number out of range", e.line, e.column));
      }
      if (!i.matched) {
        return refuse("an integer");
      }
      return i.value;
    }
    if (name == "float") {
      const std::optional<double> d = parse_float(e.text);
      if (!d.has_value()) {
        return refuse("a float");
      }
      return JsonValue(*d);  // a non-finite double becomes null
    }
    if (name == "null") {
      if (!is_null_word(e.text)) {
        return refuse("null");
      }
      return JsonValue();
    }
    return JsonValue(e.text);
  }
  if (!e.tag.empty() || !e.plain) {
    return JsonValue(e.text);
  }
  if (is_null_word(e.text)) {
    return JsonValue();
  }
  if (const std::optional<bool> b = bool_word(e.text)) {
    return JsonValue(*b);
  }
  const IntegerOutcome i = parse_integer(e.text);
  if (i.out_of_range) {
    return fail(at("JSON number out of range", e.line, e.column));
  }
  if (i.matched) {
    return i.value;
  }
  if (!leading_zero_digits(e.text)) {
    if (const std::optional<double> d = parse_float(e.text)) {
      return JsonValue(*d);
    }
  }
  return JsonValue(e.text);
}

// An open sequence or mapping being built.
struct Frame {
  bool mapping = false;
  JsonArray items;
  JsonObject members;
  std::optional<std::string> key;  // a mapping's key waiting for its value
  bool first_key = true;
};

// Walks the events with aliases expanded in place: a stack of (next, last) ranges.
class Cursor {
 public:
  Cursor(const std::vector<Event>& events, std::size_t total)
      : events_(events),
        jump_limit_(kYamlRepetitionFactor * total),
        replay_limit_(std::min(kYamlRepetitionFactor * total, kYamlExpansionCap)) {
    if (!events.empty()) {
      ranges_.push_back({0, events.size() - 1});
    }
  }

  // The next event, none at the end, or the repetition failure.
  Result<const Event*> next() {
    while (!ranges_.empty()) {
      Range& r = ranges_.back();
      if (r.next > r.last) {
        ranges_.pop_back();
        continue;
      }
      const Event& e = events_[r.next++];
      if (ranges_.size() > 1 && ++replayed_ > replay_limit_) {
        return fail("repetition limit exceeded");
      }
      if (e.type == EventType::kAlias) {
        if (++jumps_ > jump_limit_) {
          return fail("repetition limit exceeded");
        }
        ranges_.push_back({e.target, events_[e.target].end});
        continue;
      }
      return &e;
    }
    return static_cast<const Event*>(nullptr);
  }

 private:
  struct Range {
    std::size_t next, last;
  };
  const std::vector<Event>& events_;
  std::vector<Range> ranges_;
  std::size_t jumps_ = 0, replayed_ = 0;
  std::size_t jump_limit_, replay_limit_;
};

}  // namespace

bool plain_scalar_reads_as_non_string(std::string_view text) {
  if (is_null_word(text) || bool_word(text).has_value() || leading_zero_digits(text)) {
    return true;
  }
  return parse_integer(text).matched || parse_float(text).has_value();
}

Result<JsonValue> yaml_to_json_value(std::string_view text) {
  AW_TRY(Parsed parsed, parse_events(text));
  if (parsed.documents == 0) {
    return fail(std::string(model::json_text::kEofValue));
  }
  if (parsed.documents > 1) {
    return fail("deserializing from YAML containing more than one document is not supported");
  }
  Cursor cursor(parsed.events, parsed.total_events);
  std::vector<Frame> stack;
  std::optional<JsonValue> result;
  // Places a finished value into the open container, or makes it the result.
  auto place = [&](JsonValue v) {
    if (stack.empty()) {
      result = std::move(v);
      return;
    }
    Frame& f = stack.back();
    if (!f.mapping) {
      f.items.push_back(std::move(v));
    } else {
      f.members.insert(*f.key, std::move(v));
      f.key.reset();
    }
  };
  while (!result.has_value()) {
    AW_TRY(const Event* e, cursor.next());
    if (e == nullptr) {
      return fail(std::string(model::json_text::kEofValue));
    }
    const bool wants_key = !stack.empty() && stack.back().mapping && !stack.back().key.has_value();
    switch (e->type) {
      case EventType::kScalar:
        if (wants_key) {
          stack.back().key = e->text;
          stack.back().first_key = false;
        } else {
          AW_TRY(JsonValue v, scalar_value(*e));
          place(std::move(v));
        }
        break;
      case EventType::kSequenceStart:
      case EventType::kMappingStart: {
        const bool mapping = e->type == EventType::kMappingStart;
        if (wants_key) {
          return fail(at(model::invalid_type_message(mapping ? "map" : "sequence",
                                                     stack.back().first_key ? "a string key"
                                                                            : "a string"),
                         e->line, e->column));
        }
        if (!e->tag.empty() && e->tag[0] == '!') {
          return fail(at(model::invalid_type_message("enum", "any valid JSON value"), e->line,
                         e->column));
        }
        if (stack.size() >= kYamlDepthLimit) {
          return fail(at(std::string(model::json_text::kRecursionLimit), e->line, e->column));
        }
        stack.emplace_back();
        stack.back().mapping = mapping;
        break;
      }
      case EventType::kSequenceEnd:
      case EventType::kMappingEnd: {
        Frame f = std::move(stack.back());
        stack.pop_back();
        place(f.mapping ? JsonValue(std::move(f.members)) : JsonValue(std::move(f.items)));
        break;
      }
      case EventType::kAlias:
        break;  // the cursor never yields one
    }
  }
  return std::move(*result);
}

}  // namespace aw::config

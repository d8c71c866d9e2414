// YAML events to JSON values.
#include "config/yaml_value.h"

#include <fmt/format.h>
#include <yaml.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/byte_order_mark.h"
#include "model/json_reader.h"

namespace aw::config {
namespace {

using model::JsonArray;
using model::JsonObject;
using model::JsonValue;

constexpr std::string_view kCoreTag = "tag:yaml.org,2002:";

enum class EventType : std::uint8_t {
  kScalar,
  kSequenceStart,
  kSequenceEnd,
  kMappingStart,
  kMappingEnd,
  kAlias
};

// One node event, kept small: a large document has millions. The texts live in the reader's
// tables (see Parsed).
struct Event {
  std::size_t text_begin = 0, text_size = 0;  // a scalar's value, in Parsed::texts
  // A start event: the index of its matching end; a scalar: itself; an alias: the index of the
  // anchored node's first event.
  std::size_t end = 0;
  std::size_t line = 0, column = 0;  // one-based
  std::uint32_t tag = 0;             // in Parsed::tags; 0 for none
  EventType type = EventType::kScalar;
  bool plain = false;  // a plain scalar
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

// The events in blocks of a fixed count, so that a large document's list neither moves nor
// doubles as it grows; the blocks are large enough to go back to the system when freed.
class EventList {
 public:
  static constexpr std::size_t kBlockShift = 20;
  static constexpr std::size_t kBlock = std::size_t{1} << kBlockShift;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Event& operator[](std::size_t i) { return blocks_[i >> kBlockShift][i & (kBlock - 1)]; }
  const Event& operator[](std::size_t i) const {
    return blocks_[i >> kBlockShift][i & (kBlock - 1)];
  }
  void push_back(Event e) {
    if (blocks_.empty() || blocks_.back().size() == kBlock) {
      blocks_.emplace_back();
      if (blocks_.size() > 1) {
        blocks_.back().reserve(kBlock);
      }
    }
    blocks_.back().push_back(e);
    ++size_;
  }

 private:
  std::vector<std::vector<Event>> blocks_;
  std::size_t size_ = 0;
};

struct Parsed {
  EventList events;                   // the first document's node events
  std::string texts;                  // every kept scalar's value, one after another
  std::vector<std::string> tags{""};  // the tags as libyaml resolved them; 0 is none
  std::size_t documents = 0;
  std::size_t total_events = 0;

  std::string_view text(const Event& e) const {
    return std::string_view(texts).substr(e.text_begin, e.text_size);
  }
  std::string_view tag(const Event& e) const { return tags[e.tag]; }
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
  // Scalar values take up no more than the text they are written in, but for a few escapes.
  out.texts.reserve(text.size());
  std::map<std::string, std::size_t, std::less<>> anchors;
  std::map<std::string, std::uint32_t, std::less<>> tag_index;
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
        const std::string_view name = reinterpret_cast<const char*>(tag);
        auto found = tag_index.find(name);
        if (found == tag_index.end()) {
          found = tag_index.emplace(std::string(name), out.tags.size()).first;
          out.tags.emplace_back(name);
        }
        e.tag = found->second;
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
          out.events[i].text_begin = out.texts.size();
          out.events[i].text_size = ev.data.scalar.length;
          out.texts.append(reinterpret_cast<const char*>(ev.data.scalar.value),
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
          const std::size_t i = push(
              ev.type == YAML_SEQUENCE_END_EVENT ? EventType::kSequenceEnd : EventType::kMappingEnd,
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
            out.events[i].end = found->second;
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
    out.value =
        *m == (U128(1) << 63) ? JsonValue(INT64_MIN) : JsonValue(-static_cast<std::int64_t>(*m));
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

std::string string_found(std::string_view text) {
  return model::found_string_text(text);
}

// A node event as the conversion reads it, from the kept list or straight from the reader.
struct NodeView {
  EventType type = EventType::kScalar;
  bool plain = false;
  std::string_view text, tag;
  std::size_t line = 0, column = 0;
};

NodeView view_of(const Parsed& parsed, const Event& e) {
  return NodeView{e.type, e.plain, parsed.text(e), parsed.tag(e), e.line, e.column};
}

// Converts one scalar event.
Result<JsonValue> scalar_value(const NodeView& e) {
  const std::string_view text = e.text;
  const std::string_view tag = e.tag;
  if (!tag.empty() && tag[0] == '!') {
    return fail(at(model::invalid_type_message("enum", "any valid JSON value"), e.line, e.column));
  }
  if (tag.starts_with(kCoreTag)) {
    const std::string_view name = tag.substr(kCoreTag.size());
    auto refuse = [&](std::string_view expected) -> Failure {
      return fail(at(model::invalid_value_message(string_found(text), expected), e.line, e.column));
    };
    if (name == "bool") {
      const std::optional<bool> b = bool_word(text);
      if (!b.has_value()) {
        return refuse("a boolean");
      }
      return JsonValue(*b);
    }
    if (name == "int") {
      const IntegerOutcome i = parse_integer(text);
      if (i.out_of_range) {
        return fail(at("JSON number out of range", e.line, e.column));
      }
      if (!i.matched) {
        return refuse("an integer");
      }
      return i.value;
    }
    if (name == "float") {
      const std::optional<double> d = parse_float(text);
      if (!d.has_value()) {
        return refuse("a float");
      }
      return JsonValue(*d);  // a non-finite double becomes null
    }
    if (name == "null") {
      if (!is_null_word(text)) {
        return refuse("null");
      }
      return JsonValue();
    }
    return JsonValue(text);
  }
  if (!tag.empty() || !e.plain) {
    return JsonValue(text);
  }
  if (is_null_word(text)) {
    return JsonValue();
  }
  if (const std::optional<bool> b = bool_word(text)) {
    return JsonValue(*b);
  }
  const IntegerOutcome i = parse_integer(text);
  if (i.out_of_range) {
    return fail(at("JSON number out of range", e.line, e.column));
  }
  if (i.matched) {
    return i.value;
  }
  if (!leading_zero_digits(text)) {
    if (const std::optional<double> d = parse_float(text)) {
      return JsonValue(*d);
    }
  }
  return JsonValue(text);
}

// Walks the events with aliases expanded in place: a stack of (next, last) ranges.
class Cursor {
 public:
  Cursor(const EventList& events, std::size_t total)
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
        ranges_.push_back({e.end, events_[e.end].end});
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
  const EventList& events_;
  std::vector<Range> ranges_;
  std::size_t jumps_ = 0, replayed_ = 0;
  std::size_t jump_limit_, replay_limit_;
};

// An open sequence or mapping being built.
struct Frame {
  bool mapping = false;
  JsonArray items;
  JsonObject members;
  std::optional<std::string> key;  // a mapping's key waiting for its value
  bool first_key = true;
  // A mapping's keys and the lines they stand on: YAML wants each key once, and a copied block
  // would otherwise drop the first one's value without a word.
  std::map<std::string, std::size_t, std::less<>> key_lines;
};

// Builds the value from the node events of one document, in order, aliases already expanded.
class TreeBuilder {
 public:
  bool done() const { return result_.has_value(); }
  JsonValue take() { return std::move(*result_); }

  Status add(const NodeView& e) {
    const bool wants_key =
        !stack_.empty() && stack_.back().mapping && !stack_.back().key.has_value();
    switch (e.type) {
      case EventType::kScalar:
        if (wants_key) {
          Frame& f = stack_.back();
          f.key = std::string(e.text);
          f.first_key = false;
          const auto [found, fresh] = f.key_lines.emplace(std::string(e.text), e.line);
          if (!fresh) {
            return fail(at(fmt::format("`{}` is given twice (lines {} and {})", key_path(),
                                       found->second, e.line),
                           e.line, e.column));
          }
        } else {
          if (reads_as_non_finite_number(e)) {
            return fail(at(fmt::format("{}`{}` is not a number a configuration can hold (no NaN or "
                                       "infinity); write a finite number",
                                       key_path_lead(), e.text),
                           e.line, e.column));
          }
          AW_TRY(JsonValue v, scalar_value(e));
          place(std::move(v));
        }
        break;
      case EventType::kSequenceStart:
      case EventType::kMappingStart: {
        const bool mapping = e.type == EventType::kMappingStart;
        if (wants_key) {
          return fail(
              at(model::invalid_type_message(mapping ? "map" : "sequence",
                                             stack_.back().first_key ? "a string key" : "a string"),
                 e.line, e.column));
        }
        if (!e.tag.empty() && e.tag[0] == '!') {
          return fail(
              at(model::invalid_type_message("enum", "any valid JSON value"), e.line, e.column));
        }
        if (stack_.size() >= kYamlDepthLimit) {
          return fail(at(std::string(model::json_text::kRecursionLimit), e.line, e.column));
        }
        stack_.emplace_back();
        stack_.back().mapping = mapping;
        break;
      }
      case EventType::kSequenceEnd:
      case EventType::kMappingEnd: {
        Frame f = std::move(stack_.back());
        stack_.pop_back();
        place(f.mapping ? JsonValue(std::move(f.members)) : JsonValue(std::move(f.items)));
        break;
      }
      case EventType::kAlias:
        break;  // expanded before it gets here
    }
    return ok();
  }

 private:
  // Places a finished value into the open container, or makes it the result.
  void place(JsonValue v) {
    if (stack_.empty()) {
      result_ = std::move(v);
      return;
    }
    Frame& f = stack_.back();
    if (!f.mapping) {
      f.items.push_back(std::move(v));
    } else {
      f.members.insert(*f.key, std::move(v));
      f.key.reset();
    }
  }

  // Whether the scalar reads as a NaN or an infinity, which JSON cannot hold: dropped to null it
  // would look like a key never written.
  static bool reads_as_non_finite_number(const NodeView& e) {
    const bool float_tagged =
        e.tag.starts_with(kCoreTag) && e.tag.substr(kCoreTag.size()) == "float";
    if (!float_tagged && (!e.tag.empty() || !e.plain)) {
      return false;
    }
    const std::optional<double> d = parse_float(e.text);
    return d.has_value() && !std::isfinite(*d);
  }

  // "`options.maxDepth`: ", the place of the value being read, or nothing at the top.
  std::string key_path_lead() const {
    std::string path = key_path();
    return path.empty() ? std::string() : "`" + path + "`: ";
  }

  // "options.maxDepth", "forbidden[0].severity": the place of the value being read.
  std::string key_path() const {
    std::string path;
    for (const Frame& f : stack_) {
      if (f.mapping) {
        if (!path.empty()) {
          path += '.';
        }
        path += f.key.value_or("");
      } else {
        path += fmt::format("[{}]", f.items.size());
      }
    }
    return path;
  }

  std::vector<Frame> stack_;
  std::optional<JsonValue> result_;
};

struct Streamed {
  bool replay = false;  // the first document has anchors or aliases: read it from a kept list
  Result<JsonValue> result = fail(std::string(model::json_text::kEofValue));
};

// Converts the first document as the reader yields its events, keeping none, as long as it
// has no anchors or aliases (nearly every configuration). The faults come in the order of the
// kept-list reading: a reader fault anywhere in the stream first, then the count of documents,
// then the first fault of the conversion.
Streamed convert_streaming(std::string_view text) {
  Streamed out;
  yaml_parser_t parser;
  if (yaml_parser_initialize(&parser) == 0) {
    out.result = fail("cannot start the YAML reader");
    return out;
  }
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()),
                               text.size());
  TreeBuilder builder;
  std::optional<std::string> reader_error;
  std::optional<Error> conversion_error;
  std::size_t documents = 0, depth = 0;
  bool done = false;
  while (!done && !out.replay) {
    yaml_event_t ev;
    if (yaml_parser_parse(&parser, &ev) == 0) {
      reader_error = parser_message(parser);
      break;
    }
    const std::size_t line = ev.start_mark.line + 1, column = ev.start_mark.column + 1;
    const bool keep = documents == 1 && !conversion_error.has_value();
    NodeView node;
    node.line = line;
    node.column = column;
    bool convert = false;
    auto tag_of = [](const unsigned char* tag) {
      return tag == nullptr ? std::string_view()
                            : std::string_view(reinterpret_cast<const char*>(tag));
    };
    switch (ev.type) {
      case YAML_STREAM_END_EVENT:
        done = true;
        break;
      case YAML_DOCUMENT_START_EVENT:
        ++documents;
        break;
      case YAML_SCALAR_EVENT:
        if (documents == 1 && ev.data.scalar.anchor != nullptr) {
          out.replay = true;
        } else if (keep) {
          node.type = EventType::kScalar;
          node.plain = ev.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
          node.text = std::string_view(reinterpret_cast<const char*>(ev.data.scalar.value),
                                       ev.data.scalar.length);
          node.tag = tag_of(ev.data.scalar.tag);
          convert = true;
        }
        break;
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: {
        const bool seq = ev.type == YAML_SEQUENCE_START_EVENT;
        if (++depth > kYamlDepthLimit) {
          reader_error = at(std::string(model::json_text::kRecursionLimit), line, column);
        } else if (documents == 1 && (seq ? ev.data.sequence_start.anchor
                                          : ev.data.mapping_start.anchor) != nullptr) {
          out.replay = true;
        } else if (keep) {
          node.type = seq ? EventType::kSequenceStart : EventType::kMappingStart;
          node.tag = tag_of(seq ? ev.data.sequence_start.tag : ev.data.mapping_start.tag);
          convert = true;
        }
        break;
      }
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        --depth;
        if (keep) {
          node.type =
              ev.type == YAML_SEQUENCE_END_EVENT ? EventType::kSequenceEnd : EventType::kMappingEnd;
          convert = true;
        }
        break;
      case YAML_ALIAS_EVENT:
        if (documents == 1) {
          out.replay = true;
        }
        break;
      default:
        break;
    }
    if (convert) {
      if (Status s = builder.add(node); !s.has_value()) {
        conversion_error = std::move(s).error();
      }
    }
    yaml_event_delete(&ev);
    if (reader_error.has_value()) {
      break;
    }
  }
  yaml_parser_delete(&parser);
  if (out.replay) {
    return out;
  }
  if (reader_error.has_value()) {
    out.result = fail(std::move(*reader_error));
  } else if (documents == 0) {
    out.result = fail(std::string(model::json_text::kEofValue));
  } else if (documents > 1) {
    out.result = fail("deserializing from YAML containing more than one document is not supported");
  } else if (conversion_error.has_value()) {
    out.result = fail(std::move(*conversion_error));
  } else if (!builder.done()) {
    out.result = fail(std::string(model::json_text::kEofValue));
  } else {
    out.result = builder.take();
  }
  return out;
}

}  // namespace

bool plain_scalar_reads_as_non_string(std::string_view text) {
  if (is_null_word(text) || bool_word(text).has_value() || leading_zero_digits(text)) {
    return true;
  }
  return parse_integer(text).matched || parse_float(text).has_value();
}

Result<JsonValue> yaml_to_json_value(std::string_view text) {
  text = base::without_byte_order_mark(text);
  Streamed streamed = convert_streaming(text);
  if (!streamed.replay) {
    return std::move(streamed.result);
  }
  AW_TRY(Parsed parsed, parse_events(text));
  if (parsed.documents == 0) {
    return fail(std::string(model::json_text::kEofValue));
  }
  if (parsed.documents > 1) {
    return fail("deserializing from YAML containing more than one document is not supported");
  }
  Cursor cursor(parsed.events, parsed.total_events);
  TreeBuilder builder;
  while (!builder.done()) {
    AW_TRY(const Event* e, cursor.next());
    if (e == nullptr) {
      return fail(std::string(model::json_text::kEofValue));
    }
    AW_TRY(builder.add(view_of(parsed, *e)));
  }
  return builder.take();
}

}  // namespace aw::config

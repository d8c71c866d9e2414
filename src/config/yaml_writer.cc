// Writing JSON values as YAML through libyaml's emitter, without recursion.
#include "config/yaml_writer.h"

#include <yaml.h>

#include <memory>
#include <vector>

#include "base/utf8.h"
#include "config/yaml_value.h"
#include "model/json_writer.h"

namespace aw::config {

using model::JsonValue;

namespace {

int append_output(void* data, unsigned char* buffer, size_t size) {
  static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
  return 1;
}

class Emitter {
 public:
  explicit Emitter(std::string& out) {
    yaml_emitter_initialize(&emitter_);
    yaml_emitter_set_output(&emitter_, &append_output, &out);
    yaml_emitter_set_unicode(&emitter_, 1);
    yaml_emitter_set_width(&emitter_, -1);
    yaml_emitter_set_indent(&emitter_, 2);
  }
  ~Emitter() { yaml_emitter_delete(&emitter_); }
  Emitter(const Emitter&) = delete;
  Emitter& operator=(const Emitter&) = delete;

  // Emits the initialised event; false with problem() set when the emitter refuses.
  bool emit(yaml_event_t& event) { return yaml_emitter_emit(&emitter_, &event) != 0; }
  std::string problem() const {
    return emitter_.problem != nullptr ? emitter_.problem : "the YAML writer failed";
  }

  bool scalar(std::string_view text, yaml_scalar_style_t style) {
    yaml_event_t e;
    yaml_scalar_event_initialize(&e, nullptr, nullptr,
                                 reinterpret_cast<yaml_char_t*>(const_cast<char*>(text.data())),
                                 static_cast<int>(text.size()), 1, 1, style);
    return emit(e);
  }

 private:
  yaml_emitter_t emitter_;
};

// Whether a YAML 1.1 reader takes the plain text for a timestamp: a date YYYY-M-D (one or two
// digits for the month and the day), alone or followed by a time after "T", "t" or blanks.
// Such readers (PyYAML among them) would hand back a date where the text was meant.
bool reads_as_yaml11_timestamp(std::string_view text) {
  std::size_t i = 0;
  auto digits = [&](std::size_t least, std::size_t most) {
    std::size_t n = 0;
    while (i < text.size() && n < most && text[i] >= '0' && text[i] <= '9') {
      ++i;
      ++n;
    }
    return n >= least;
  };
  auto dash = [&] {
    if (i < text.size() && text[i] == '-') {
      ++i;
      return true;
    }
    return false;
  };
  if (!digits(4, 4) || !dash() || !digits(1, 2) || !dash() || !digits(1, 2)) {
    return false;
  }
  return i == text.size() || text[i] == 'T' || text[i] == 't' || text[i] == ' ' || text[i] == '\t';
}

yaml_scalar_style_t string_style(std::string_view text, bool key) {
  if (text.find('\n') != std::string_view::npos) {
    return key ? YAML_DOUBLE_QUOTED_SCALAR_STYLE : YAML_LITERAL_SCALAR_STYLE;
  }
  if (plain_scalar_reads_as_non_string(text) || reads_as_yaml11_timestamp(text)) {
    return YAML_SINGLE_QUOTED_SCALAR_STYLE;
  }
  return YAML_ANY_SCALAR_STYLE;
}

// A container being written and the position of its next member.
struct Frame {
  const JsonValue* value;
  std::size_t next = 0;
};

}  // namespace

Result<std::string> write_yaml_value(const JsonValue& value) {
  std::string out;
  Emitter emitter(out);
  auto refused = [&]() { return fail(ErrorKind::kInvalidInput, emitter.problem()); };
  yaml_event_t e;
  yaml_stream_start_event_initialize(&e, YAML_UTF8_ENCODING);
  if (!emitter.emit(e)) {
    return refused();
  }
  yaml_document_start_event_initialize(&e, nullptr, nullptr, nullptr, 1);
  if (!emitter.emit(e)) {
    return refused();
  }
  // Emits one value: a scalar at once, a container's start (its members follow from the stack).
  std::vector<Frame> stack;
  auto open = [&](const JsonValue& v) -> Status {
    if (v.is_object()) {
      yaml_mapping_start_event_initialize(&e, nullptr, nullptr, 1, YAML_BLOCK_MAPPING_STYLE);
      if (!emitter.emit(e)) {
        return refused();
      }
      stack.push_back(Frame{&v});
      return ok();
    }
    if (v.is_array()) {
      yaml_sequence_start_event_initialize(&e, nullptr, nullptr, 1, YAML_BLOCK_SEQUENCE_STYLE);
      if (!emitter.emit(e)) {
        return refused();
      }
      stack.push_back(Frame{&v});
      return ok();
    }
    if (v.is_string()) {
      if (!base::is_valid_utf8(v.as_string())) {
        return fail(ErrorKind::kInvalidInput, std::string(model::kInvalidUtf8Text));
      }
      return emitter.scalar(v.as_string(), string_style(v.as_string(), false)) ? ok() : refused();
    }
    // null, booleans and numbers: their JSON text is their plain YAML form.
    AW_TRY(std::string text, model::write_json_value(v, model::JsonStyle::kCompact));
    return emitter.scalar(text, YAML_PLAIN_SCALAR_STYLE) ? ok() : refused();
  };
  AW_TRY(open(value));
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.value->is_object()) {
      const model::JsonObject& object = top.value->as_object();
      if (top.next == object.size()) {
        stack.pop_back();
        yaml_mapping_end_event_initialize(&e);
        if (!emitter.emit(e)) {
          return refused();
        }
        continue;
      }
      const model::JsonMember& m = object.at(top.next++);
      if (!base::is_valid_utf8(m.key())) {
        return fail(ErrorKind::kInvalidInput, std::string(model::kInvalidUtf8Text));
      }
      if (!emitter.scalar(m.key(), string_style(m.key(), true))) {
        return refused();
      }
      AW_TRY(open(m.value()));
      continue;
    }
    const model::JsonArray& array = top.value->as_array();
    if (top.next == array.size()) {
      stack.pop_back();
      yaml_sequence_end_event_initialize(&e);
      if (!emitter.emit(e)) {
        return refused();
      }
      continue;
    }
    AW_TRY(open(array[top.next++]));
  }
  yaml_document_end_event_initialize(&e, 1);
  if (!emitter.emit(e)) {
    return refused();
  }
  yaml_stream_end_event_initialize(&e);
  if (!emitter.emit(e)) {
    return refused();
  }
  return out;
}

}  // namespace aw::config

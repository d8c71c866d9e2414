/*
 * Turns the JSON of a cruise result, or of a part of it, into model records. Two functions take a
 * whole text through `model::read_json_text`, while the others read at the cursor of a reader the
 * caller already holds. The three record lists share one loop and differ in the element reader
 * they pass to it.
 */
#include "extract-ts/sidecar_result_read.h"

#include "model/record.h"
#include "model/record_codec.h"

namespace aw::ts {

namespace {

// The elements of a JSON array, each through `read_element`. The opening bracket uses one level
// of the reader's nesting budget, which the close gives back.
template <class T, class ReadElement>
bool read_list(model::JsonReader& in, std::vector<T>& out, ReadElement read_element) {
  out.clear();
  int c = in.peek_ws();
  if (c != '[') {
    // -1 is the end of the input, reported as such and not as a value of the wrong type.
    return c == -1 ? in.fail_peek(model::json_text::kEofValue) : in.fail_invalid_type("a sequence");
  }
  // A refused level returns at once, with no close, as no container was opened.
  if (!in.enter()) {
    return false;
  }
  in.eat();
  bool ok = true;
  bool first = true;
  while (true) {
    bool more = false;
    if (!in.next_element(first, more)) {
      ok = false;
      break;
    }
    if (!more) {
      break;
    }
    if (!read_element(in, out.emplace_back())) {
      ok = false;
      break;
    }
  }
  // Runs after a failed element as well; the clear then drops the elements read before it and the
  // half-read one.
  if (!in.close_container(']', ok)) {
    out.clear();
    return false;
  }
  return true;
}

}  // namespace

Result<std::vector<model::Module>> read_cruise_result(std::string_view bytes) {
  Result<Cruised> read = model::read_json_text<Cruised>(bytes);
  if (!read.has_value()) {
    return fail(read.error());
  }
  return std::move(read->modules);
}

Result<std::vector<std::string>> read_string_list(std::string_view bytes) {
  return model::read_json_text<std::vector<std::string>>(bytes);
}

bool sidecar_read_module_list(model::JsonReader& in, std::vector<model::Module>& out) {
  return read_list(in, out, model::read_module);
}

bool sidecar_read_dependency_list(model::JsonReader& in, std::vector<model::Dependency>& out) {
  return read_list(in, out, model::read_dependency);
}

bool sidecar_read_reached_modules(model::JsonReader& in, std::vector<model::ReachedModule>& out) {
  return read_list(in, out, [](model::JsonReader& r, model::ReachedModule& m) {
    return model::read_json(r, m);
  });
}

bool sidecar_read_u64(model::JsonReader& in, std::uint64_t& out) {
  return model::read_json(in, out);
}

bool sidecar_read_string(model::JsonReader& in, std::string& out) {
  return model::read_json(in, out);
}

}  // namespace aw::ts

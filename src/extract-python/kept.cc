// Kept Python records through the shared record codecs of the result document.
#include "extract-python/kept.h"

#include <limits>
#include <type_traits>

#include "model/record_codec.h"

namespace aw::py {
namespace {

using model::FieldFlags;
using model::JsonValue;

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

// Reads a value that stands as the record writer puts it: each record an object whose keys are
// the written ones, in declaration order, each leaf of the kind the writer gives it. Keys are
// met in order, so no key is looked up. Any other shape ends the read with false; the value may
// still read the general way, but its records would not write it back as it stands.
struct WrittenReader {
  model::JsonValueReader in{model::ValueSource::kValue, {}, model::RecordChecks::kRun, true};

  template <class T>
  bool read(const JsonValue& v, T& out);
};

template <class R>
struct WrittenFields {
  WrittenReader& reader;
  const model::JsonObject& object;
  std::size_t at = 0;
  bool ok = true;

  const JsonValue* take(std::string_view key) {
    if (at < object.size() && same_key(object.at(at).key(), key)) {
      return &object.at(at++).value();
    }
    return nullptr;
  }
  // Keys are a few bytes long and mostly equal: compared here rather than through a call.
  static bool same_key(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
      return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i]) {
        return false;
      }
    }
    return true;
  }
  template <class T>
  void field(std::string_view key, T& m, FieldFlags f = {}) {
    if (ok) {
      const JsonValue* v = take(key);
      ok = v != nullptr && reader.read(*v, m) && !model::record_internal::omitted(m, f);
    }
  }
  template <class T>
  void optional(std::string_view key, T& m, FieldFlags f = {}) {
    if (!ok) {
      return;
    }
    const JsonValue* v = take(key);
    if (v == nullptr || v->is_null()) {
      // Absent and null both read as none; the writer gives only one of them.
      ok = (v == nullptr) != f.has(model::kNullWhenAbsent);
      return;
    }
    if constexpr (requires { m.emplace(); }) {
      ok = reader.read(*v, m.emplace()) && !model::record_internal::omitted(*m, f);
    } else {
      // A text shared by its copies is made whole and then set.
      typename T::value_type value;
      ok = reader.read(*v, value) && !model::record_internal::omitted(value, f);
      m = std::move(value);
    }
  }
  template <class T>
  void defaulted(std::string_view key, T& m, FieldFlags f = {}) {
    if (!ok) {
      return;
    }
    const JsonValue* v = take(key);
    const bool read = v == nullptr || reader.read(*v, m);
    // Present exactly when the writer would write the value read.
    ok = read && (v == nullptr) == model::record_internal::omitted(m, f);
  }
  template <class G>
  void flatten(G& g) {
    G::describe(g, *this);  // a flattened group's keys stand inline where it is declared
  }
  void rest(model::RestMap&) { ok = false; }
  void rest(model::JsonObject&) { ok = false; }
};

template <class T>
bool WrittenReader::read(const JsonValue& v, T& out) {
  if constexpr (model::RecordType<T> && !model::UntaggedType<T>) {
    if (!v.is_object()) {
      return false;
    }
    WrittenFields<T> fields{*this, v.as_object()};
    T::describe(out, fields);
    return fields.ok && fields.at == v.as_object().size() &&
           model::record_internal::run_check(in, out);
  } else if constexpr (IsVector<T>::value) {
    if (!v.is_array()) {
      return false;
    }
    const auto& elements = v.as_array();
    out.resize(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
      if (!read(elements[i], out[i])) {
        return false;
      }
    }
    return true;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) {
      return false;
    }
    out.assign(v.as_string());
    return true;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_bool()) {
      return false;
    }
    out = v.as_bool();
    return true;
  } else if constexpr (std::is_integral_v<T>) {
    // An integer is written as the one integer kind its sign gives; a double is not.
    if constexpr (std::is_unsigned_v<T>) {
      if (v.is_unsigned() && v.as_unsigned() <= std::numeric_limits<T>::max()) {
        out = static_cast<T>(v.as_unsigned());
        return true;
      }
    }
    return v.is_integer() && model::JsonCodec<T>::read(in, const_cast<JsonValue&>(v), out);
  } else if constexpr (model::VocabularyEnum<T> && !model::variant_words<T>()) {
    // A word is written as the one text of its value.
    return v.is_string() && model::JsonCodec<T>::read(in, const_cast<JsonValue&>(v), out) &&
           model::word_of(out) == v.as_string();
  } else {
    // The rest reads the general way and must write back to the very value.
    return model::JsonCodec<T>::read(in, const_cast<JsonValue&>(v), out) &&
           model::JsonCodec<T>::to_value(out) == v;
  }
}

}  // namespace

model::JsonValue python_kept_to_value(const PythonKept& kept) {
  return model::to_json_value(kept);
}

Result<PythonKept> python_kept_from_value(model::JsonValue value) {
  return model::read_json_value<PythonKept>(std::move(value));
}

Result<PythonKept> python_kept_from_value_of(const model::JsonValue& value) {
  return model::read_json_value_of<PythonKept>(value);
}

std::optional<PythonKept> python_kept_as_written(const model::JsonValue& value) {
  WrittenReader reader;
  PythonKept kept;
  if (!reader.read(value, kept)) {
    return std::nullopt;
  }
  return kept;
}

Result<model::CodeLayer> code_layer_from_value(model::JsonValue value) {
  return model::read_json_value<model::CodeLayer>(std::move(value));
}

Result<std::vector<model::Module>> module_list_from_value(model::JsonValue value) {
  return model::read_json_value<std::vector<model::Module>>(std::move(value));
}

Result<model::Module> python_module_from_value(model::JsonValue value) {
  return model::read_json_value<model::Module>(std::move(value));
}

}  // namespace aw::py

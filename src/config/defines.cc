// Resolving defines and substituting their references.
#include "config/defines.h"

#include <fmt/format.h>
#include <locale.h>
#include <wctype.h>

#include <charconv>

#include "base/file_io.h"
#include "base/utf8.h"
#include "config/configuration_error.h"
#include "config/pattern.h"
#include "config/repository_file.h"
#include "model/json_reader.h"
#include "model/json_writer.h"

namespace aw::config {

namespace fs = std::filesystem;
using model::JsonValue;

namespace {

// Takes named values from JSON files and puts them in place of `${name}` in the strings under
// pattern keys. `substitute_defines` drives the work: it reads the `defines` block, has
// `resolve_define` turn each entry into one text, rewrites the other members, and then looks for
// references still left. That search must come last, since before the rewriting it would also stop
// at defined names. Both passes share `walk_pattern_strings`, so they look at the same strings.
bool is_pattern_key(std::string_view key) {
  for (std::string_view k : kDefinePatternKeys) {
    if (k == key) {
      return true;
    }
  }
  return false;
}

// Letters and digits of every script count in a reference name, as does "_".
bool is_name_character(char32_t c) {
  if (c < 0x80) {
    return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }
  // Created once and kept for the life of the process. If the locale cannot be had, only ASCII
  // names count as references.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return utf8 != static_cast<locale_t>(0) && iswalnum_l(static_cast<wint_t>(c), utf8) != 0;
}

bool is_reference_name(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  for (std::size_t i = 0; i < text.size();) {
    base::Utf8Step step = base::decode_utf8_step(text, i);
    if (!step.valid || !is_name_character(step.scalar)) {
      return false;
    }
    i += step.length;
  }
  return true;
}

// Replaces every occurrence of `from` by `to`, left to right, never reading the inserted text.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  // The search runs over `text`, not `out`, so inserted text is not matched again. `from` must not
  // be empty, or `pos` would stop moving; the caller's always holds at least "${" and "}".
  for (std::size_t hit = text.find(from); hit != std::string_view::npos;
       hit = text.find(from, pos)) {
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::optional<std::string> reference_in(std::string_view text) {
  // Going on from `open + 1` finds a reference inside a failed one: in "${${x}" the first try
  // gives the name "${x", which is refused, and the second gives "x". Text such as "${a b}" is no
  // reference and raises no error.
  for (std::size_t open = text.find("${"); open != std::string_view::npos;
       open = text.find("${", open + 1)) {
    const std::size_t close = text.find('}', open + 2);
    // Without a closing brace here, no later "${" can have one either.
    if (close == std::string_view::npos) {
      return std::nullopt;
    }
    const std::string_view name = text.substr(open + 2, close - open - 2);
    if (is_reference_name(name)) {
      return std::string(name);
    }
  }
  return std::nullopt;
}

// Walks the values of a tree with their flag, without recursion; `visit` sees each string under
// a pattern key.
template <class Value, class Visit>
void walk_pattern_strings(Value& root, UnderPatternKey under, Visit visit) {
  std::vector<std::pair<Value*, UnderPatternKey>> stack{{&root, under}};
  while (!stack.empty()) {
    auto [value, flag] = stack.back();
    stack.pop_back();
    if (value->is_string()) {
      if (flag == UnderPatternKey::kYes && !visit(*value)) {
        return;
      }
    } else if (value->is_array()) {
      auto& items = value->as_array();
      // Children are pushed last to first so that they are popped in document order;
      // `find_undefined_define` thus reports the first open reference.
      for (auto it = items.rbegin(); it != items.rend(); ++it) {
        // An array hands its flag on to its elements, while each object member below gets a new
        // one from its own key. A string in an object under a pattern key is therefore visited
        // only if its own key is a pattern key too.
        stack.emplace_back(&*it, flag);
      }
    } else if (value->is_object()) {
      auto& object = value->as_object();
      for (std::size_t i = object.size(); i-- > 0;) {
        auto& member = object.at(i);
        stack.emplace_back(&member.value(), is_pattern_key(member.key()) ? UnderPatternKey::kYes
                                                                         : UnderPatternKey::kNo);
      }
    }
  }
}

// Appends the step between one pair of brackets.
Status add_bracket_step(std::string_view inside, std::vector<SelectStep>& steps) {
  if (inside == "*") {
    steps.emplace_back(SelectAll{});
    return ok();
  }
  std::string_view digits = inside;
  // `std::from_chars` takes no plus sign, so one is removed first: "[+1]" means index 1, and
  // "[++1]" is refused.
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
  }
  std::uint64_t index = 0;
  const bool all_digits =
      !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  // An empty pair of brackets and an index too large for 64 bits end here as well.
  if (!all_digits || ec != std::errc() || end != digits.data() + digits.size()) {
    return fail(fmt::format("`[{}]` is not `[*]` or an index", inside));
  }
  steps.emplace_back(SelectIndex{index});
  return ok();
}

}  // namespace

// Splits at dots first, then reads the brackets of each piece: "a.b[0][*]" becomes key a, key b,
// index 0, all. An empty text gives no steps and so selects the whole document.
Result<std::vector<SelectStep>> parse_select(std::string_view select) {
  std::vector<SelectStep> steps;
  std::size_t start = 0;
  while (start <= select.size()) {
    // Dots inside brackets split too, so "a[1.2]" leaves the piece "a[1" and fails as unclosed.
    std::size_t dot = select.find('.', start);
    if (dot == std::string_view::npos) {
      dot = select.size();
    }
    std::string_view piece = select.substr(start, dot - start);
    start = dot + 1;
    // Empty pieces are skipped: "a..b" and ".a.b." mean the same as "a.b".
    if (piece.empty()) {
      continue;
    }
    std::size_t bracket = piece.find('[');
    // A piece that starts with a bracket has no key, as in "[0].name". Without any bracket the
    // whole piece is the key.
    if (bracket != 0) {
      steps.emplace_back(SelectKey{std::string(piece.substr(0, bracket))});
    }
    while (bracket != std::string_view::npos && bracket < piece.size()) {
      const std::size_t close = piece.find(']', bracket + 1);
      if (close == std::string_view::npos) {
        return fail(fmt::format("unclosed `[` in `{}`", select));
      }
      AW_TRY(add_bracket_step(piece.substr(bracket + 1, close - bracket - 1), steps));
      bracket = close + 1;
      // Only another bracket may follow a closed one; "a[0]b" is refused.
      if (bracket < piece.size() && piece[bracket] != '[') {
        return fail(fmt::format("unexpected `{}` in `{}`", piece.substr(bracket), select));
      }
    }
  }
  return steps;
}

// Values that do not fit the step are dropped without an error; `resolve_define` reports the case
// where nothing is left. The results point into the document, which must outlive them.
std::vector<const JsonValue*> apply_select_step(const std::vector<const JsonValue*>& current,
                                                const SelectStep& step) {
  std::vector<const JsonValue*> next;
  for (const JsonValue* value : current) {
    if (const auto* key = std::get_if<SelectKey>(&step)) {
      if (const JsonValue* member = value->find(key->name)) {
        next.push_back(member);
      }
    } else if (const auto* index = std::get_if<SelectIndex>(&step)) {
      if (value->is_array() && index->index < value->as_array().size()) {
        next.push_back(&value->as_array()[index->index]);
      }
    } else if (value->is_array()) {
      for (const JsonValue& e : value->as_array()) {
        next.push_back(&e);
      }
    } else if (value->is_object()) {
      for (const model::JsonMember& m : value->as_object()) {
        next.push_back(&m.value());
      }
    }
  }
  return next;
}

// Null, arrays and objects have no text, which `resolve_define` turns into an error.
std::optional<std::string> selected_value_text(const JsonValue& value) {
  if (value.is_string()) {
    return std::string(value.as_string());
  }
  if (value.is_bool()) {
    return std::string(value.as_bool() ? "true" : "false");
  }
  if (value.is_number()) {
    Result<std::string> text = model::write_json_value(value, model::JsonStyle::kCompact);
    if (text) {
      return std::move(*text);
    }
  }
  return std::nullopt;
}

Result<std::string> resolve_define(std::string_view name,
                                   const Define& define,
                                   const fs::path& base,
                                   const fs::path& root) {
  AW_TRY(fs::path file, resolve_repository_file(root, base, define.from_json,
                                                fmt::format("defines.{}.fromJson", name)));
  // Serves the messages only; the file read is the one that `resolve_repository_file` returned.
  const std::string joined = (base / fs::path(define.from_json)).string();
  Result<std::string> text = base::read_file(file.string());
  if (!text) {
    return defines_error(name, fmt::format("{}: {}", joined, text.error().message));
  }
  Result<JsonValue> document = model::parse_json(*text);
  if (!document) {
    return defines_error(name, fmt::format("{}: {}", joined, document.error().message));
  }
  Result<std::vector<SelectStep>> steps = parse_select(define.select.value_or(""));
  if (!steps) {
    return defines_error(name, steps.error().message);
  }
  std::vector<const JsonValue*> selected{&*document};
  for (const SelectStep& step : *steps) {
    selected = apply_select_step(selected, step);
  }
  // A single selected array stands for its elements, so a `select` that ends at a list needs no
  // "[*]". Only one level is opened: an array within it fails below as having no text.
  if (selected.size() == 1 && selected.front()->is_array()) {
    const model::JsonArray& items = selected.front()->as_array();
    selected.clear();
    for (const JsonValue& e : items) {
      selected.push_back(&e);
    }
  }
  // An empty array that was opened above ends here too.
  if (selected.empty()) {
    return defines_error(name, fmt::format("`select` matched nothing in {}", define.from_json));
  }
  std::string value;
  const std::string_view join = define.join_with ? std::string_view(*define.join_with) : "|";
  for (std::size_t i = 0; i < selected.size(); ++i) {
    std::optional<std::string> text_of = selected_value_text(*selected[i]);
    if (!text_of) {
      return defines_error(name, "the selection must yield strings, numbers or booleans");
    }
    if (i > 0) {
      value += join;
    }
    // Only the values are escaped; the join text goes in as written. With the default, the list
    // ["a", "b"] becomes "a|b", where the bar keeps its meaning in the pattern.
    value += escape_pattern_text(*text_of);
  }
  return value;
}

void substitute_in_value(JsonValue& value,
                         const std::map<std::string, std::string>& defines,
                         UnderPatternKey under) {
  // References stay in place here and are left for `find_undefined_define` to report.
  if (defines.empty()) {
    return;
  }
  walk_pattern_strings(value, under, [&defines](JsonValue& text) {
    if (text.as_string().find("${") == std::string_view::npos) {
      return true;
    }
    std::string replaced(text.as_string());
    // Names are applied in byte order, each to the result of the one before.
    for (const auto& [name, define_value] : defines) {
      replaced = replace_all(replaced, "${" + name + "}", define_value);
    }
    text = JsonValue(replaced);
    return true;
  });
}

std::optional<std::string> find_undefined_define(const JsonValue& value, UnderPatternKey under) {
  std::optional<std::string> found;
  walk_pattern_strings(value, under, [&found](const JsonValue& text) {
    found = reference_in(text.as_string());
    return !found.has_value();
  });
  return found;
}

Status substitute_defines(model::JsonObject& object, const fs::path& base, const fs::path& root) {
  const JsonValue* block = object.find("defines");
  // A missing block counts as an empty one, so references are still looked for and refused. The
  // block is copied, as `defines_from_value` consumes its argument.
  Result<Defines> defines =
      defines_from_value(block != nullptr ? *block : JsonValue(model::JsonObject()));
  if (!defines) {
    return defines_read_error(defines.error());
  }
  std::map<std::string, std::string> values;
  for (const auto& [name, define] : *defines) {
    // Every define is resolved, used or not, so a bad entry fails even if no pattern refers to it.
    // No member has been changed up to this point.
    AW_TRY(std::string value, resolve_define(name, define, base, root));
    values.emplace(name, std::move(value));
  }
  for (model::JsonMember& m : object) {
    if (m.key() != "defines") {
      // The walk sees the value but not its key, so the flag for a top-level member has to come
      // from here.
      substitute_in_value(m.value(), values,
                          is_pattern_key(m.key()) ? UnderPatternKey::kYes : UnderPatternKey::kNo);
    }
  }
  for (const model::JsonMember& m : object) {
    if (m.key() == "defines") {
      continue;
    }
    // By now the members have been rewritten, so a failure here leaves the object changed.
    if (std::optional<std::string> name = find_undefined_define(
            m.value(), is_pattern_key(m.key()) ? UnderPatternKey::kYes : UnderPatternKey::kNo)) {
      // Doubled braces print as single ones, so the name x appears as `${x}`.
      return defines_error(*name,
                           fmt::format("`${{{}}}` is used but not defined under `defines`", *name));
    }
  }
  return ok();
}

}  // namespace aw::config

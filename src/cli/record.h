// Argument records: each lists its fields once, in definition order, in a `describe` function
// that pairs every field with its option's description. Three visitors walk that list: one
// adds the options to a command definition, one reads the record back from parsed matches,
// and one writes the record's debug text. The field's C++ type gives the option's value kind:
//
//   bool                          a flag
//   std::optional<std::string>    a text (with `bare`, one whose value may be left out)
//   std::string                   a text that always has a value (required or defaulted)
//   std::vector<std::string>      texts, repeatable (or a positional list)
//   std::optional<uintN_t>        a decimal number of that width; uintN_t when defaulted
//   std::optional<E>, E           a word of the vocabulary E; E when defaulted
//   std::vector<E>                words of E, repeatable, each occurrence split at ","
//
// A group (ConfigArgs and the like) is a field whose type has its own `describe`; its options
// stand at the field's place. `arg_group` declares options of which at most one may be given.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "cli/parser.h"
#include "cli/value_enums.h"

namespace aw::cli {

enum class Positional : std::uint8_t { kNo, kYes };
enum class Required : std::uint8_t { kNo, kYes };

// The description of one option, beside its field in a `describe` list.
struct Opt {
  std::string_view id;
  std::string_view long_name = {};  // default: the id in kebab case, a final "_" dropped
  char short_name = 0;
  std::string_view value_name = {};  // default: the id in upper case
  std::string_view help = {};
  std::optional<std::string_view> bare = std::nullopt;
  std::string_view default_text = {};  // empty: no default
  Visibility visibility = Visibility::kShown;
  std::string_view overrides = {};
  std::string_view conflicts = {};
  std::string_view requires_ = {};
  std::string_view required_unless = {};  // with `required`: not required when this is given
  char delimiter = 0;                     // a text list splits each value at it
  Positional positional = Positional::kNo;
  Required required = Required::kNo;
  const std::vector<WordHelp>* choices = nullptr;  // restricts a text to these words
  std::uint64_t min = 0;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
  using type = T;
};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {
  using type = T;
};

// Options of a record of which at most one may be given (exactly one when required).
struct GroupOpt {
  std::string_view id;
  std::vector<std::string_view> members;
  Required required = Required::kNo;
};

// The bare type of a field: optional<T> and T alike give T, vector<T> gives T.
template <class F>
using Inner =
    std::conditional_t<IsOptional<F>::value,
                       typename IsOptional<F>::type,
                       std::conditional_t<IsVector<F>::value, typename IsVector<F>::type, F>>;

// Adds the options of a record to a command definition.
class BuildVisitor {
 public:
  explicit BuildVisitor(CommandSpec& command) : command_(command) {}

  template <class F>
  void option(const F& /*field*/, const Opt& opt) {
    using T = Inner<F>;
    OptionSpec spec = base_spec(opt);
    if constexpr (std::is_same_v<F, bool>) {
      spec.kind = ValueKind::kFlag;
    } else if constexpr (std::is_same_v<T, std::string>) {
      spec.kind = IsVector<F>::value ? ValueKind::kTextList : ValueKind::kText;
    } else if constexpr (std::is_unsigned_v<T>) {
      spec.kind = ValueKind::kUnsigned;
      spec.max = std::numeric_limits<T>::max();
    } else {
      static_assert(CliVocabulary<T>, "a field type the command line cannot take");
      spec.kind = IsVector<F>::value ? ValueKind::kWordList : ValueKind::kWord;
      spec.words = words_with_help<T>();
      if (IsVector<F>::value) {
        spec.delimiter = ',';
      }
    }
    command_.options.push_back(std::move(spec));
  }

  void arg_group(const GroupOpt& group);

  template <class G>
  void group(std::string_view /*field*/, const G& g) {
    G::describe(g, *this);
  }

 private:
  static OptionSpec base_spec(const Opt& opt);
  CommandSpec& command_;
};

// Reads a record out of parsed matches; the first field without a value that it must have
// ends the reading with "the following required argument was not provided: {id}".
class ReadVisitor {
 public:
  explicit ReadVisitor(Matches& matches) : matches_(matches) {}

  template <class F>
  void option(F& field, const Opt& opt) {
    if (error_) {
      return;
    }
    using T = Inner<F>;
    if constexpr (std::is_same_v<F, bool>) {
      std::optional<bool> value = matches_.take_flag(opt.id);
      if (!value) {
        return missing(opt.id);
      }
      field = *value;
    } else if constexpr (IsVector<F>::value) {
      if constexpr (std::is_same_v<T, std::string>) {
        field = matches_.take_texts(opt.id);
      } else {
        field.clear();
        for (std::size_t index : matches_.take_words(opt.id)) {
          field.push_back(model::Vocabulary<T>::kWords[index].value);
        }
      }
    } else {
      std::optional<T> value = take<T>(opt.id);
      if constexpr (IsOptional<F>::value) {
        field = std::move(value);
      } else {
        if (!value) {
          return missing(opt.id);
        }
        field = std::move(*value);
      }
    }
  }

  template <class G>
  void group(std::string_view /*field*/, G& g) {
    G::describe(g, *this);
  }

  void arg_group(const GroupOpt& /*group*/) {}

  // The first error, if any field was missing.
  const std::optional<CliError>& error() const { return error_; }

 private:
  template <class T>
  std::optional<T> take(std::string_view id) {
    if constexpr (std::is_same_v<T, std::string>) {
      return matches_.take_text(id);
    } else if constexpr (std::is_unsigned_v<T>) {
      std::optional<std::uint64_t> value = matches_.take_unsigned(id);
      if (!value) {
        return std::nullopt;
      }
      return static_cast<T>(*value);
    } else {
      std::optional<std::size_t> index = matches_.take_word(id);
      if (!index) {
        return std::nullopt;
      }
      return model::Vocabulary<T>::kWords[*index].value;
    }
  }
  void missing(std::string_view id);

  Matches& matches_;
  std::optional<CliError> error_;
};

// Writes `Name { field: value, ... }`, groups nested, words as variant identifiers. For test
// failure messages only; nothing shows it to users.
class DebugVisitor {
 public:
  explicit DebugVisitor(std::ostream& out) : out_(out) {}

  template <class F>
  void option(const F& field, const Opt& opt) {
    separator();
    out_ << opt.id << ": ";
    write(field);
  }

  void arg_group(const GroupOpt& /*group*/) {}

  template <class G>
  void group(std::string_view field, const G& g) {
    separator();
    out_ << field << ": " << G::kName << " { ";
    first_ = true;
    G::describe(g, *this);
    out_ << " }";
    first_ = false;
  }

 private:
  void separator() {
    if (!first_) {
      out_ << ", ";
    }
    first_ = false;
  }
  template <class F>
  void write(const F& value) {
    if constexpr (IsOptional<F>::value) {
      if (!value) {
        out_ << "None";
      } else {
        out_ << "Some(";
        write(*value);
        out_ << ")";
      }
    } else if constexpr (IsVector<F>::value) {
      out_ << "[";
      for (std::size_t i = 0; i < value.size(); ++i) {
        out_ << (i == 0 ? "" : ", ");
        write(value[i]);
      }
      out_ << "]";
    } else if constexpr (std::is_same_v<F, bool>) {
      out_ << (value ? "true" : "false");
    } else if constexpr (std::is_same_v<F, std::string>) {
      out_ << '"' << value << '"';
    } else if constexpr (std::is_unsigned_v<F>) {
      out_ << static_cast<std::uint64_t>(value);
    } else {
      out_ << variant_identifier(model::word_of(value));
    }
  }

  std::ostream& out_;
  bool first_ = true;
};

// Adds the options of record type R to `command`.
template <class R>
void add_options(CommandSpec& command) {
  R dummy{};
  BuildVisitor visitor(command);
  R::describe(static_cast<const R&>(dummy), visitor);
}

// Reads record type R from `matches`.
template <class R>
CliResult<R> read_record(Matches& matches) {
  R record{};
  ReadVisitor visitor(matches);
  R::describe(record, visitor);
  if (visitor.error()) {
    return *visitor.error();
  }
  return record;
}

// The debug text of a record.
template <class R>
void write_debug(std::ostream& out, const R& record) {
  out << R::kName << " { ";
  DebugVisitor visitor(out);
  R::describe(record, visitor);
  out << " }";
}

// The reader's error for a field that has no value.
CliError missing_required_argument(std::string_view id);

}  // namespace aw::cli

// The non-template parts of the record visitors.
#include "cli/record.h"

#include <cctype>

namespace aw::cli {

// Fills the parts of an option definition that don't depend on the field's type, records argument
// groups, and supplies the error and word helpers the other visitors use. BuildVisitor::option
// calls base_spec first and then sets the kind, the maximum and, for vocabulary fields, the words,
// so what is set here can still be replaced there. ReadVisitor::missing runs at most once per
// visitor, since option returns early once an error is held.
OptionSpec BuildVisitor::base_spec(const Opt& opt) {
  OptionSpec spec;
  spec.id = std::string(opt.id);
  spec.positional = opt.positional == Positional::kYes;
  if (!spec.positional && !opt.long_name.empty()) {
    spec.long_name = std::string(opt.long_name);
  } else if (!spec.positional) {
    // A field named after a reserved word ends in "_"; its option is the plain word.
    spec.long_name = spec.id;
    // The final "_" has to go before the loop below, which would otherwise turn it into a trailing
    // "-".
    if (spec.long_name.ends_with('_')) {
      spec.long_name.pop_back();
    }
    for (char& c : spec.long_name) {
      if (c == '_') {
        c = '-';
      }
    }
  }
  spec.short_name = opt.short_name;
  if (opt.value_name.empty()) {
    spec.value_name = spec.id;
    for (char& c : spec.value_name) {
      // std::toupper is undefined for negative values, hence the cast through unsigned char.
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  } else {
    spec.value_name = std::string(opt.value_name);
  }
  spec.required = opt.required == Required::kYes;
  if (opt.bare) {
    spec.bare = std::string(*opt.bare);
  }
  if (!opt.default_text.empty()) {
    spec.default_text = std::string(opt.default_text);
  }
  if (opt.choices != nullptr) {
    // For a vocabulary field BuildVisitor::option overwrites these with the vocabulary's own
    // words.
    spec.words = *opt.choices;
  }
  spec.min = opt.min;
  spec.help = std::string(opt.help);
  spec.visibility = opt.visibility;
  spec.overrides = std::string(opt.overrides);
  spec.conflicts = std::string(opt.conflicts);
  spec.requires_ = std::string(opt.requires_);
  spec.required_unless = std::string(opt.required_unless);
  spec.delimiter = opt.delimiter;
  return spec;
}

void BuildVisitor::arg_group(const GroupOpt& group) {
  ArgGroup out;
  out.id = std::string(group.id);
  for (std::string_view member : group.members) {
    out.members.emplace_back(member);
  }
  out.required = group.required == Required::kYes;
  command_.groups.push_back(std::move(out));
}

CliError missing_required_argument(std::string_view id) {
  std::string message = "the following required argument was not provided: " + std::string(id);
  return CliError{CliErrorKind::kMissingRequiredArgument, message, {}};
}

void ReadVisitor::missing(std::string_view id) {
  error_ = missing_required_argument(id);
}

// A dash is dropped and raises the next character: "no-deps" gives "NoDeps".
std::string variant_identifier(std::string_view word) {
  std::string out;
  bool upper = true;
  for (char c : word) {
    if (c == '-') {
      upper = true;
      continue;
    }
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return out;
}

}  // namespace aw::cli

// The command-line parser and the help renderer. One pass over the words, left to right: each
// word is an option, a value of the option before it, a subcommand name or a positional value.
// A command's checks (required options, requirements, conflicts) and its defaults are applied
// when the parse leaves it, either into a subcommand or at the end of the words.
#include "cli/parser.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "base/message_text.h"
#include "base/utf8.h"
#include "config/rule_functions.h"

namespace aw::cli {

namespace {

// Ends the process, because a value read as the wrong kind is a mistake in the program and not in
// the user's input. The id is a view without a terminating null, hence the explicit length in the
// format.
[[noreturn]] void wrong_type(std::string_view id) {
  std::fprintf(stderr,
               "archwarden: internal error: the value of '%.*s' was taken as another type\n",
               static_cast<int>(id.size()), id.data());
  std::abort();
}

// A list of valid words is shown whole beside the suggestion when it is this short.
constexpr std::size_t kFewWords = 8;

// A lone "-" does not count as an option: it falls through and is stored as an ordinary value.
bool begins_with_dash(std::string_view word) {
  return word.size() > 1 && word.front() == '-';
}

// The brackets tell whether the value may be left out: a flag shows nothing, an option with a bare
// value shows " [<FILE>]", and any other shows " <FILE>". The leading blank lets callers append
// the result directly to the name.
std::string value_display(const OptionSpec& spec) {
  if (spec.kind == ValueKind::kFlag) {
    return {};
  }
  if (spec.bare) {
    return " [<" + spec.value_name + ">]";
  }
  return " <" + spec.value_name + ">";
}

// A positional that another option can stand in for shows as optional: `[FILE]`.
std::string positional_display(const OptionSpec& spec) {
  bool always = spec.required && spec.required_unless.empty();
  std::string out = always ? "<" + spec.value_name + ">" : "[" + spec.value_name + "]";
  if (spec.repeatable()) {
    out += "...";
  }
  return out;
}

// The option as its help line begins: "-c, --config [<FILE>]" or "    --graph <FILE>".
std::string help_display(const OptionSpec& spec) {
  if (spec.positional) {
    return positional_display(spec);
  }
  std::string out = spec.short_name != 0 ? std::string("-") + spec.short_name + ", " : "    ";
  return out + "--" + spec.long_name + value_display(spec);
}

// Tests the output, not an index, to decide on the separator, so the first word gets no comma in
// front.
std::string join_words(const std::vector<WordHelp>& words) {
  std::string out;
  for (const WordHelp& w : words) {
    if (!out.empty()) {
      out += ", ";
    }
    out += w.word;
  }
  return out;
}

// Returns nothing when the value is valid and the full message otherwise. Matching is exact,
// including case. The words are gathered during the search so that a miss can offer the nearest
// one; the whole list is already in the message, so the tip leaves it out.
std::optional<std::string> check_word(const OptionSpec& spec, std::string_view value) {
  std::vector<std::string_view> words;
  for (const WordHelp& w : spec.words) {
    if (w.word == value) {
      return std::nullopt;
    }
    words.push_back(w.word);
  }
  return fmt::format("invalid value '{}' for '{}'\n  [possible values: {}]{}",
                     base::echoed_input(value), option_display(spec), join_words(spec.words),
                     suggestion_tip(value, words, SuggestionList::kWithout));
}

// Accepts decimal digits with one optional leading plus, within the option's own bounds. The empty
// value is reported apart from "+", which has a sign but no digits and so counts as an invalid
// digit.
std::optional<std::string> check_unsigned(const OptionSpec& spec, std::string_view value) {
  auto invalid = [&](std::string_view reason) {
    return fmt::format("invalid value '{}' for '{}': {}", base::echoed_input(value),
                       option_display(spec), reason);
  };
  std::string_view digits = value;
  // std::from_chars does not accept a plus sign, so it is removed first; parse_checked_unsigned
  // has to do the same.
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
  }
  if (value.empty()) {
    return invalid("cannot parse integer from empty string");
  }
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return invalid("invalid digit found in string");
  }
  std::uint64_t number = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // On overflow std::from_chars leaves number at 0, so the error code must be looked at as well as
  // the bounds. With bounds 1 to 5, "+7" is reported as "7 is not in 1..=5".
  if (ec == std::errc::result_out_of_range || number > spec.max || number < spec.min) {
    return invalid(fmt::format("{} is not in {}..={}", digits, spec.min, spec.max));
  }
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    return invalid("invalid digit found in string");
  }
  return std::nullopt;
}

// Ignores the conversion result, so it relies on check_unsigned having accepted the text. Text
// that does not start with digits would quietly give 0.
std::uint64_t parse_checked_unsigned(std::string_view value) {
  if (!value.empty() && value.front() == '+') {
    value.remove_prefix(1);
  }
  std::uint64_t number = 0;
  std::from_chars(value.data(), value.data() + value.size(), number);
  return number;
}

// Walks down one subcommand per name. An empty path gives the root, and an unknown name gives
// null, which render_usage tolerates and render_help does not.
const CommandSpec* command_at(const CommandSpec& root, std::span<const std::string> path) {
  const CommandSpec* command = &root;
  for (const std::string& name : path) {
    command = command->find_subcommand(name);
    if (command == nullptr) {
      return nullptr;
    }
  }
  return command;
}

// Only a shown option with a word list makes the long help worth having, because the long form is
// where each word's own help text appears.
bool long_help_differs(const CommandSpec& command) {
  return std::any_of(command.options.begin(), command.options.end(), [](const OptionSpec& o) {
    return o.visibility == Visibility::kShown && !o.words.empty();
  });
}

// One entry of a help section, already turned into text, so that render_rows can lay out commands,
// arguments and options alike.
struct HelpRow {
  std::string spec;
  std::string help;
  std::string details;  // the long form's lines below the help, already indented
};

// The short form puts the default and the words in brackets on the help line; the long form moves
// them into separate lines in details.
HelpRow option_row(const OptionSpec& spec, HelpForm form) {
  HelpRow row{help_display(spec), spec.help, {}};
  if (form == HelpForm::kShort) {
    if (spec.default_text) {
      row.help += " [default: " + *spec.default_text + "]";
    }
    if (!spec.words.empty()) {
      row.help += " [possible values: " + join_words(spec.words) + "]";
    }
    // An option without help text would begin with the blank put before the bracket: " [default:
    // x]" becomes "[default: x]".
    if (!row.help.empty() && row.help.front() == ' ') {
      row.help.erase(0, 1);
    }
    return row;
  }
  // The leading newline leaves an empty line between the help text and the default. The closing
  // newline matters too, because render_rows removes exactly one from the end.
  if (spec.default_text) {
    row.details += "\n[default: " + *spec.default_text + "]\n";
  }
  if (!spec.words.empty()) {
    std::size_t width = 0;
    for (const WordHelp& w : spec.words) {
      // One more than the word, for the colon added to its label. With the words "a" and "long"
      // the width is 5, so both help texts start in the same column.
      width = std::max(width, w.word.size() + 1);
    }
    row.details += "\nPossible values:\n";
    for (const WordHelp& w : spec.words) {
      if (w.help.empty()) {
        row.details += "- " + std::string(w.word) + "\n";
        continue;
      }
      std::string label = std::string(w.word) + ":";
      label.resize(width, ' ');
      row.details += "- " + label + " " + std::string(w.help) + "\n";
    }
  }
  return row;
}

// An empty section prints nothing, not even its heading. Otherwise it begins with its own blank
// line, so callers need no separators between sections.
void render_rows(std::string& out,
                 std::string_view heading,
                 const std::vector<HelpRow>& rows,
                 HelpForm form,
                 std::size_t columns) {
  if (rows.empty()) {
    return;
  }
  out += "\n";
  out += heading;
  out += ":\n";
  if (form == HelpForm::kShort) {
    std::size_t width = 0;
    for (const HelpRow& row : rows) {
      width = std::max(width, row.spec.size());
    }
    // The help texts start in one column; when that leaves too little room for them, each
    // goes below its option instead, indented.
    constexpr std::size_t kNarrowest = 30;
    // Two blanks of indent, the longest option, then two blanks of gap. With a longest option of
    // 20 the help starts at column 24 and stays beside it only when at least 54 columns are
    // available.
    const std::size_t column = 2 + width + 2;
    const bool beside = column + kNarrowest <= columns;
    for (const HelpRow& row : rows) {
      std::string line = "  " + row.spec;
      if (!row.help.empty()) {
        if (beside) {
          line.resize(column, ' ');
          line += wrap_help_text(row.help, column, column, columns);
        } else {
          line += "\n          " + wrap_help_text(row.help, 10, 10, columns);
        }
      }
      out += line + "\n";
    }
    return;
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const HelpRow& row = rows[i];
    out += "  " + row.spec + "\n";
    std::string body = row.help + "\n" + row.details;
    // Removes the final newline. Without details the body is then just the help text; with details
    // it ends after their last line, so no stray empty line follows.
    body.pop_back();
    std::size_t start = 0;
    // The bound includes body.size(), so an empty body still passes once and prints an empty line.
    // The break below ends the loop after the last line.
    while (start <= body.size()) {
      std::size_t end = body.find('\n', start);
      std::string_view line =
          std::string_view(body).substr(start, end == std::string::npos ? body.npos : end - start);
      // A possible value's help continues under its own text, past "- word: ".
      std::size_t hang = 0;
      if (line.starts_with("- ")) {
        std::size_t colon = line.find(": ");
        if (colon != std::string_view::npos) {
          // For "- a:    text" the colon is at 3 and the text at 8, so wrapped lines are indented
          // by 10 + 8 and line up under the text. A word without help has no colon and keeps a
          // hang of 0.
          std::size_t after = line.find_first_not_of(' ', colon + 1);
          hang = after == std::string_view::npos ? 0 : after;
        }
      }
      if (!line.empty()) {
        out += "          " + wrap_help_text(line, 10, 10 + hang, columns);
      }
      out += '\n';
      if (end == std::string::npos) {
        break;
      }
      start = end + 1;
    }
    // Long entries are set apart by an empty line, but none follows the last, since the next
    // section brings its own.
    if (i + 1 < rows.size()) {
      out += "\n";
    }
  }
}

// The parse of one command level.
struct Level {
  const CommandSpec* spec = nullptr;
  // Points to the caller's result for the root, and to a child owned by the parent's Matches for a
  // subcommand.
  Matches* matches = nullptr;
  std::vector<std::string> path;
  std::vector<const OptionSpec*> positionals;
  // Index of the positional that takes the next plain word. It stays put on a repeatable one,
  // which therefore takes all the plain words that remain.
  std::size_t next_positional = 0;
  // Set by any word at this level, even "--", so that help for an empty command line is shown only
  // when nothing at all was typed.
  bool saw_argument = false;
};

// Keeps a reference and a span, so the command tree and the words must outlive the parser. The
// tree must outlive the result as well, because each entry points to its option.
class Parser {
 public:
  Parser(const CommandSpec& root, std::span<const std::string> args) : root_(root), args_(args) {}

  // The level variable is replaced on entering a subcommand and there is no way back up, so
  // options of the parent must come before the subcommand's name. The first error ends the parse.
  CliResult<Matches> run() {
    Matches matches;
    Level level = enter(root_, &matches, {});
    // Servers hand us words they decoded themselves; no error text may echo broken bytes.
    for (const std::string& word : args_) {
      if (!base::is_valid_utf8(word)) {
        return error(level, CliErrorKind::kInvalidUtf8,
                     "invalid UTF-8 was detected in one or more arguments");
      }
    }
    bool options_ended = false;
    for (i_ = 0; i_ < args_.size(); ++i_) {
      const std::string& word = args_[i_];
      level.saw_argument = true;
      // Only the first "--" is a marker. After it every word is a positional value, including a
      // second "--", words with dashes and names of subcommands.
      if (!options_ended && word == "--") {
        options_ended = true;
        continue;
      }
      if (!options_ended && word.size() > 2 && word.compare(0, 2, "--") == 0) {
        if (auto error = long_option(level, word)) {
          return std::move(*error);
        }
        continue;
      }
      if (!options_ended && begins_with_dash(word)) {
        if (auto error = short_options(level, word)) {
          return std::move(*error);
        }
        continue;
      }
      // A subcommand name is tried before a positional, so a positional value spelled like a
      // subcommand has to follow "--".
      if (!options_ended && !level.spec->subcommands.empty() && !own_option_given(level)) {
        if (const CommandSpec* sub = level.spec->find_subcommand(word)) {
          auto child = std::make_unique<Matches>();
          Matches* child_ptr = child.get();
          // Must come before finish(), which reports a missing subcommand when no name is set. The
          // child lives on the heap, so child_ptr stays good after ownership moves into the
          // parent.
          level.matches->set_subcommand(word, std::move(child));
          // The parent is checked before any word of the child is read. A required option missing
          // there is thus reported even when the child's words ask for help.
          if (auto error = finish(level)) {
            return std::move(*error);
          }
          std::vector<std::string> path = level.path;
          path.push_back(word);
          level = enter(*sub, child_ptr, std::move(path));
          continue;
        }
        // An unknown word is called a bad subcommand only when no positional can take it;
        // otherwise it becomes that positional's value.
        if (level.next_positional >= level.positionals.size()) {
          std::vector<std::string_view> names;
          for (const CommandSpec& sub : level.spec->subcommands) {
            if (sub.visibility == Visibility::kShown) {
              names.push_back(sub.name);
            }
          }
          return error(level, CliErrorKind::kInvalidSubcommand,
                       fmt::format("unrecognized subcommand '{}'{}", base::echoed_input(word),
                                   suggestion_tip(word, names, SuggestionList::kWhenFew)));
        }
      }
      if (level.next_positional >= level.positionals.size()) {
        return error(level, CliErrorKind::kUnknownArgument,
                     fmt::format("unexpected argument '{}' found", base::echoed_input(word)));
      }
      const OptionSpec& spec = *level.positionals[level.next_positional];
      if (auto error = store(level, spec, word)) {
        return std::move(*error);
      }
      if (!spec.repeatable()) {
        ++level.next_positional;
      }
    }
    if (auto error = finish(level)) {
      return std::move(*error);
    }
    return matches;
  }

 private:
  // Creates an entry for every option up front. The unchecked find() calls in the parser depend on
  // this: a declared id has an entry even when the user never gave it. Positionals keep the order
  // in which they are declared.
  Level enter(const CommandSpec& spec, Matches* matches, std::vector<std::string> path) {
    Level level;
    level.spec = &spec;
    level.matches = matches;
    level.path = std::move(path);
    for (const OptionSpec& option : spec.options) {
      matches->entry(option);
      if (option.positional) {
        level.positionals.push_back(&option);
      }
    }
    return level;
  }

  // Whether a command whose own options exclude its subcommands has been given one of them.
  static bool own_option_given(const Level& level) {
    // Without this rule on the command, its options and subcommands mix freely. With it, one given
    // option or positional turns later words into positionals, even those that match a subcommand.
    if (!level.spec->args_exclude_subcommands) {
      return false;
    }
    return std::any_of(level.spec->options.begin(), level.spec->options.end(),
                       [&](const OptionSpec& o) { return level.matches->find(o.id)->given; });
  }

  CliError error(const Level& level, CliErrorKind kind, std::string message) const {
    std::string usage = render_usage(root_, level.path);
    return CliError{kind, message, render_error(message, usage)};
  }

  // Help and version travel the error path with an empty message. They stop the parse at once, so
  // "--help" works even where required options are missing at this level.
  CliError display(const Level& level, HelpForm form) const {
    return CliError{CliErrorKind::kDisplayHelp, {}, render_help(root_, level.path, form)};
  }

  // Splits at the first equals sign, so "--set=a=b" gives the name "set" and the value "a=b". An
  // empty value as in "--set=" is still a value, unlike no equals sign at all.
  std::optional<CliError> long_option(Level& level, const std::string& word) {
    std::string_view body = std::string_view(word).substr(2);
    std::optional<std::string_view> inline_value;
    if (std::size_t eq = body.find('='); eq != std::string_view::npos) {
      inline_value = body.substr(eq + 1);
      body = body.substr(0, eq);
    }
    // Help and version are tested before the command's own options, so a declared option with one
    // of those names is not reached when they apply.
    if (body == "help") {
      return display(level, HelpForm::kLong);
    }
    if (body == "version" && !level.spec->version.empty()) {
      return version();
    }
    for (const OptionSpec& spec : level.spec->options) {
      if (!spec.positional && spec.long_name == body) {
        return option(level, spec, inline_value, word);
      }
    }
    std::vector<std::string> names;
    for (const OptionSpec& spec : level.spec->options) {
      if (!spec.positional && spec.visibility == Visibility::kShown) {
        names.push_back("--" + spec.long_name);
      }
    }
    names.emplace_back("--help");
    // The views point into names, so names must be complete before they are taken; adding another
    // string could move the ones already there.
    std::vector<std::string_view> views(names.begin(), names.end());
    // Leaves the value out of the message: "--colr=red" is reported as "--colr". A word with no
    // name, such as "--=x", is shown whole.
    std::string shown = inline_value && !body.empty() ? "--" + std::string(body) : word;
    return error(
        level, CliErrorKind::kUnknownArgument,
        fmt::format("unexpected argument '{}' found{}", base::echoed_input(shown),
                    suggestion_tip("--" + std::string(body), views, SuggestionList::kWithout)));
  }

  // Goes through the letters of one word. With a flag a and an option f that takes a value,
  // "-afout" sets a and then gives "out" to f: the first option that takes a value uses up the
  // rest.
  std::optional<CliError> short_options(Level& level, const std::string& word) {
    for (std::size_t j = 1; j < word.size(); ++j) {
      char c = word[j];
      if (c == 'h') {
        return display(level, HelpForm::kShort);
      }
      if (c == 'V' && !level.spec->version.empty()) {
        return version();
      }
      const OptionSpec* found = nullptr;
      for (const OptionSpec& spec : level.spec->options) {
        if (!spec.positional && spec.short_name == c) {
          found = &spec;
          break;
        }
      }
      if (found == nullptr) {
        // Short names are ASCII; a letter beyond it is shown whole, not as its first byte.
        std::size_t length = 1;
        auto lead = static_cast<unsigned char>(c);
        // The lead byte tells how long the UTF-8 sequence is, for example 0xC3 means two bytes.
        // The sequence is complete because run() has already rejected words that are not valid
        // UTF-8.
        if (lead >= 0xF0) {
          length = 4;
        } else if (lead >= 0xE0) {
          length = 3;
        } else if (lead >= 0xC0) {
          length = 2;
        }
        return error(level, CliErrorKind::kUnknownArgument,
                     fmt::format("unexpected argument '-{}' found", word.substr(j, length)));
      }
      // Flags get no inline value here, so in "-a=1" the equals sign is looked up as the next
      // short option.
      if (!found->takes_value()) {
        if (auto error = option(level, *found, std::nullopt, word)) {
          return error;
        }
        continue;
      }
      std::string_view rest = std::string_view(word).substr(j + 1);
      // "-f=out" and "-fout" mean the same. "-f=" passes an empty value, while "-f" passes none
      // and so may take the next word.
      if (!rest.empty() && rest.front() == '=') {
        rest.remove_prefix(1);
        return option(level, *found, rest, word);
      }
      return option(level, *found, rest.empty() ? std::nullopt : std::optional(rest), word);
    }
    return std::nullopt;
  }

  // Name and number come from the root even when a subcommand was asked; the subcommand's own
  // version text only decides whether the option exists there.
  CliError version() const {
    return CliError{CliErrorKind::kDisplayVersion, {}, root_.name + " " + root_.version + "\n"};
  }

  // Shared by long and short options. A value is looked for in the same word, then in the next
  // word, then in the option's bare value; if all three fail, it is an error.
  std::optional<CliError> option(Level& level,
                                 const OptionSpec& spec,
                                 std::optional<std::string_view> inline_value,
                                 const std::string& word) {
    Matches::Entry& entry = *level.matches->find(spec.id);
    // An overridden option has its given mark cleared, so it may appear again. If a and b override
    // each other, "--a --b --a" is accepted and the last one counts.
    if (entry.given && !spec.repeatable()) {
      return error(
          level, CliErrorKind::kArgumentConflict,
          fmt::format("the argument '{}' cannot be used multiple times", option_display(spec)));
    }
    if (!spec.takes_value()) {
      if (inline_value) {
        return error(level, CliErrorKind::kTooManyValues,
                     fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                 base::echoed_input(*inline_value), option_display(spec)));
      }
      mark_given(level, spec, entry);
      return std::nullopt;
    }
    std::string value;
    auto next_is_value = [&] {
      if (i_ + 1 >= args_.size()) {
        return false;
      }
      const std::string& next = args_[i_ + 1];
      // A following word that starts with a dash is left to be parsed as an option, so a value
      // such as "-5" must be attached with an equals sign. A lone "-" and an empty word are taken
      // as values.
      return next == "-" || next.empty() || next.front() != '-';
    };
    if (inline_value) {
      value = std::string(*inline_value);
    } else if (next_is_value()) {
      // Moves the shared index forward so that run() does not see the value again as a word of its
      // own.
      value = args_[++i_];
    } else if (spec.bare) {
      value = *spec.bare;
    } else {
      (void)word;
      return error(
          level, CliErrorKind::kNoValue,
          fmt::format("a value is required for '{}' but none was supplied", option_display(spec)));
    }
    return store(level, spec, value);
  }

  // The one way in for values the user typed and for bare values, so both are checked. Repeated
  // options add to the values already stored.
  std::optional<CliError> store(Level& level, const OptionSpec& spec, std::string_view value) {
    Matches::Entry& entry = *level.matches->find(spec.id);
    std::vector<std::string> pieces;
    // Only repeatable options are split. With a comma as delimiter, "a,,b" gives "a", an empty
    // piece and "b", and the empty piece must pass the check too.
    if (spec.delimiter != 0 && spec.repeatable()) {
      std::size_t start = 0;
      for (;;) {
        std::size_t comma = value.find(spec.delimiter, start);
        pieces.emplace_back(value.substr(start, comma == value.npos ? value.npos : comma - start));
        if (comma == value.npos) {
          break;
        }
        start = comma + 1;
      }
    } else {
      pieces.emplace_back(value);
    }
    // All pieces are checked before any is stored, so a bad one leaves the entry as it was.
    for (const std::string& piece : pieces) {
      if (auto message = check_value(spec, piece)) {
        return error(level, CliErrorKind::kInvalidValue, std::move(*message));
      }
    }
    mark_given(level, spec, entry);
    for (std::string& piece : pieces) {
      entry.values.push_back(std::move(piece));
    }
    return std::nullopt;
  }

  void mark_given(Level& level, const OptionSpec& spec, Matches::Entry& entry) {
    entry.given = true;
    // For an option whose value is the next word, this is the index of the value. conflict() only
    // compares positions, so the order still holds; a repeated option keeps its last one.
    entry.position = i_;
    // The later option wins by wiping its partner. This works in one direction only, so two
    // options that replace each other must each name the other.
    if (!spec.overrides.empty()) {
      if (Matches::Entry* partner = level.matches->find(spec.overrides)) {
        partner->given = false;
        partner->values.clear();
      }
    }
  }

  // The checks and defaults of a command, once its words have all been seen.
  std::optional<CliError> finish(Level& level) {
    const CommandSpec& spec = *level.spec;
    Matches& matches = *level.matches;
    // Tested first, so a command that needs a subcommand reports that before any conflict or
    // missing option.
    if (spec.subcommand_need == SubcommandNeed::kRequired && matches.subcommand_name() == nullptr) {
      if (spec.help_when_empty && !level.saw_argument) {
        return CliError{CliErrorKind::kDisplayHelpOnMissingArgumentOrSubcommand,
                        {},
                        render_help(root_, level.path, HelpForm::kShort)};
      }
      std::string name = root_.name;
      for (const std::string& part : level.path) {
        name += " " + part;
      }
      return error(level, CliErrorKind::kMissingSubcommand,
                   fmt::format("'{}' requires a subcommand but one was not provided", name));
    }
    // Looks up without a null check: every id named in conflicts, requirements and groups must be
    // an option of this same command.
    auto given = [&](const std::string& id) { return matches.find(id)->given; };
    // Conflicts go before missing options, so the user is not told to add something to a command
    // line that contradicts itself. It is enough for one side of a pair to declare the conflict.
    for (const OptionSpec& option : spec.options) {
      if (option.conflicts.empty() || !given(option.id) || !given(option.conflicts)) {
        continue;
      }
      const OptionSpec& other = *spec.find_option(option.conflicts);
      return conflict(level, option, other);
    }
    // The members of a group exclude one another. The second one found stops the search, and
    // conflict() works out which was typed later.
    for (const ArgGroup& group : spec.groups) {
      const OptionSpec* first = nullptr;
      for (const std::string& id : group.members) {
        if (!given(id)) {
          continue;
        }
        const OptionSpec& member = *spec.find_option(id);
        if (first != nullptr) {
          return conflict(level, *first, member);
        }
        first = &member;
      }
    }
    // Everything missing is collected into one message, one line each, so the user need not fix
    // the gaps one run at a time.
    std::string missing;
    for (const OptionSpec& option : spec.options) {
      if (option.required && !given(option.id) &&
          (option.required_unless.empty() || !given(option.required_unless))) {
        missing +=
            "\n  " + (option.positional ? "<" + option.value_name + ">" : option_display(option));
      }
    }
    for (const ArgGroup& group : spec.groups) {
      // One given member is enough. Otherwise the choices appear as a single line, for example
      // "<--all|--only <NAME>>".
      if (!group.required || std::any_of(group.members.begin(), group.members.end(), given)) {
        continue;
      }
      std::string names;
      for (const std::string& id : group.members) {
        names += (names.empty() ? "" : "|") + option_display(*spec.find_option(id));
      }
      missing += "\n  <" + names + ">";
    }
    for (const OptionSpec& option : spec.options) {
      if (!option.requires_.empty() && given(option.id) && !given(option.requires_)) {
        std::string line = "\n  " + option_display(*spec.find_option(option.requires_));
        if (missing.find(line) == std::string::npos) {
          missing += line;
        }
      }
    }
    if (!missing.empty()) {
      return error(level, CliErrorKind::kMissingRequiredArgument,
                   "the following required arguments were not provided:" + missing);
    }
    // Runs last so that defaults cannot set off conflicts or satisfy requirements. The text is
    // stored without check_value and without splitting, so it must be a single value valid for its
    // kind; given stays false.
    for (const OptionSpec& option : spec.options) {
      Matches::Entry& entry = *matches.find(option.id);
      if (!entry.given && option.default_text) {
        entry.values = {*option.default_text};
        entry.from_default = true;
      }
    }
    return std::nullopt;
  }

  // The conflict error of two given options, the later one named first.
  CliError conflict(const Level& level, const OptionSpec& a, const OptionSpec& b) const {
    // Two options in one word, such as "-ab", share a position. The test is then false and b
    // counts as the later one.
    bool a_last = level.matches->find(a.id)->position > level.matches->find(b.id)->position;
    const OptionSpec& later = a_last ? a : b;
    const OptionSpec& earlier = a_last ? b : a;
    return error(level, CliErrorKind::kArgumentConflict,
                 fmt::format("the argument '{}' cannot be used with '{}'", option_display(later),
                             option_display(earlier)));
  }

  const CommandSpec& root_;
  std::span<const std::string> args_;
  // The current word. It is a member and not a local of run() because option() has to step over a
  // value it takes.
  std::size_t i_ = 0;
};

}  // namespace

// Breaks lines between words. The caller says how many columns are already used on the first line,
// and how far to indent each line the wrapping starts. With used 0, indent 2 and width 10, "alpha
// beta gamma" keeps "alpha beta", exactly 10 wide, and puts "gamma" on an indented second line.
std::string wrap_help_text(std::string_view text,
                           std::size_t used,
                           std::size_t indent,
                           std::size_t width) {
  std::string out;
  std::size_t column = used;
  bool line_has_word = false;
  std::size_t at = 0;
  while (at < text.size()) {
    // A newline in the text restarts at column 0, without the indent; render_rows therefore splits
    // long help into lines before calling here.
    if (text[at] == '\n') {
      out += '\n';
      column = 0;
      line_has_word = false;
      ++at;
      continue;
    }
    // The blanks before a word are kept as they are (they may align a column), unless the
    // line breaks there.
    std::size_t word_start = text.find_first_not_of(' ', at);
    if (word_start == std::string_view::npos) {
      break;
    }
    std::size_t blanks = word_start - at;
    // Blanks at the end of a line are dropped, and the newline itself is handled on the next pass.
    if (text[word_start] == '\n') {
      at = word_start;
      continue;
    }
    std::size_t word_end = text.find_first_of(" \n", word_start);
    if (word_end == std::string_view::npos) {
      word_end = text.size();
    }
    std::string_view word = text.substr(word_start, word_end - word_start);
    // Counts decoded characters and not bytes, so accented text is not wrapped too early.
    std::size_t length = base::decode_utf8_lossy(word).size();
    // The first word of a line is placed even when it is wider than the line. Breaking before it
    // would not help and would leave an empty line.
    if (line_has_word && column + blanks + length > width) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
      blanks = 0;
    }
    out.append(blanks, ' ');
    out += word;
    column += blanks + length;
    line_has_word = true;
    at = word_end;
  }
  return out;
}

std::optional<std::string_view> nearest_word(std::string_view word,
                                             std::span<const std::string_view> candidates) {
  // Close enough to be a slip of the fingers: two edits (one swap of neighbours), or a third of
  // a long word's letters, and never as many edits as the word has letters.
  std::size_t letters = base::decode_utf8_lossy(word).size();
  // Nine letters allow 3 edits and twelve allow 4; shorter words keep the minimum of 2. For long
  // options the two dashes count as letters, because they are part of the word compared.
  std::size_t limit = std::max<std::size_t>(2, letters / 3);
  std::optional<std::string_view> best;
  std::size_t best_distance = limit + 1;
  for (std::string_view candidate : candidates) {
    std::size_t d = config::edit_distance(word, std::string(candidate)).first;
    // Strictly smaller, so among equally close candidates the first one listed wins. The second
    // test keeps a one-letter word from matching unrelated names.
    if (d < best_distance && d < letters) {
      best = candidate;
      best_distance = d;
    }
  }
  return best;
}

// Returns text to append to a message, or an empty string when there is nothing to suggest. It
// brings its own line breaks: an empty line before the first part, and a single newline when the
// list follows a tip.
std::string suggestion_tip(std::string_view word,
                           std::span<const std::string_view> candidates,
                           SuggestionList list) {
  std::string out;
  if (std::optional<std::string_view> near = nearest_word(word, candidates)) {
    out = fmt::format("\n\n  tip: did you mean '{}'?", *near);
  }
  if (list == SuggestionList::kWhenFew && !candidates.empty() && candidates.size() <= kFewWords) {
    std::string all;
    for (std::string_view c : candidates) {
      all += (all.empty() ? "" : ", ") + std::string(c);
    }
    out += fmt::format("{}  [possible values: {}]", out.empty() ? "\n\n" : "\n", all);
  }
  return out;
}

// The pointer leads into the options vector, so it is good only while the command is not changed
// or moved.
const OptionSpec* CommandSpec::find_option(std::string_view id) const {
  for (const OptionSpec& option : options) {
    if (option.id == id) {
      return &option;
    }
  }
  return nullptr;
}

const CommandSpec* CommandSpec::find_subcommand(std::string_view wanted) const {
  for (const CommandSpec& sub : subcommands) {
    if (sub.name == wanted) {
      return &sub;
    }
  }
  return nullptr;
}

// Creates the entry on first use and otherwise only renews its option pointer. The option is not
// copied and must outlive this object.
Matches::Entry& Matches::entry(const OptionSpec& spec) {
  Entry& e = entries_[spec.id];
  e.spec = &spec;
  return e;
}

Matches::Entry* Matches::find(std::string_view id) {
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : &it->second;
}

void Matches::set_subcommand(std::string name, std::unique_ptr<Matches> matches) {
  subcommand_name_ = std::move(name);
  subcommand_ = std::move(matches);
}

// Hands over the child once. The name is read before it is cleared; a second call returns null and
// an empty name.
std::unique_ptr<Matches> Matches::take_subcommand(std::string* name) {
  if (name != nullptr) {
    *name = subcommand_name_;
  }
  subcommand_name_.clear();
  return std::move(subcommand_);
}

// An id the command does not have gives null, which the callers treat as absent. A known id read
// as the wrong kind aborts.
Matches::Entry* Matches::typed(std::string_view id, ValueKind kind, ValueKind alt) {
  Entry* e = find(id);
  if (e == nullptr) {
    return nullptr;
  }
  if (e->spec->kind != kind && e->spec->kind != alt) {
    wrong_type(id);
  }
  return e;
}

// Nothing means that the command has no such flag, while false means that it exists and was not
// given. Unlike the other take methods it changes nothing, so it can be asked again.
std::optional<bool> Matches::take_flag(std::string_view id) {
  Entry* e = typed(id, ValueKind::kFlag, ValueKind::kFlag);
  if (e == nullptr) {
    return std::nullopt;
  }
  return e->given;
}

// Moves the value out, so a second call finds nothing. A default set by finish() is returned just
// like a typed value.
std::optional<std::string> Matches::take_text(std::string_view id) {
  Entry* e = typed(id, ValueKind::kText, ValueKind::kText);
  if (e == nullptr || e->values.empty()) {
    return std::nullopt;
  }
  std::string value = std::move(e->values.front());
  e->values.clear();
  return value;
}

std::optional<std::uint64_t> Matches::take_unsigned(std::string_view id) {
  Entry* e = typed(id, ValueKind::kUnsigned, ValueKind::kUnsigned);
  if (e == nullptr || e->values.empty()) {
    return std::nullopt;
  }
  std::uint64_t value = parse_checked_unsigned(e->values.front());
  e->values.clear();
  return value;
}

// Returns the place of the word in the option's list, so the order of that list is part of the
// contract with the caller. With the words "text" and "json", the value "json" gives 1.
std::optional<std::size_t> Matches::take_word(std::string_view id) {
  Entry* e = typed(id, ValueKind::kWord, ValueKind::kWord);
  if (e == nullptr || e->values.empty()) {
    return std::nullopt;
  }
  const std::vector<WordHelp>& words = e->spec->words;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i].word == e->values.front()) {
      e->values.clear();
      return i;
    }
  }
  // Reached only if the stored value is not in the list. Typed values have passed check_word, so a
  // default text outside the list is a way to get here.
  wrong_type(id);
}

// Gives indexes in the order stored and keeps duplicates: the same word given twice appears twice.
std::vector<std::size_t> Matches::take_words(std::string_view id) {
  Entry* e = typed(id, ValueKind::kWordList, ValueKind::kWordList);
  std::vector<std::size_t> out;
  if (e == nullptr) {
    return out;
  }
  for (const std::string& value : e->values) {
    const std::vector<WordHelp>& words = e->spec->words;
    auto it = std::find_if(words.begin(), words.end(),
                           [&](const WordHelp& w) { return w.word == value; });
    if (it == words.end()) {
      wrong_type(id);
    }
    out.push_back(static_cast<std::size_t>(it - words.begin()));
  }
  e->values.clear();
  return out;
}

std::vector<std::string> Matches::take_texts(std::string_view id) {
  Entry* e = typed(id, ValueKind::kTextList, ValueKind::kTextList);
  if (e == nullptr) {
    return {};
  }
  std::vector<std::string> out = std::move(e->values);
  // A moved-from vector has no promised content, so it is cleared to make a second call return an
  // empty list.
  e->values.clear();
  return out;
}

CliResult<Matches> parse_arguments(const CommandSpec& root, std::span<const std::string> args) {
  return Parser(root, args).run();
}

// Returns the message for a bad value, or nothing when it is acceptable. Text options are free
// unless they declare words; then they are held to the list but are still read back as text.
std::optional<std::string> check_value(const OptionSpec& spec, std::string_view value) {
  switch (spec.kind) {
    case ValueKind::kFlag:
      return std::nullopt;
    case ValueKind::kUnsigned:
      return check_unsigned(spec, value);
    case ValueKind::kWord:
    case ValueKind::kWordList:
      return check_word(spec, value);
    case ValueKind::kText:
    case ValueKind::kTextList:
      if (!spec.words.empty()) {
        return check_word(spec, value);
      }
      return std::nullopt;
  }
  return std::nullopt;
}

// The form used in messages and usage lines, without the short name: "--graph <FILE>" for an
// option with a value, only the name for a flag.
std::string option_display(const OptionSpec& spec) {
  if (spec.positional) {
    return positional_display(spec);
  }
  return "--" + spec.long_name + value_display(spec);
}

std::string render_usage(const CommandSpec& root, std::span<const std::string> path) {
  std::string out = root.name;
  for (const std::string& part : path) {
    out += " " + part;
  }
  const CommandSpec* command = command_at(root, path);
  // An unknown path still gives the names joined so far, so an error message can be built
  // regardless.
  if (command == nullptr) {
    return out;
  }
  bool has_optional = false;
  std::string required;
  std::string positionals;
  for (const OptionSpec& option : command->options) {
    if (option.positional) {
      positionals += " " + positional_display(option);
    } else if (option.required) {
      required += " " + option_display(option);
    } else if (option.visibility == Visibility::kShown) {
      has_optional = true;
    }
  }
  for (const ArgGroup& group : command->groups) {
    if (!group.required) {
      continue;
    }
    std::string names;
    for (const std::string& id : group.members) {
      names += (names.empty() ? "" : "|") + option_display(*command->find_option(id));
    }
    // Members of a required group are usually not required one by one, so they count towards
    // "[OPTIONS]" as well as appearing here between bars.
    required += " <" + names + ">";
  }
  if (has_optional) {
    out += " [OPTIONS]";
  }
  // Gathered separately in the loop so that positionals follow the required options, whatever
  // order they are declared in.
  out += required + positionals;
  if (command->subcommand_need == SubcommandNeed::kRequired) {
    out += " <COMMAND>";
  } else if (command->subcommand_need == SubcommandNeed::kOptional) {
    out += " [COMMAND]";
  }
  return out;
}

std::string render_error(std::string_view message, std::string_view usage) {
  return fmt::format("error: {}\n\nUsage: {}\n\nFor more information, try '--help'.\n", message,
                     usage);
}

std::string render_help(const CommandSpec& root, std::span<const std::string> path, HelpForm form) {
  const CommandSpec* command = command_at(root, path);
  // The path must name a real command here, since there is no help to show without one. The parser
  // passes only names it has already found.
  AW_CHECK(command != nullptr);
  // The long form only adds the words' help texts; without any, both forms are the short one.
  if (!long_help_differs(*command)) {
    form = HelpForm::kShort;
  }
  std::string out;
  if (!command->about.empty()) {
    out += wrap_help_text(command->about, 0, 0, root.help_width) + "\n\n";
  }
  out += "Usage: " + render_usage(root, path) + "\n";

  const std::size_t columns = root.help_width;
  std::vector<HelpRow> commands;
  for (const CommandSpec& sub : command->subcommands) {
    if (sub.visibility == Visibility::kShown) {
      // Commands carry no details, so their section is laid out in the short form even in the long
      // help.
      commands.push_back({sub.name, sub.about, {}});
    }
  }
  render_rows(out, "Commands", commands, HelpForm::kShort, columns);

  std::vector<HelpRow> arguments;
  std::vector<HelpRow> options;
  for (const OptionSpec& option : command->options) {
    if (option.visibility == Visibility::kHidden) {
      continue;
    }
    (option.positional ? arguments : options).push_back(option_row(option, form));
  }
  bool differs = long_help_differs(*command);
  std::string help_text = "Print help";
  // The hint to the other form appears only when the two differ; otherwise it would send the
  // reader to the same text.
  if (differs) {
    help_text +=
        form == HelpForm::kShort ? " (see more with '--help')" : " (see a summary with '-h')";
  }
  // Help and version have no option of their own in the command, because the parser handles them
  // by name, so their rows are added by hand. They come last, and the options section is thus not
  // empty for any command.
  options.push_back({"-h, --help", help_text, {}});
  if (!command->version.empty()) {
    options.push_back({"-V, --version", "Print version", {}});
  }
  render_rows(out, "Arguments", arguments, form, columns);
  render_rows(out, "Options", options, form, columns);
  if (!command->after_help.empty()) {
    // The after-help is laid out by its author, its table included: printed as written.
    out += "\n" + command->after_help + "\n";
  }
  return out;
}

}  // namespace aw::cli

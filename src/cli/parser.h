// The command-line grammar: command and option definitions, the parser that matches an
// argument list against them, and the parsed matches the argument records are read from.
//
// A definition is plain data built afresh for every parse (commands/*.cc build theirs from
// their records' `describe` lists). The grammar:
//   - `--name`, `--name=value`, `--name value`; `-s`, `-svalue`, `-s=value`, `-s value`;
//     short flags cluster (`-mi`). A lone "-" is a value, never an option.
//   - An option with an optional value takes the next word unless that word begins with "-"
//     (a lone "-" excepted); given bare it takes its bare value. `--name=` gives the empty text.
//   - A required value is the next word unless that word begins with "-" ("-" excepted).
//   - "--" ends the options: every later word is positional.
//   - An option given twice is an error unless it collects values; when an option overrides a
//     partner, the later of the two wins and the earlier reads as not given.
//   - A list option whose definition names a delimiter splits each value at it.
//   - `-h` asks for the short help, `--help` for the long help; there is no `help` subcommand.
//     `-V`/`--version` exist where the command has a version.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cli/value_enums.h"

namespace aw::cli {

enum class ValueKind : std::uint8_t {
  kFlag,      // no value; true when given
  kText,      // one text
  kUnsigned,  // one decimal number within [min, max]
  kWord,      // one word of a list
  kWordList,  // words of a list, repeatable, each occurrence split at ","
  kTextList,  // texts, repeatable
};

enum class Visibility : std::uint8_t { kShown, kHidden };

// One option or positional argument of a command.
struct OptionSpec {
  std::string id;
  std::string long_name;  // empty for a positional
  char short_name = 0;
  std::string value_name;  // shown in help and usage
  ValueKind kind = ValueKind::kText;
  bool positional = false;
  bool required = false;
  std::optional<std::string> bare;          // the value when given without one
  std::optional<std::string> default_text;  // supplied, and parsed, when absent
  std::vector<WordHelp> words;              // for kWord and kWordList; may restrict kText
  std::uint64_t min = 0;
  std::uint64_t max = 0;  // for kUnsigned
  std::string help;
  Visibility visibility = Visibility::kShown;
  std::string overrides;        // id of a partner whose earlier occurrence this one drops
  std::string conflicts;        // id of an option that must not be given with this one
  std::string requires_;        // id of an option that must be given with this one
  std::string required_unless;  // id of an option whose presence lifts `required`-ness
  char delimiter = 0;           // for the list kinds: splits every value at this character

  bool takes_value() const { return kind != ValueKind::kFlag; }
  bool repeatable() const { return kind == ValueKind::kWordList || kind == ValueKind::kTextList; }
};

enum class SubcommandNeed : std::uint8_t { kNone, kOptional, kRequired };

// Options of which at most one may be given; when required, exactly one.
struct ArgGroup {
  std::string id;
  std::vector<std::string> members;  // option ids, in the order messages name them
  bool required = false;
};

// One command: its options in definition order, then its subcommands in listing order.
// Help is wrapped to this many columns when standard output is no terminal.
inline constexpr std::size_t kDefaultHelpWidth = 80;

struct CommandSpec {
  std::string name;
  std::string about;
  std::string after_help;
  std::string version;  // non-empty: the command has -V and --version
  Visibility visibility = Visibility::kShown;
  std::vector<OptionSpec> options;
  std::vector<ArgGroup> groups;
  std::vector<CommandSpec> subcommands;
  SubcommandNeed subcommand_need = SubcommandNeed::kNone;
  bool help_when_empty = false;  // given nothing at all, it answers with its help (an error)
  // The width that help is wrapped to; read from the root command only.
  std::size_t help_width = kDefaultHelpWidth;
  // Once one of the command's own options is given, no later word is taken as a subcommand.
  bool args_exclude_subcommands = false;

  const OptionSpec* find_option(std::string_view id) const;
  const CommandSpec* find_subcommand(std::string_view name) const;
};

// What kind of answer a command-line error is; the dispatcher prints the two display kinds on
// standard output with exit 0 and every other kind on standard error with exit 3.
enum class CliErrorKind : std::uint8_t {
  kDisplayHelp,
  kDisplayVersion,
  kDisplayHelpOnMissingArgumentOrSubcommand,
  kUnknownArgument,
  kInvalidValue,
  kInvalidSubcommand,
  kMissingSubcommand,
  kMissingRequiredArgument,
  kArgumentConflict,
  kTooManyValues,
  kNoValue,
  kInvalidUtf8,
};

// A command-line error: its kind, its message, and the full text the user sees (the "error: "
// frame with usage and hint, or the help or version text).
struct CliError {
  CliErrorKind kind = CliErrorKind::kUnknownArgument;
  std::string message;
  std::string text;

  bool is_display_request() const {
    return kind == CliErrorKind::kDisplayHelp || kind == CliErrorKind::kDisplayVersion;
  }
};

// A value or a command-line error, shaped like aw::Result.
template <class T>
class [[nodiscard]] CliResult {
 public:
  CliResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}         // NOLINT
  CliResult(CliError error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  CliError& error() & { return std::get<1>(state_); }
  const CliError& error() const& { return std::get<1>(state_); }

 private:
  std::variant<T, CliError> state_;
};

// The parsed values of one command and the chosen subcommand's own matches.
class Matches {
 public:
  struct Entry {
    const OptionSpec* spec = nullptr;
    bool given = false;               // written on the command line (not overridden)
    bool from_default = false;        // filled from the default text
    std::vector<std::string> values;  // validated texts; for a flag, empty
    std::size_t position = 0;         // index of the last occurrence in the argument list
  };

  // Whether the definition of these matches has an option with this id.
  bool defines(std::string_view id) const { return entries_.count(std::string(id)) != 0; }

  // Typed takes: the reader asks for the type its field has. Asking for a type other than the
  // option's is a programming error and stops the process. None: no such id, or no value.
  std::optional<bool> take_flag(std::string_view id);
  std::optional<std::string> take_text(std::string_view id);
  std::optional<std::uint64_t> take_unsigned(std::string_view id);
  std::optional<std::size_t> take_word(std::string_view id);  // index into the option's words
  std::vector<std::size_t> take_words(std::string_view id);
  std::vector<std::string> take_texts(std::string_view id);

  const std::string* subcommand_name() const { return subcommand_ ? &subcommand_name_ : nullptr; }
  // Removes and returns the chosen subcommand's matches; none when there is none.
  std::unique_ptr<Matches> take_subcommand(std::string* name);

  // Building, for the parser and for tests that make matches by hand.
  Entry& entry(const OptionSpec& spec);
  Entry* find(std::string_view id);
  void set_subcommand(std::string name, std::unique_ptr<Matches> matches);

 private:
  Entry* typed(std::string_view id, ValueKind kind, ValueKind alt);
  std::map<std::string, Entry, std::less<>> entries_;
  std::string subcommand_name_;
  std::unique_ptr<Matches> subcommand_;
};

// Matches `args` (without the program name) against `root`.
CliResult<Matches> parse_arguments(const CommandSpec& root, std::span<const std::string> args);

// Which of the two help forms: the short one of `-h`, the long one of `--help` and `help`.
enum class HelpForm : std::uint8_t { kShort, kLong };

// The help of the command reached by `path` from `root` (`path` names subcommands).
std::string render_help(const CommandSpec& root, std::span<const std::string> path, HelpForm form);
// The usage line of that command, without "Usage: ".
std::string render_usage(const CommandSpec& root, std::span<const std::string> path);
// The framed error text: "error: {message}", the usage and the hint to --help.
std::string render_error(std::string_view message, std::string_view usage);

// `text` broken at blanks into lines of at most `width` columns (a longer word stands alone and
// is never cut); the first line continues a line already `used` columns wide, the others begin
// with `indent` blanks. Line feeds in `text` are kept and their lines wrapped the same way.
std::string wrap_help_text(std::string_view text,
                           std::size_t used,
                           std::size_t indent,
                           std::size_t width);

// The candidate nearest to `word` by edit distance when it is near enough to be a slip (two
// edits, or a third of a long word's letters, and fewer than the word has); the first of equals
// wins.
std::optional<std::string_view> nearest_word(std::string_view word,
                                             std::span<const std::string_view> candidates);
// Whether a suggestion also lists every candidate, when they are few.
enum class SuggestionList { kWithout, kWhenFew };
// "\n\n  tip: did you mean '{}'?" for the nearest candidate, and with kWhenFew the candidates
// themselves when there are few; empty when there is nothing to suggest.
std::string suggestion_tip(std::string_view word,
                           std::span<const std::string_view> candidates,
                           SuggestionList list);

// Checks one value against an option's type; the message of the invalid-value error or none.
std::optional<std::string> check_value(const OptionSpec& spec, std::string_view value);
// The option as messages show it: "--config [<FILE>]", "<RESULT-JSON>", "--metrics".
std::string option_display(const OptionSpec& spec);

}  // namespace aw::cli

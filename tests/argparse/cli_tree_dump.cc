// A test program for the differential check against Python's argparse. `--tree` prints the
// command tree as JSON; `--parse` reads command lines from standard input, one a line with the
// words separated by U+001F, and prints one JSON line for each: whether the parser took it, the
// chosen command's path and the values of its options (the text of each value, defaults
// included; flags as booleans).
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_table.h"
#include "cli/parser.h"

namespace {

using aw::cli::CommandSpec;
using aw::cli::OptionSpec;
using aw::cli::ValueKind;

// Writes the text as a JSON string, quotes included. Bytes from 0x20 up, other than the quote and
// the backslash, are copied as they are, so UTF-8 passes through unchanged.
std::string quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// The switch has no default, so a compiler can warn about an enumerator that was added but not
// named here. The "?" is left for a value outside those listed.
std::string_view kind_name(ValueKind kind) {
  switch (kind) {
    case ValueKind::kFlag:
      return "flag";
    case ValueKind::kText:
      return "text";
    case ValueKind::kUnsigned:
      return "unsigned";
    case ValueKind::kWord:
      return "word";
    case ValueKind::kWordList:
      return "word-list";
    case ValueKind::kTextList:
      return "text-list";
  }
  return "?";
}

// Keeps an absent value apart from an empty one: no value gives null, an empty text gives a pair
// of quotes.
std::string optional_text(const std::optional<std::string>& text) {
  return text ? quote(*text) : "null";
}

// Writes a command and then, by recursion, its subcommands nested inside it. Nothing sets
// boolalpha on the stream, so a bool comes out as 0 or 1, unlike the true and false of
// write_parse.
void write_tree(std::ostream& out, const CommandSpec& command, const std::string& path) {
  out << "{\"path\":" << quote(path) << ",\"options\":[";
  for (std::size_t i = 0; i < command.options.size(); ++i) {
    const OptionSpec& o = command.options[i];
    // A short name or delimiter of zero means there is none and is written as an empty string, so
    // no NUL character reaches the output.
    out << (i ? "," : "") << "{\"id\":" << quote(o.id) << ",\"long\":" << quote(o.long_name)
        << ",\"short\":" << quote(o.short_name ? std::string(1, o.short_name) : "")
        << ",\"kind\":" << quote(kind_name(o.kind)) << ",\"positional\":" << o.positional
        << ",\"required\":" << o.required << ",\"required_unless\":" << quote(o.required_unless)
        << ",\"requires\":" << quote(o.requires_) << ",\"conflicts\":" << quote(o.conflicts)
        << ",\"overrides\":" << quote(o.overrides) << ",\"bare\":" << optional_text(o.bare)
        << ",\"default\":" << optional_text(o.default_text)
        << ",\"delimiter\":" << quote(o.delimiter ? std::string(1, o.delimiter) : "")
        << ",\"min\":" << o.min << ",\"max\":" << o.max << ",\"words\":[";
    for (std::size_t w = 0; w < o.words.size(); ++w) {
      out << (w ? "," : "") << quote(o.words[w].word);
    }
    out << "]}";
  }
  out << "],\"groups\":[";
  for (std::size_t i = 0; i < command.groups.size(); ++i) {
    out << (i ? "," : "") << "{\"required\":" << command.groups[i].required << ",\"members\":[";
    for (std::size_t m = 0; m < command.groups[i].members.size(); ++m) {
      out << (m ? "," : "") << quote(command.groups[i].members[m]);
    }
    out << "]}";
  }
  out << "],\"args_exclude_subcommands\":" << command.args_exclude_subcommands
      << ",\"subcommand_need\":" << static_cast<int>(command.subcommand_need)
      << ",\"subcommands\":[";
  for (std::size_t i = 0; i < command.subcommands.size(); ++i) {
    out << (i ? "," : "");
    const CommandSpec& sub = command.subcommands[i];
    // The root's path is empty and its name is left out: a child "a" has the path "a", and its
    // child "b" has "a b".
    write_tree(out, sub, path.empty() ? sub.name : path + " " + sub.name);
  }
  out << "]}";
}

void write_parse(std::ostream& out, const CommandSpec& root, const std::vector<std::string>& args) {
  auto parsed = aw::cli::parse_arguments(root, args);
  if (!parsed) {
    // Only the number of the error kind is written, so the wording of a message plays no part in
    // the comparison.
    out << "{\"ok\":false,\"kind\":" << static_cast<int>(parsed.error().kind) << "}\n";
    return;
  }
  // Starts as a pointer into `parsed`, then moves to whatever `holder` owns at each deeper level.
  aw::cli::Matches* matches = &parsed.value();
  std::unique_ptr<aw::cli::Matches> holder;
  const CommandSpec* command = &root;
  std::string path;
  while (matches->subcommand_name() != nullptr) {
    std::string name;
    // The call runs before the assignment frees the previous level, which `matches` may still
    // point into. After it that pointer is stale, so it must be set again before the loop tests
    // it.
    holder = matches->take_subcommand(&name);
    matches = holder.get();
    // The spec goes down in step with the matches, so the option ids looked up below belong to the
    // innermost command. Options of outer commands are not reported.
    command = command->find_subcommand(name);
    path = path.empty() ? name : path + " " + name;
  }
  out << "{\"ok\":true,\"path\":" << quote(path) << ",\"values\":{";
  for (std::size_t i = 0; i < command->options.size(); ++i) {
    const OptionSpec& o = command->options[i];
    // Relies on the matches holding an entry for each option of the command, whether or not it was
    // on the command line.
    const aw::cli::Matches::Entry* entry = matches->find(o.id);
    out << (i ? "," : "") << quote(o.id) << ":";
    if (o.kind == ValueKind::kFlag) {
      out << (entry->given ? "true" : "false");
    } else if (o.repeatable()) {
      // A repeatable option is an array even with no value or just one; a single-valued one below
      // is a string or null.
      out << "[";
      for (std::size_t v = 0; v < entry->values.size(); ++v) {
        out << (v ? "," : "") << quote(entry->values[v]);
      }
      out << "]";
    } else {
      out << (entry->values.empty() ? "null" : quote(entry->values.front()));
    }
  }
  out << "}}\n";
}

}  // namespace

int main(int argc, char** argv) {
  CommandSpec root = aw::cli::build_cli_command();
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--tree") {
    write_tree(std::cout, root, "");
    std::cout << "\n";
    return 0;
  }
  if (mode != "--parse") {
    std::cerr << "usage: cli_tree_dump --tree | --parse\n";
    return 2;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    std::vector<std::string> args;
    std::size_t start = 0;
    // An empty line is a command line with no words. Without this test it would become one empty
    // word.
    if (!line.empty()) {
      for (;;) {
        std::size_t sep = line.find('\x1f', start);
        // With no separator left, the npos length takes the rest of the line. Empty words are
        // kept: two separators between x and y give x, an empty word and y.
        args.push_back(line.substr(start, sep == std::string::npos ? sep : sep - start));
        if (sep == std::string::npos) {
          break;
        }
        start = sep + 1;
      }
    }
    write_parse(std::cout, root, args);
  }
  return 0;
}

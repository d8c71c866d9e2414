// The small services of utilities.h.
#include "cli/utilities.h"

#include <fmt/format.h>

#include "cli/command_table.h"
#include "cli/commands/import/archunit_value.h"

namespace aw::cli {

std::string cache_entry_miss_text(const CacheEntryMiss& miss) {
  struct Visitor {
    std::string operator()(const CacheEntryMiss::NoEntry&) const { return "no entry"; }
    std::string operator()(const CacheEntryMiss::Unusable& u) const {
      return fmt::format("the entry is unusable ({})", u.detail);
    }
    std::string operator()(const CacheEntryMiss::WrittenWithAnother& w) const {
      return fmt::format("the entry was written with another {}", w.setting);
    }
  };
  return std::visit(Visitor{}, miss.reason);
}

bool chain_call_uses_custom_rule(const ChainCall& call) {
  // Depth-first over calls with an explicit stack: chains nest as deeply as the test code does.
  // Of the argument values only chains, and chains that are elements of a list, are looked into.
  std::vector<const ChainCall*> pending{&call};
  std::vector<const ChainValue*> chains;
  while (!pending.empty()) {
    const ChainCall* current = pending.back();
    pending.pop_back();
    if (current->name == "MeetCustomRule" || current->name == "FollowCustomPredicate" ||
        current->name == "FollowCustomCondition") {
      return true;
    }
    chains.clear();
    for (const EvalResult& argument : current->arguments) {
      const CsValue* value = argument.value_if();
      if (value == nullptr) {
        continue;
      }
      if (const auto* chain = value->get<ChainValue>()) {
        chains.push_back(chain);
      } else if (const auto* list = value->get<ListValue>()) {
        for (const CsValue& element : list->items) {
          if (const auto* inner = element.get<ChainValue>()) {
            chains.push_back(inner);
          }
        }
      }
    }
    // Pushed in reverse so calls are asked in argument order.
    for (auto chain = chains.rbegin(); chain != chains.rend(); ++chain) {
      for (auto c = (*chain)->calls.rbegin(); c != (*chain)->calls.rend(); ++c) {
        pending.push_back(&*c);
      }
    }
  }
  return false;
}

std::string make_tool_version_text() {
  return std::string(kToolName) + " " + std::string(kToolVersion);
}

CommandOutput make_test_generate_stdin_output() {
  return CommandOutput{{},
                       "archwarden test --generate: the configuration came from standard input, "
                       "so there is no file to write the examples to\n",
                       3};
}

std::string describe_path_pattern(std::string_view pattern, std::string_view placeholder) {
  if (!pattern.empty() && pattern.front() == '^') {
    pattern.remove_prefix(1);
  }
  if (!pattern.empty() && pattern.back() == '$' &&
      !(pattern.size() >= 2 && pattern[pattern.size() - 2] == '\\')) {
    pattern.remove_suffix(1);
  }
  std::string out = "`";
  std::size_t depth = 0;  // > 0 while inside a capture group being replaced
  bool in_class = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      if (depth == 0) {
        out += pattern.substr(i, 2);
      }
      ++i;
      continue;
    }
    if (in_class) {
      in_class = c != ']';
      if (depth == 0) {
        out += c;
      }
      continue;
    }
    if (c == '[') {
      in_class = true;
    } else if (c == '(') {
      bool capturing =
          i + 1 >= pattern.size() || pattern[i + 1] != '?' ||
          (i + 2 < pattern.size() && (pattern[i + 2] == '<' || pattern[i + 2] == 'P') &&
           !(i + 3 < pattern.size() && (pattern[i + 3] == '=' || pattern[i + 3] == '!')));
      if (depth > 0) {
        ++depth;
        continue;
      }
      if (capturing) {
        depth = 1;
        out += "<" + std::string(placeholder) + ">";
        continue;
      }
    } else if (c == ')' && depth > 0) {
      --depth;
      continue;
    }
    if (depth == 0) {
      out += c;
    }
  }
  out += "`";
  return out;
}

std::string describe_pattern_or_anything(std::optional<std::string> pattern) {
  if (!pattern) {
    return "`anything`";
  }
  return describe_path_pattern(*pattern, "y");
}

CommandOutput not_built_output(std::string_view command_path) {
  return CommandOutput{
      {},
      fmt::format("archwarden {}: this command is not available in this build yet\n", command_path),
      3};
}

}  // namespace aw::cli

// The small services of utilities.h.
#include "cli/utilities.h"

#include <fmt/format.h>

#include "cli/command_table.h"
#include "cli/commands/import/archunit_value.h"
#include "base/utf8.h"
#include "model/path_text.h"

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
    std::string operator()(const CacheEntryMiss::WrittenForOtherPaths& w) const {
      return fmt::format("the entry was written for other paths (`{}`)", fmt::join(w.paths, " "));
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
  if (!pattern.empty() && pattern.back() == '$') {
    pattern.remove_suffix(1);
  }
  // The first group that is not "(?" at the top level is the capture group: it is shown as the
  // placeholder and everything inside it is left out. Escapes lose their backslash; character
  // classes are not told apart, so a parenthesis inside one counts like any other.
  std::string out = "`";
  std::size_t depth = 0;
  bool shown = false;
  std::size_t i = 0;
  auto scalar_length = [&](std::size_t at) {
    const base::Utf8Step step = base::decode_utf8_step(pattern, at);
    return step.length == 0 ? std::size_t{1} : step.length;
  };
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '(') {
      const bool next_is_question = i + 1 < pattern.size() && pattern[i + 1] == '?';
      if (!shown && depth == 0 && !next_is_question) {
        out += "<" + std::string(placeholder) + ">";
        shown = true;
        depth = 1;
      } else if (depth > 0) {
        ++depth;
      } else {
        out += '(';
      }
      ++i;
      continue;
    }
    if (c == ')') {
      if (depth > 0) {
        --depth;
      } else {
        out += ')';
      }
      ++i;
      continue;
    }
    if (c == '\\') {
      if (i + 1 >= pattern.size()) {
        break;
      }
      const std::size_t length = scalar_length(i + 1);
      if (depth == 0) {
        out += pattern.substr(i + 1, length);
      }
      i += 1 + length;
      continue;
    }
    const std::size_t length = scalar_length(i);
    if (depth == 0) {
      out += pattern.substr(i, length);
    }
    i += length;
  }
  out += "`";
  return out;
}

std::string describe_pattern_or_anything(const std::optional<model::Patterns>& pattern) {
  const std::string joined = pattern ? model::join_patterns(*pattern) : std::string();
  if (joined.empty()) {
    return "`anything`";
  }
  return describe_path_pattern(joined, "y");
}

}  // namespace aw::cli
